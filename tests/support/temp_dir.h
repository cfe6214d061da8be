// Directories for a test's files, and writing the files. Every directory
// temp_dir makes goes away with everything in it when the test process ends;
// TempDir removes its own already at the end of the test.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korb::test {

// A fresh, empty directory for one test's files.
std::string temp_dir();

// Removes a directory temp_dir made, with everything in it, now rather than
// when the process ends.
void remove_temp_dir(const std::string& path);

struct TempDir {
    std::string path = temp_dir();
    TempDir() = default;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() { remove_temp_dir(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};


// Writes the bytes into a new file (or over an old one); throws when it cannot.
void write_file(const std::string& path, const std::string& bytes);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace korb::test
