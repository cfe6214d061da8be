// A fresh directory for one test's files, removed with everything in it at
// the end of the test, and writing the files.
#pragma once
#include <filesystem>
#include <fstream>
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

// Writes the bytes into a new file (or over an old one).
inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace korb::test
