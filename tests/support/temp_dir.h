// A fresh directory for one test's files, removed with everything in it at
// the end of the test.
#pragma once
#include <filesystem>
#include <string>

#include "signals.h"

namespace korb::test {

struct TempDir {
    std::string path = temp_dir();
    TempDir() = default;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

}  // namespace korb::test
