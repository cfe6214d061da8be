#include "fed_pipe.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace korb::test {

FedPipe::FedPipe(const std::string& path, std::vector<uint8_t> bytes) : path_(path) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
    writer_ = std::thread([path, bytes = std::move(bytes)] {
        // A reader that stops early must not end the tests with SIGPIPE.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        int fd = open(path.c_str(), O_WRONLY);  // waits for the reader
        if (fd < 0) return;
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        close(fd);
    });
}

FedPipe::~FedPipe() {
    // When nobody opened the pipe, the writer still waits for a reader: one
    // that comes and goes lets it go on, and its writes then fail.
    int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    writer_.join();
    unlink(path_.c_str());
}

}  // namespace korb::test
