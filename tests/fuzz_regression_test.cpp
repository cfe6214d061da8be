// Inputs the fuzz targets found (fuzz/regressions), replayed through the
// program: each ends with a message or encodes, and never with a crash or a
// sanitizer report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mp3_decode.h"
#include "run_program.h"
#include "temp_dir.h"

namespace korb {
namespace {

const std::string REGRESSIONS = KORB_SOURCE_DIR "/fuzz/regressions";

// The options and the input of a pcm_header_fuzz input: its first three
// bytes choose the settings as the fuzz target reads them.
test::RunResult replay_pcm_header_input(const std::vector<uint8_t>& data, const test::TempDir& dir) {
    constexpr int widths[] = {8, 16, 24, 32, 12, 0};
    std::vector<std::string> args = {"-S", "--bitwidth", std::to_string(widths[data[0] % 6])};
    if (data[0] & 0x80) args.push_back("-r");
    if (data[1] & 1) args.push_back("-x");
    if (!(data[1] & 2)) args.insert(args.end(), {"-m", "m"});
    const std::string input(data.begin() + 3, data.end());
    return test::run_korb_on_input(args, input, data[1] & 4, dir.path, "out.mp3");
}

TEST(FuzzRegressions, EndCleanly) {
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(REGRESSIONS)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ASSERT_EQ(name.rfind("pcm_header_", 0), 0u) << "no replay for this target";
        const std::vector<uint8_t> data = test::read_file(entry.path().string());
        ASSERT_GE(data.size(), 3u);
        test::TempDir dir;
        test::RunResult r = replay_pcm_header_input(data, dir);
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace korb
