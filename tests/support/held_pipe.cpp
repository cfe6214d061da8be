/*
 * Serves the same bytes to one reader after another from a writer thread. The thread polls for a
 * reader, writes the first part, reports that it is held and waits for let_go before it writes the
 * rest. The three flags are shared under lock_, and changed_ signals both directions.
 */
#include "held_pipe.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace korb::test {

// A hold_at past the end is cut to the size. This reads bytes_, which must therefore stay declared
// before hold_at_.
HeldPipe::HeldPipe(const std::string& path, std::vector<uint8_t> bytes, size_t hold_at)
    : path_(path), bytes_(std::move(bytes)), hold_at_(std::min(hold_at, bytes_.size())) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
    writer_ = std::thread([this] { serve(); });
}

HeldPipe::~HeldPipe() {
    {
        // let_go_ frees a writer that is holding; ending_ stops one that finds no reader.
        std::lock_guard<std::mutex> guard(lock_);
        ending_ = true;
        let_go_ = true;
    }
    changed_.notify_all();
    writer_.join();
    unlink(path_.c_str());
}

bool HeldPipe::wait_until_held(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, limit, [this] { return held_; });
}

void HeldPipe::let_go() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        let_go_ = true;
    }
    changed_.notify_all();
}

bool HeldPipe::write_range(int fd, size_t from, size_t to) {
    while (from < to) {
        ssize_t n = write(fd, bytes_.data() + from, to - from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        from += static_cast<size_t>(n);
    }
    return true;
}

void HeldPipe::serve() {
    // A reader that stops early must not end the tests with SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (;;) {
        // Without a reader the open fails at once; it is tried again until one comes.
        int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (ending_) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // Back to blocking mode, so that a full pipe makes the write wait instead of failing.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (write_range(fd, 0, hold_at_)) {
            std::unique_lock<std::mutex> guard(lock_);
            // held_ and let_go_ are never cleared, so after let_go later readers get everything
            // without a pause.
            held_ = true;
            changed_.notify_all();
            changed_.wait(guard, [this] { return let_go_; });
            guard.unlock();
            write_range(fd, hold_at_, bytes_.size());
        }
        close(fd);
    }
}

}  // namespace korb::test
