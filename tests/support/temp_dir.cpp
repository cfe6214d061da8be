#include "temp_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace korb::test {

namespace {

// The directories made and not yet removed, each with the process that made
// it: a child forked by a test (a death test, a program about to start)
// inherits the list, and must leave its parent's directories alone when it
// exits.
struct MadeDirectories {
    std::mutex lock;
    std::vector<std::pair<pid_t, std::string>> made;

    ~MadeDirectories() {
        const pid_t self = getpid();
        for (const auto& [owner, path] : made) {
            std::error_code ignored;
            if (owner == self) std::filesystem::remove_all(path, ignored);
        }
    }
};

// Made on first use and destroyed at exit, after the tests.
MadeDirectories& made_directories() {
    static MadeDirectories directories;
    return directories;
}

}  // namespace

std::string temp_dir() {
    char pattern[] = "/tmp/korb-test-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) throw std::runtime_error("mkdtemp failed");
    MadeDirectories& d = made_directories();
    std::lock_guard<std::mutex> hold(d.lock);
    d.made.emplace_back(getpid(), dir);
    return dir;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    if (!f) throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

void remove_temp_dir(const std::string& path) {
    std::filesystem::remove_all(path);
    MadeDirectories& d = made_directories();
    std::lock_guard<std::mutex> hold(d.lock);
    std::erase_if(d.made, [&](const auto& entry) { return entry.second == path; });
}

}  // namespace korb::test
