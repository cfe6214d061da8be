// The test directories: none is left behind when a test process ends, and a
// child forked by a test (as death tests are) takes none of its parent's with it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace korb {
namespace {

namespace fs = std::filesystem;

// Runs body in a forked child that then exits normally; returns what body
// returned, passed back through a pipe.
template <typename Body>
std::string in_child_that_exits(Body body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        std::string said = body();
        ssize_t written = write(pipe_fds[1], said.data(), said.size());
        close(pipe_fds[1]);
        std::exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    close(pipe_fds[1]);
    std::string heard;
    char chunk[256];
    for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) heard.append(chunk, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return heard;
}

TEST(TempDirs, AreRemovedWhenTheProcessEnds) {
    const std::string made = in_child_that_exits([] {
        std::string dir = test::temp_dir();
        test::write_file(dir + "/file", "bytes");
        fs::create_directory(dir + "/sub");
        return dir;
    });
    ASSERT_FALSE(made.empty());
    EXPECT_FALSE(fs::exists(made)) << made;
}

TEST(TempDirs, StayWhenAForkedChildExits) {
    const std::string dir = test::temp_dir();
    test::write_file(dir + "/file", "bytes");
    in_child_that_exits([] { return std::string(); });
    EXPECT_TRUE(fs::exists(dir + "/file"));
    test::remove_temp_dir(dir);
    EXPECT_FALSE(fs::exists(dir));
}

TEST(TempDirs, TempDirGoesAtTheEndOfItsScope) {
    std::string path;
    {
        test::TempDir dir;
        path = dir.path;
        test::write_file(dir / "file", "bytes");
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace korb
