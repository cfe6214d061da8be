// Joining two lists: the words of a command line, or the bytes of files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korb::test {

inline std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace korb::test
