// Collecting what a text writer puts into a stream.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace korb::test {

template <typename Write>
std::string written(Write write) {
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&data, &size);
    write(stream);
    std::fclose(stream);
    std::string text(data, size);
    std::free(data);
    return text;
}

}  // namespace korb::test
