// The program runs on the processors it was given (by taskset, a container's
// limit or a batch system) and never widens that set itself.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "run_program.h"
#include "temp_dir.h"

namespace korb {
namespace {

// The "Cpus_allowed_list" line of a process's status, e.g. "0-3" or "2".
std::string allowed_processors(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string key = "Cpus_allowed_list:";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return line.substr(line.find_first_not_of(" \t", key.size()));
    return "";
}

TEST(ProcessorAffinity, TheInheritedSetStays) {
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    if (CPU_COUNT(&own) < 2) GTEST_SKIP() << "a single processor cannot be narrowed";
    int last = CPU_SETSIZE - 1;
    while (!CPU_ISSET(last, &own)) --last;

    test::TempDir dir;
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(last, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
        dup2(input[0], 0);
        close(input[0]);
        close(input[1]);
        freopen("/dev/null", "w", stderr);
        // Raw samples from the pipe: the program waits for them once it has
        // started and created its output.
        test::exec_korb({"-r", "-", "out.mp3"}, dir.path);
    }
    close(input[0]);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(dir / "out.mp3") && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string seen = allowed_processors(pid);
    close(input[1]);  // the end of the input ends the run
    EXPECT_EQ(test::wait_for_status(pid), 0);
    EXPECT_EQ(seen, std::to_string(last));
}

}  // namespace
}  // namespace korb
