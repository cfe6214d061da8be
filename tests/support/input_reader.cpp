#include "input_reader.h"

#include <cstring>
#include <memory>

#include "audio/input.h"
#include "audio/input_state.h"
#include "fed_pipe.h"
#include "frontend_options.h"
#include "korb.h"
#include "lossless_fixtures.h"
#include "mpeg_fixtures.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb::test {

Delivered read_all_blocks(EncoderFlags& flags) {
    Delivered d;
    PcmBlock block;
    for (int guard = 0; guard < 100000; ++guard) {
        block.right.fill(0x5A5A5A5A);
        int n = read_pcm_block(flags, block);
        d.blocks.push_back(n);
        if (n <= 0) break;
        d.left.insert(d.left.end(), block.left.begin(), block.left.begin() + n);
        d.right.insert(d.right.end(), block.right.begin(), block.right.begin() + n);
    }
    return d;
}

void InputReaderTest::SetUp() {
    frontend_options = FrontEndOptions{};
    flags = encoder_new();
    ASSERT_NE(flags, nullptr);
    dir = temp_dir();
}

void InputReaderTest::TearDown() {
    if (input_state.handle) close_input_file(input_state.handle);
    encoder_close(flags);
    remove_temp_dir(dir);
}

std::string InputReaderTest::write(const std::vector<uint8_t>& bytes, const std::string& name) {
    write_file(path(name), bytes);
    return path(name);
}

std::string InputReaderTest::open(const std::string& path) {
    testing::internal::CaptureStderr();
    FILE* file = open_input_file(*flags, path.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(file, input_state.handle);
    return err;
}

Delivered InputReaderTest::read_track(const std::vector<uint8_t>& bytes, const std::string& name,
                                      bool through_pipe, uint32_t start, uint32_t length) {
    std::unique_ptr<FedPipe> pipe;
    std::string file = path(name);
    if (through_pipe) {
        pipe = std::make_unique<FedPipe>(path("pipe"), bytes);
        file = pipe->path();
    } else {
        write_file(file, bytes);
    }
    EXPECT_EQ(open(file), "");
    set_sample_count(*flags, length);
    input_state.count_samples_carefully = true;
    testing::internal::CaptureStderr();
    seek_input_samples(*flags, start);
    Delivered d = read_all();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    return d;
}

void InputReaderTest::expect_damage_outcome(const std::string& file, const std::string& kind,
                                            const DamageOutcome& outcome) {
    if (outcome.refused) {
        EXPECT_EXIT(open_input_file(*flags, file.c_str()), ::testing::ExitedWithCode(1),
                    "^Error reading headers in " + kind + " input file " + file + "\\.\n$");
        return;
    }
    testing::internal::CaptureStderr();
    open_input_file(*flags, file.c_str());
    Delivered d = read_all();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.substr(0, std::strlen(outcome.message)), outcome.message) << err;
    if (!*outcome.message) {
        EXPECT_EQ(err, "");
    }
    EXPECT_GE(d.left.size(), outcome.min_samples) << err;
    EXPECT_LE(d.left.size(), outcome.max_samples) << err;
    EXPECT_EQ(d.blocks.back(), 0);
}

}  // namespace korb::test
