#include "run_into_pipe.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korb::test {

RunResult run_korb_into_pipe(const std::vector<std::string>& args, const std::string& dir) {
    char err_name[] = "/tmp/korb-pipe-err-XXXXXX";
    int err_fd = mkstemp(err_name);
    int pipe_fds[2];
    if (err_fd < 0 || pipe(pipe_fds) != 0) throw std::runtime_error("cannot set up the pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(pipe_fds[0]);
        dup2(pipe_fds[1], 1);
        dup2(err_fd, 2);
        int in_fd = open("/dev/null", O_RDONLY);
        if (in_fd >= 0) dup2(in_fd, 0);
        exec_korb(args, dir);
    }
    close(pipe_fds[1]);
    RunResult r;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
        if (n > 0)
            r.out.append(chunk, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    close(err_fd);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_name, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(err), {});
    unlink(err_name);
    return r;
}

}  // namespace korb::test
