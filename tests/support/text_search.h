// Looking for a piece of text in what a program or a reader wrote.
#pragma once
#include <string>

namespace korb::test {

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace korb::test
