// The program runs on the processors it was given (by taskset, a container's
// limit or a batch system) and never widens that set itself.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "temp_dir.h"

namespace korb {
namespace {

// A line of a process's status, after its key, e.g. "0-3" for "Cpus_allowed_list:".
std::string status_field(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return line.substr(line.find_first_not_of(" \t", key.size()));
    return "";
}

// The highest processor this process may run on, or -1 when it may run on one only.
int last_of_several_processors() {
    cpu_set_t own;
    if (sched_getaffinity(0, sizeof own, &own) != 0 || CPU_COUNT(&own) < 2) return -1;
    int last = CPU_SETSIZE - 1;
    while (!CPU_ISSET(last, &own)) --last;
    return last;
}

// korb in a child pinned to `processor`, reading raw samples from a pipe whose
// writing end is returned in `input`.
pid_t start_pinned_korb(int processor, const std::vector<std::string>& args, const test::TempDir& dir,
                        int& input) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        freopen("/dev/null", "w", stderr);
        test::exec_korb(args, dir.path);
    }
    close(fds[0]);
    input = fds[1];
    return pid;
}

// Waits up to 30 s for the file to hold at least `bytes`.
void wait_for_size(const std::filesystem::path& file, uintmax_t bytes) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code error;
    while (!(std::filesystem::exists(file) && std::filesystem::file_size(file, error) >= bytes) &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(ProcessorAffinity, TheInheritedSetStays) {
    const int last = last_of_several_processors();
    if (last < 0) GTEST_SKIP() << "a single processor cannot be narrowed";
    test::TempDir dir;
    int input = -1;
    // Raw samples from the pipe: the program waits for them once it has
    // started and created its output.
    const pid_t pid = start_pinned_korb(last, {"-r", "-", "out.mp3"}, dir, input);
    ASSERT_GE(pid, 0);
    wait_for_size(dir / "out.mp3", 0);
    const std::string seen = status_field(pid, "Cpus_allowed_list:");
    close(input);  // the end of the input ends the run
    EXPECT_EQ(test::wait_for_status(pid), 0);
    EXPECT_EQ(seen, std::to_string(last));
}

// On one allowed processor a second thread would only take turns with the
// coding: the encoder keeps its analysis on the coding thread.
TEST(ProcessorAffinity, OneAllowedProcessorKeepsTheEncoderOnOneThread) {
    const int last = last_of_several_processors();
    if (last < 0) GTEST_SKIP() << "needs a machine whose processors can be narrowed";
    test::TempDir dir;
    int input = -1;
    const pid_t pid = start_pinned_korb(last, {"-V", "2", "-r", "-", "out.mp3"}, dir, input);
    ASSERT_GE(pid, 0);
    // Two seconds of noise, then a look once frames are written, while the
    // program waits for more.
    std::vector<int16_t> samples(2 * 44100 * 2);
    uint32_t noise = 1;
    for (int16_t& sample : samples) sample = static_cast<int16_t>((noise = noise * 1664525u + 1013904223u) >> 20);
    ASSERT_EQ(write(input, samples.data(), samples.size() * sizeof samples[0]),
              static_cast<ssize_t>(samples.size() * sizeof samples[0]));
    wait_for_size(dir / "out.mp3", 8192);
    const std::string threads = status_field(pid, "Threads:");
    close(input);
    EXPECT_EQ(test::wait_for_status(pid), 0);
    EXPECT_EQ(threads, "1");
}

}  // namespace
}  // namespace korb
