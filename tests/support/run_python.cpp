#include "run_python.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace korb::test {

std::string run_python(const std::string& script, const std::vector<std::string>& args) {
    int output[2];
    if (pipe(output) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(output[1], 1);
        dup2(output[1], 2);
        close(output[0]);
        close(output[1]);
        setenv("PYTHONIOENCODING", "utf-8", 1);
        std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>("-c"),
                                   const_cast<char*>(script.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(output[1]);
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(output[0], chunk, sizeof chunk);
        if (n > 0)
            text.append(chunk, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(output[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

}  // namespace korb::test
