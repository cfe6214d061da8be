/*
 * Opens test inputs with the fixture's options and collects samples, read results and standard
 * error for comparison. The opened input is kept in the fixture's source member, which read_all
 * uses, so an open must come before a read. Files and pipes live in a directory made for each
 * test.
 */
#include "input_reader.h"

#include <cstring>
#include <memory>

#include "audio/input.h"
#include "fed_pipe.h"
#include "lossless_fixtures.h"
#include "mpeg_fixtures.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb::test {

Delivered read_all_blocks(InputSource& source, int frame_samples) {
    Delivered d;
    PcmBlock block;
    // The bound ends the test even if a reader never reports its end. The last result is recorded
    // before the loop stops, so blocks is never empty.
    for (int guard = 0; guard < 100000; ++guard) {
        block.right.fill(0x5A5A5A5A);
        int n = read_source_block(source, block, frame_samples);
        d.blocks.push_back(n);
        if (n <= 0) break;
        d.left.insert(d.left.end(), block.left.begin(), block.left.begin() + n);
        d.right.insert(d.right.end(), block.right.begin(), block.right.begin() + n);
    }
    return d;
}

void InputReaderTest::SetUp() {
    options = SourceOptions{};
    dir = temp_dir();
}

void InputReaderTest::TearDown() {
    // The input is closed before the directory that holds its file is removed.
    source.reset();
    remove_temp_dir(dir);
}

std::string InputReaderTest::write(const std::vector<uint8_t>& bytes, const std::string& name) {
    write_file(path(name), bytes);
    return path(name);
}

std::string InputReaderTest::open(const std::string& path) {
    testing::internal::CaptureStderr();
    OpenedSource opened = open_source(path, options);
    std::string err = testing::internal::GetCapturedStderr();
    source = std::move(opened.source);
    EXPECT_TRUE(source) << opened.error.message;
    return err + opened.error.message;
}

SourceError InputReaderTest::refusal(const std::string& path) {
    testing::internal::CaptureStderr();
    OpenedSource opened = open_source(path, options);
    refusal_notes = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(opened.source) << path;
    // An input that opened against expectation is kept as well, so TearDown closes it.
    source = std::move(opened.source);
    return opened.error;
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
    testing::internal::CaptureStderr();
    // Placing comes after opening and before the first read; its messages and those of the reads
    // are captured together.
    place_source(*source, start, length);
    Delivered d = read_all();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    return d;
}

void InputReaderTest::expect_damage_outcome(const std::string& file, const std::string& kind,
                                            const DamageOutcome& outcome) {
    if (outcome.refused) {
        const SourceError error = refusal(file);
        EXPECT_EQ(error.status, 1);
        EXPECT_EQ(error.message, "Error reading headers in " + kind + " input file " + file + ".\n");
        EXPECT_EQ(refusal_notes, "");
        return;
    }
    // Opening and reading share one capture, because the expected message may come from either;
    // open() would split them.
    testing::internal::CaptureStderr();
    OpenedSource opened = open_source(file, options);
    source = std::move(opened.source);
    ASSERT_TRUE(source) << opened.error.message;
    Delivered d = read_all();
    std::string err = testing::internal::GetCapturedStderr();
    // Only the beginning is compared, and an empty message would match any text, hence the
    // separate check for silence.
    EXPECT_EQ(err.substr(0, std::strlen(outcome.message)), outcome.message) << err;
    if (!*outcome.message) {
        EXPECT_EQ(err, "");
    }
    EXPECT_GE(d.left.size(), outcome.min_samples) << err;
    EXPECT_LE(d.left.size(), outcome.max_samples) << err;
    // The last read must report a plain end, 0, and not a failure below it.
    EXPECT_EQ(d.blocks.back(), 0);
}

}  // namespace korb::test
