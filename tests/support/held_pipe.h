// A named pipe that gives its bytes to every reader that opens it, each from
// the first byte, but holds back what follows the first hold_at bytes until
// it is let go: a test then knows that the reader is in the middle of the
// bytes, waiting for more, when it acts.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korb::test {

class HeldPipe {
public:
    HeldPipe(const std::string& path, std::vector<uint8_t> bytes, size_t hold_at);
    ~HeldPipe();
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;

    // True once a reader has taken the bytes up to hold_at (all but what the
    // pipe itself holds), false when that has not happened within the limit.
    bool wait_until_held(std::chrono::seconds limit);
    // The rest goes out, to this reader and to every later one.
    void let_go();

private:
    void serve();
    // Writes the bytes [from, to) to fd; false when the reader went away.
    bool write_range(int fd, size_t from, size_t to);

    std::string path_;
    std::vector<uint8_t> bytes_;
    size_t hold_at_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool let_go_ = false;
    bool ending_ = false;
    std::thread writer_;
};

}  // namespace korb::test
