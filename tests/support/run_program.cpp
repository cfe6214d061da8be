#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace korb::test {

static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void exec_korb(const std::vector<std::string>& args, const std::string& dir, const std::vector<std::string>& env) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    unsetenv("KORBOPT");
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KORB_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KORB_BINARY, argv.data());
    _exit(127);
}

namespace {

// Runs become_program in a forked child with standard output and error
// captured, and standard input from stdin_path (/dev/null when empty).
template <typename Exec>
RunResult run_child(const Exec& become_program, const std::string& stdin_path) {
    char out_name[] = "/tmp/korb-run-out-XXXXXX";
    char err_name[] = "/tmp/korb-run-err-XXXXXX";
    int out_fd = mkstemp(out_name);
    int err_fd = mkstemp(err_name);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        int in_fd = open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
        if (in_fd >= 0) dup2(in_fd, 0);
        become_program();
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(out_fd);
    close(err_fd);
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out_name);
    r.err = slurp(err_name);
    unlink(out_name);
    unlink(err_name);
    return r;
}

}  // namespace

RunResult run_korb(const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& env, const std::string& stdin_path) {
    return run_child([&] { exec_korb(args, dir, env); }, stdin_path);
}

RunResult run_command(const std::vector<std::string>& argv, const std::string& dir,
                      const std::vector<std::string>& env) {
    return run_child(
        [&] {
            if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> words;
            for (const std::string& a : argv) words.push_back(const_cast<char*>(a.c_str()));
            words.push_back(nullptr);
            execvp(words[0], words.data());
            _exit(127);
        },
        "");
}

}  // namespace korb::test
