// A named pipe that a thread fills with bytes, so that a reader of its path,
// in this process or in the program, reads a real pipe: no seeking, no size.
#pragma once
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace korb::test {

class FedPipe {
public:
    FedPipe(const std::string& path, std::vector<uint8_t> bytes);
    ~FedPipe();
    FedPipe(const FedPipe&) = delete;
    FedPipe& operator=(const FedPipe&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::thread writer_;
};

}  // namespace korb::test
