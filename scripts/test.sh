#!/bin/sh
# Installs the dependencies, builds KORB and runs every test: once in a
# Release build with the shared library too (its tests are skipped without
# it) and once built with AddressSanitizer and UndefinedBehaviorSanitizer.
# The tests are switched on explicitly, since a cache left by scripts/demo.sh
# has them off; a pass that finds no test fails.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DKORB_TESTS=ON -DBUILD_SHARED_LIBS=ON
ctest --test-dir build/release --output-on-failure --no-tests=error -j "$jobs"
scripts/build.sh build/sanitize -DCMAKE_BUILD_TYPE=Debug -DKORB_SANITIZE=ON -DKORB_TESTS=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure --no-tests=error -j "$jobs"
