// scripts/test.sh, the README's test command: it must build the tests in every
// pass (whatever an earlier configure left in the cache) and fail when a pass
// finds no test. Run with stand-ins for cmake and ctest that record their
// arguments, so nothing is built (and nothing installed).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace korb {
namespace {

void write_recorder(const std::string& path, const std::string& log) {
    std::ofstream(path) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << log << "'\n";
    chmod(path.c_str(), 0755);
}

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool has_word(const std::string& line, const std::string& word) {
    std::istringstream words(line);
    for (std::string w; words >> w;)
        if (w == word) return true;
    return false;
}

TEST(TestScript, ConfiguresTheTestsAndRefusesEmptyTestRuns) {
    test::TempDir dir;
    const std::string log = dir / "calls";
    write_recorder(dir / "cmake", log);
    write_recorder(dir / "ctest", log);
    write_recorder(dir / "apt-get", log);
    write_recorder(dir / "sudo", log);
    const std::string command = "PATH='" + dir.path + "':\"$PATH\" sh " KORB_SOURCE_DIR "/scripts/test.sh >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    int configures = 0, runs = 0;
    for (const std::string& call : lines_of(log)) {
        SCOPED_TRACE(call);
        if (call.rfind("cmake -S ", 0) == 0) {
            ++configures;
            EXPECT_TRUE(has_word(call, "-DKORB_TESTS=ON"));
        } else if (call.rfind("ctest ", 0) == 0) {
            ++runs;
            EXPECT_TRUE(has_word(call, "--no-tests=error"));
        }
    }
    EXPECT_EQ(configures, 2);  // the Release and the sanitizer builds
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace korb
