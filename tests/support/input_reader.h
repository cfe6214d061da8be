// Opening inputs through the readers and reading them to their end through
// the block reader, as the encode loop does.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/input.h"

namespace korb::test {

struct Delivered {
    std::vector<int32_t> left, right;
    std::vector<int> blocks;  // n of every read, the final 0 included
};

// Reads blocks of up to frame_samples until one is empty or the input fails
// (at most 100000). The right array is filled with a pattern before every
// read, so a mono read must clear what it delivers.
Delivered read_all_blocks(InputSource& source, int frame_samples = 1152);

// What a reader makes of a damaged file.
struct DamageOutcome {
    bool refused;        // the header cannot be read: the opener refuses the input
    const char* message;  // else: how its standard error begins (empty: it says nothing)
    size_t min_samples, max_samples;  // and how many samples per channel it delivers
};

// Fresh reader options and a directory per test; the input still open at
// the end is closed.
class InputReaderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string write(const std::vector<uint8_t>& bytes, const std::string& name);
    // Opens the input with the options and returns what the opener wrote to
    // standard error, followed by the refusal's message when it refused.
    std::string open(const std::string& path);
    // The refusal of an input that must not open (status 0 when it opened);
    // what the opener wrote to standard error before it goes to refusal_notes.
    SourceError refusal(const std::string& path);
    Delivered read_all() { return read_all_blocks(*source); }
    // Opens the bytes as the file `name` in the test's directory, or through
    // a pipe, as a cuesheet track does: length samples from sample start on;
    // delivers them. Opening and seeking must say nothing.
    Delivered read_track(const std::vector<uint8_t>& bytes, const std::string& name, bool through_pipe,
                         uint32_t start, uint32_t length);
    // Opens the damaged file and reads it to its end, as the outcome says; a
    // refusal is "Error reading headers in <kind> input file <file>." alone,
    // with status 1.
    void expect_damage_outcome(const std::string& file, const std::string& kind, const DamageOutcome& outcome);

    SourceOptions options;
    std::unique_ptr<InputSource> source;
    std::string refusal_notes;
    std::string dir;
};

}  // namespace korb::test
