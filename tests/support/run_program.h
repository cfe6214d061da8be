// Running the korb program as a user would.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace korb::test {

struct RunResult {
    int status = -1;  // exit status as the shell sees it (0..255), or -1 when killed by a signal
    std::string out;  // standard output
    std::string err;  // standard error
};

// In a forked child: becomes the korb binary with the arguments, in the
// directory (when not empty) and with extra environment entries.
[[noreturn]] void exec_korb(const std::vector<std::string>& args, const std::string& dir,
                            const std::vector<std::string>& env = {});

// Runs the korb binary with the arguments, in the directory (when not empty),
// with extra environment entries "NAME=value" and standard input from a file
// (when not empty).
RunResult run_korb(const std::vector<std::string>& args, const std::string& dir = "",
                   const std::vector<std::string>& env = {}, const std::string& stdin_path = "");

struct RunOptions {
    std::string dir;               // working directory, when not empty
    std::vector<std::string> env;  // extra entries "NAME=value"
    // Standard input: a pipe fed with these bytes (then closed) when set, else
    // the file stdin_path, else /dev/null.
    std::optional<std::string> stdin_bytes;
    std::string stdin_path;
    std::string stdout_path;  // standard output into this file; else captured in `out`
    // Standard output on a pipe, read into `out` while the program runs (as in
    // "korb --decode album.mp3 - | aplay"); not with stdin_bytes.
    bool stdout_pipe = false;
    // Files cannot grow beyond this many bytes (writes fail as on a full
    // disk); -1 for no limit.
    long long file_size_limit = -1;
};
RunResult run_korb(const std::vector<std::string>& args, const RunOptions& options);

// Runs korb in dir with the input bytes as its input file, then the output
// name: from a pipe ("-") when piped, else from the file dir/input.
RunResult run_korb_on_input(std::vector<std::string> args, const std::string& input, bool piped,
                            const std::string& dir, const std::string& output);

// korb started without waiting for it, in the directory, with standard
// input from /dev/null and Ctrl-C, SIGTERM and SIGHUP at their defaults, as
// from a terminal.
struct StartedRun {
    int pid = -1;
    std::string out_path, err_path;  // where its standard output and error go
};
StartedRun start_korb(const std::vector<std::string>& args, const std::string& dir);
// Waits for it to end; its status and what it wrote.
RunResult finish_korb(const StartedRun& run);

// For the runners of other kinds: reads the descriptor to its end (then
// closes it), and waits for a child to end, giving its status as RunResult
// has it.
std::string read_until_end(int fd);
int wait_for_status(int pid);

// Runs any program (found on PATH when the name has no '/') with its
// arguments, in the directory (when not empty) and with extra environment
// entries; standard input is /dev/null.
RunResult run_command(const std::vector<std::string>& argv, const std::string& dir = "",
                      const std::vector<std::string>& env = {});

}  // namespace korb::test
