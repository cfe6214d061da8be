/*
 * Starts programs in forked children and collects their exit status, standard output and standard
 * error. Output normally goes to temporary files that are read back after the child has ended, so
 * it may be of any length without the parent reading along; on request standard output runs
 * through a pipe instead. run_child does the redirection for calls that wait, while start_korb and
 * finish_korb split the same work so that a test can act on the running program.
 */
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "temp_dir.h"

extern char** environ;

namespace korb::test {

// A file that cannot be opened reads as an empty string.
static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Takes over fd and closes it. Errors other than an interrupted read count as the end, which
// reading from a pseudo-terminal depends on.
std::string read_until_end(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0)
            text.append(chunk, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(fd);
    return text;
}

int wait_for_status(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // -1 stands for a child that did not exit by itself, such as one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only for a forked child, as it never returns: it becomes the program or exits with 127. _exit
// skips the exit handlers and stream buffers copied from the test process.
void exec_korb(const std::vector<std::string>& args, const std::string& dir, const std::vector<std::string>& env) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    // Removed before env is applied, so the caller's own setting does not leak in but a test can
    // still supply one.
    unsetenv("KORBOPT");
    // putenv keeps the pointer, not a copy, so the strings must live until execv.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KORB_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KORB_BINARY, argv.data());
    _exit(127);
}

namespace {

// Writes all bytes into the pipe; stops quietly when the program stopped reading.
void feed(int fd, const std::string& bytes) {
    // With SIGPIPE ignored, writing to a program that stopped reading fails with an error instead
    // of killing the test process. The previous handling is restored at the end.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Closing the pipe is what tells the program its input has ended.
    close(fd);
    sigaction(SIGPIPE, &previous, nullptr);
}

// Runs become_program in a forked child with standard input, output and error
// and the file size limit as the options say (dir and env are left to
// become_program).
template <typename Exec>
RunResult run_child(const Exec& become_program, const RunOptions& options) {
    // The feeding of standard input would block while the program waits for
    // its output pipe to be read.
    if (options.stdin_bytes && options.stdout_pipe) throw std::logic_error("stdin_bytes with stdout_pipe");
    char out_name[] = "/tmp/korb-run-out-XXXXXX";
    char err_name[] = "/tmp/korb-run-err-XXXXXX";
    int out_fd = mkstemp(out_name);
    int err_fd = mkstemp(err_name);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
    int in_pipe[2] = {-1, -1};
    if (options.stdin_bytes && pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
    int out_pipe[2] = {-1, -1};
    if (options.stdout_pipe && pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (options.stdout_pipe) {
            dup2(out_pipe[1], 1);
            close(out_pipe[0]);
            close(out_pipe[1]);
        } else if (!options.stdout_path.empty()) {
            int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) _exit(126);
            dup2(fd, 1);
        } else {
            dup2(out_fd, 1);
        }
        dup2(err_fd, 2);
        if (options.stdin_bytes) {
            dup2(in_pipe[0], 0);
            close(in_pipe[0]);
            close(in_pipe[1]);
        } else {
            int in_fd = open(options.stdin_path.empty() ? "/dev/null" : options.stdin_path.c_str(), O_RDONLY);
            if (in_fd >= 0) dup2(in_fd, 0);
        }
        // Negative means no limit, and 0 is a real one. The limit also holds for the temporary
        // output files.
        if (options.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        become_program();
    }
    if (options.stdin_bytes) {
        // The parent's copy of the reading end must go first. Otherwise the pipe would still have
        // a reader after the program quit, and feed could block on a full pipe forever.
        close(in_pipe[0]);
        feed(in_pipe[1], *options.stdin_bytes);
    }
    RunResult r;
    if (options.stdout_pipe) {
        // While the parent held a writing end, read_until_end would never see the end of the pipe.
        close(out_pipe[1]);
        r.out = read_until_end(out_pipe[0]);
    }
    r.status = wait_for_status(pid);
    close(out_fd);
    close(err_fd);
    // With stdout_path set the temporary file stays empty, and so does out.
    if (!options.stdout_pipe) r.out = slurp(out_name);
    r.err = slurp(err_name);
    unlink(out_name);
    unlink(err_name);
    return r;
}

}  // namespace

RunResult run_korb(const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& env, const std::string& stdin_path) {
    RunOptions options;
    options.dir = dir;
    options.env = env;
    options.stdin_path = stdin_path;
    return run_korb(args, options);
}

RunResult run_korb(const std::vector<std::string>& args, const RunOptions& options) {
    return run_child([&] { exec_korb(args, options.dir, options.env); }, options);
}

RunResult run_korb_on_input(std::vector<std::string> args, const std::string& input, bool piped,
                            const std::string& dir, const std::string& output) {
    RunOptions options;
    options.dir = dir;
    if (piped) {
        options.stdin_bytes = input;
        args.push_back("-");
    } else {
        write_file(dir + "/input", input);
        // Relative, because the child changes into dir before it starts the program.
        args.push_back("input");
    }
    args.push_back(output);
    return run_korb(args, options);
}

// Returns while the program is still running. The result must go to finish_korb once, which reaps
// the process and removes the two files.
StartedRun start_korb(const std::vector<std::string>& args, const std::string& dir) {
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
        int in_fd = open("/dev/null", O_RDONLY);
        if (in_fd >= 0) dup2(in_fd, 0);
        // A test run in the background would pass its ignored signals on.
        sigset_t stops;
        sigemptyset(&stops);
        // Ignored signals and the signal mask both survive execv, so each stop signal is reset and
        // unblocked.
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            signal(signal_number, SIG_DFL);
            sigaddset(&stops, signal_number);
        }
        sigprocmask(SIG_UNBLOCK, &stops, nullptr);
        exec_korb(args, dir);
    }
    close(out_fd);
    close(err_fd);
    return {pid, out_name, err_name};
}

RunResult finish_korb(const StartedRun& run) {
    RunResult r;
    // Waiting comes first, so that the files are complete when they are read.
    r.status = wait_for_status(run.pid);
    r.out = slurp(run.out_path);
    r.err = slurp(run.err_path);
    unlink(run.out_path.c_str());
    unlink(run.err_path.c_str());
    return r;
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
            // Looks the program up in PATH, unlike exec_korb with its fixed binary; a program that
            // is not found shows up as status 127.
            execvp(words[0], words.data());
            _exit(127);
        },
        RunOptions{});
}

}  // namespace korb::test
