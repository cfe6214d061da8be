// Monkey's Audio as an input: the reader's left-justified samples and seeks,
// the program's streams from .ape files (the same bytes as from the WAVE
// source), its messages for files it cannot read, and --tag-by-input.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ape_fixtures.h"
#include "audio/input.h"
#include "byte_order.h"
#include "concat.h"
#include "korb.h"
#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb {
namespace {

using test::ApeContent;
using test::ApeSource;
using test::concat;
using test::put_le;
using Bytes = std::vector<uint8_t>;

// A row of the table that two suites run over: ApeReader takes the samples straight from the
// reader, and ApeSameStream runs the whole program on the same files.
struct Width {
    const char* name;
    int channels;
    int bits;
    int level;
};

// Short files, each at a level of its own.
const Width WIDTHS[] = {
    {"stereo16", 2, 16, 2},
    {"mono8", 1, 8, 2},
    {"stereo24", 2, 24, 4},
    {"mono16", 1, 16, 5},
};

// At 40000 blocks the source fits in one frame at each level used here, as even the lowest levels
// write 73728 blocks per frame. It is no multiple of 1152 either, so the last read comes out
// short.
ApeSource short_source(const Width& w) { return test::ape_source(w.channels, w.bits, ApeContent::Music, 40000); }

// A source sample as the readers deliver it: most significant bit at bit 31,
// 8-bit samples half a step above the bare shift, as for WAVE input.
int32_t left_justified(int32_t sample, int bits) {
    // Shifting happens on the unsigned pattern so that negative samples move their bits without
    // signed overflow.
    uint32_t u = static_cast<uint32_t>(sample);
    switch (bits) {
    // The shift binds tighter than the OR: sample 1 gives 0x017F0000 and sample -1 gives
    // 0xFF7F0000.
    case 8: return static_cast<int32_t>(u << 24 | 0x7F0000);
    case 16: return static_cast<int32_t>(u << 16);
    // Everything else counts as 24 bits, so 0x123456 becomes 0x12345600. A new width in WIDTHS
    // needs a case of its own here.
    default: return static_cast<int32_t>(u << 8);
    }
}

// GoogleTest appends this to the test's name, so the names in WIDTHS must be unique and made of
// letters, digits and underscores.
std::string width_name(const ::testing::TestParamInfo<Width>& info) { return info.param.name; }

// Prepares the source and its encoded file before the test body, which then calls open() itself
// and compares what the reader delivers with expected().
class ApeReader : public ::testing::TestWithParam<Width> {
protected:
    void SetUp() override {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the tests
        // need not check for jmac or an empty path themselves.
        if (!test::jmac_available()) GTEST_SKIP() << "jmac is not installed";
        source = short_source(GetParam());
        fixture = test::ape_fixture(source, GetParam().level);
        ASSERT_FALSE(fixture.ape.empty());
    }
    // Members are destroyed in reverse order of declaration, which would leave input until after
    // fixture. The reset lets go of the reader while the fixture still exists.
    void TearDown() override { input.reset(); }

    // Returns void because the ASSERT macros need that; the opened reader is handed over through
    // the member input.
    void open() {
        SourceOptions options;
        // The kind comes from the file name alone, which also checks that a name as jmac's fixture
        // has it is recognised before anything is opened.
        options.kind = input_kind_from_name(fixture.ape.c_str());
        ASSERT_EQ(options.kind, INPUT_APE);
        // Captures what open_source prints, since opening a good file must be silent. The capture
        // has to be ended by GetCapturedStderr before another one can start.
        testing::internal::CaptureStderr();
        OpenedSource opened = open_source(fixture.ape, options);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Moves just the source out of the result, so the error message can still be read in the
        // assertion that follows.
        input = std::move(opened.source);
        ASSERT_TRUE(input) << opened.error.message;
        EXPECT_EQ(input->kind, INPUT_APE);
    }

    // The samples of channel c of the source from block `from` on, as delivered.
    std::vector<int32_t> expected(int c, size_t from) const {
        // Samples are interleaved, so channel c of block n is at n * channels + c. A channel the
        // source lacks is expected as zeros: for mono files the right side must be silent, not a
        // copy of the left.
        std::vector<int32_t> out;
        for (size_t n = from; n < source.blocks(); ++n)
            out.push_back(c < source.channels ? left_justified(source.samples[n * source.channels + c], source.bits) : 0);
        return out;
    }

    // Empty until open() succeeds.
    std::unique_ptr<InputSource> input;
    ApeSource source;
    test::ApeFixture fixture;
};

// Reads the file from start to end in steps of 1152 and joins the pieces, so a block lost,
// repeated or shifted at a step shows up in the comparison.
TEST_P(ApeReader, DeliversEveryBlockLeftJustified) {
    open();
    EXPECT_EQ(input->channels, source.channels);
    EXPECT_EQ(input->rate_hz, 44100);
    EXPECT_EQ(input->sample_count, source.blocks());
    EXPECT_TRUE(input->count_samples_carefully);

    std::vector<int32_t> left, right;
    std::vector<int> reads;
    PcmBlock block;
    // Ends at the first read that gives 0 or less, so reads holds positive counts only.
    for (int n; (n = read_source_block(*input, block, 1152)) > 0;) {
        reads.push_back(n);
        // Takes the first n samples, because the last read fills less than the 1152 asked for.
        left.insert(left.end(), block.left.begin(), block.left.begin() + n);
        right.insert(right.end(), block.right.begin(), block.right.begin() + n);
    }
    EXPECT_EQ(left, expected(0, 0));
    EXPECT_EQ(right, expected(1, 0));
    // Whole blocks of 1152 until the short last one; the next read gives 0.
    ASSERT_FALSE(reads.empty());
    // For 40000 blocks this is 832, after 34 reads of 1152 (39168 blocks). The check works only
    // while the length is no multiple of 1152: a remainder of 0 could never be the last recorded
    // read.
    EXPECT_EQ(reads.back(), static_cast<int>(source.blocks() % 1152));
    // Reading on after the end must keep giving 0.
    EXPECT_EQ(read_source_block(*input, block, 1152), 0);
}

// The 16-bit path must agree with the upper half of the 32-bit one, without rounding: a 24-bit
// sample loses its low 8 bits, and an 8-bit sample of 1, justified to 0x017F0000, comes out as
// 0x017F.
TEST_P(ApeReader, SixteenBitBlocksHoldTheTopBits) {
    open();
    PcmBlock16 block;
    int n = read_source_block16(*input, block, 1152);
    ASSERT_EQ(n, 1152);
    std::vector<int32_t> left = expected(0, 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(block.left[i], static_cast<int16_t>(left[i] >> 16)) << i;
}

// A cuesheet track starts with a seek from the fresh file; later seeks go on
// from where reading stands.
TEST_P(ApeReader, SeeksForwardByBlocks) {
    // Checks that the argument of seek_source is a distance from the current position and not a
    // block number in the file.
    open();
    seek_source(*input, 30000);
    PcmBlock block;
    // Has to be a full read, as the comparison below runs over the whole of block.left.
    ASSERT_EQ(read_source_block(*input, block, 1152), 1152);
    std::vector<int32_t> left = expected(0, 30000);
    EXPECT_TRUE(std::equal(block.left.begin(), block.left.end(), left.begin()));
    // Reading stands at 30000 + 1152 = 31152, so the next sample must be that of block 32152.
    // Taken as an absolute position, 1000 would lead back to the start of the file.
    seek_source(*input, 1000);
    ASSERT_EQ(read_source_block(*input, block, 1152), 1152);
    left = expected(0, 30000 + 1152 + 1000);
    EXPECT_TRUE(std::equal(block.left.begin(), block.left.end(), left.begin()));
}

// Runs the three ApeReader tests for each of the four widths, twelve tests in all.
INSTANTIATE_TEST_SUITE_P(Widths, ApeReader, ::testing::ValuesIn(WIDTHS), width_name);

// Gives a test a directory of its own for the files it passes to the program and gets back from
// it.
class ApeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::jmac_available()) GTEST_SKIP() << "jmac is not installed";
        dir = test::temp_dir();
    }
    void TearDown() override {
        // TearDown runs after a skipped SetUp too, and dir is then still empty because nothing was
        // made.
        if (!dir.empty()) test::remove_temp_dir(dir);
    }
    // Builds the name only; the file need not exist.
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

// Takes its parameter through WithParamInterface, since ApeProgram already derives from
// testing::Test and TestWithParam would bring in that base a second time.
class ApeSameStream : public ApeProgram, public ::testing::WithParamInterface<Width> {};

// Encodes the .ape file and the WAVE file it was made from with the same options. As the input is
// the one difference, equal streams mean that the samples and the format reached the encoder
// alike.
TEST_P(ApeSameStream, AsFromTheWaveSource) {
    ApeSource source = short_source(GetParam());
    test::ApeFixture fixture = test::ape_fixture(source, GetParam().level);
    ASSERT_FALSE(fixture.ape.empty());
    test::RunResult from_ape = test::run_korb({"-q", "9", fixture.ape, path("ape.mp3")});
    test::RunResult from_wave = test::run_korb({"-q", "9", fixture.wave, path("wave.mp3")});
    ASSERT_EQ(from_ape.status, 0) << from_ape.err;
    ASSERT_EQ(from_wave.status, 0) << from_wave.err;
    Bytes ape_stream = test::read_file(path("ape.mp3"));
    // Two empty streams would compare equal, so this rules out passing without output.
    EXPECT_FALSE(ape_stream.empty());
    EXPECT_TRUE(ape_stream == test::read_file(path("wave.mp3")));
}

INSTANTIATE_TEST_SUITE_P(Widths, ApeSameStream, ::testing::ValuesIn(WIDTHS), width_name);

// The copy is named .bin so that the option, and not the name, has to tell the program what it
// reads.
TEST_F(ApeProgram, ApeInputOptionReadsAnyName) {
    ApeSource source = short_source(WIDTHS[1]);
    test::ApeFixture fixture = test::ape_fixture(source, WIDTHS[1].level);
    ASSERT_FALSE(fixture.ape.empty());
    std::filesystem::copy_file(fixture.ape, path("music.bin"));
    test::RunResult r = test::run_korb({"--apeinput", path("music.bin"), path("out.mp3")});
    ASSERT_EQ(r.status, 0) << r.err;
    test::Decoded d = test::decode_mpg123(test::read_file(path("out.mp3")));
    EXPECT_EQ(d.channels, 1);
    // Not an equality: an MP3 stream consists of whole frames, and the decoded length may include
    // the padding around the samples.
    EXPECT_GE(d.sample_frames(), source.blocks());
}

// Decode mode writes the samples as 16-bit WAVE: from a 16-bit file, the
// same WAVE file as the source.
TEST_F(ApeProgram, DecodeModeWritesTheSource) {
    // Uses the 16-bit stereo entry, the width at which the WAVE output loses nothing and can be
    // compared byte for byte, header included.
    ApeSource source = short_source(WIDTHS[0]);
    test::ApeFixture fixture = test::ape_fixture(source, WIDTHS[0].level);
    ASSERT_FALSE(fixture.ape.empty());
    test::RunResult r = test::run_korb({"--decode", fixture.ape, path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(", 2 channels, Monkey's Audio)\n"), std::string::npos) << r.err;
    EXPECT_TRUE(test::read_file(path("out.wav")) == test::wave_file(source));
}

// Without --apeinput or the .ape name (as in a nogap list, or a cuesheet's
// files), the file is known by its signature.
TEST_F(ApeProgram, KnownByItsHeader) {
    // Neither the name nor an option gives the format away here. The same stream as from the WAVE
    // file shows that the samples were decoded, and the missing raw PCM message shows that the
    // program did not fall back to that.
    ApeSource source = short_source(WIDTHS[1]);
    test::ApeFixture fixture = test::ape_fixture(source, WIDTHS[1].level);
    ASSERT_FALSE(fixture.ape.empty());
    std::filesystem::copy_file(fixture.ape, path("music.bin"));
    test::RunResult from_ape = test::run_korb({"-q", "9", path("music.bin"), path("ape.mp3")});
    test::RunResult from_wave = test::run_korb({"-q", "9", fixture.wave, path("wave.mp3")});
    ASSERT_EQ(from_ape.status, 0) << from_ape.err;
    EXPECT_EQ(from_ape.err.find("Assuming raw pcm input file"), std::string::npos) << from_ape.err;
    EXPECT_TRUE(test::read_file(path("ape.mp3")) == test::read_file(path("wave.mp3")));
}

// Has the right name but no "MAC " signature: the bytes are all 0x55. The name makes the program
// try the format, and the failure must be reported rather than the bytes encoded as raw samples.
TEST_F(ApeProgram, NotMonkeysAudio) {
    test::write_file(path("noise.ape"), Bytes(4000, 0x55));
    test::RunResult r = test::run_korb({path("noise.ape"), path("out.mp3")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error reading headers in monkey's input file " + path("noise.ape") + ".\n"),
              std::string::npos)
        << r.err;
}

// Changes nothing but the version in an otherwise good file. The version message must come
// directly before the general one, as both are searched for as one text.
TEST_F(ApeProgram, UnsupportedVersionIsNamed) {
    ApeSource source = short_source(WIDTHS[1]);
    test::ApeFixture fixture = test::ape_fixture(source, WIDTHS[1].level);
    ASSERT_FALSE(fixture.ape.empty());
    Bytes bytes = test::read_file(fixture.ape);
    // The version is a little-endian 16-bit number behind the four signature bytes: 3930 is
    // 0x0F5A, stored as 0x5A, 0x0F.
    bytes[4] = 3930 & 0xFF;
    bytes[5] = 3930 >> 8;
    test::write_file(path("old.ape"), bytes);
    test::RunResult r = test::run_korb({path("old.ape"), path("out.mp3")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unsupported Monkey's Audio version 3930\nError reading headers in monkey's input file"),
              std::string::npos)
        << r.err;
}

TEST_F(ApeProgram, MoreThanTwoChannelsAreRefusedAsSuch) {
    ApeSource source = short_source(WIDTHS[1]);
    test::ApeFixture fixture = test::ape_fixture(source, WIDTHS[1].level);
    ASSERT_FALSE(fixture.ape.empty());
    Bytes bytes = test::read_file(fixture.ape);
    // The count is 18 bytes into the header that follows the first 52 bytes. It is a little-endian
    // 16-bit number, so with the high byte left at 0 the file claims 6 channels.
    bytes[52 + 18] = 6;  // the header's channel count
    test::write_file(path("surround.ape"), bytes);
    test::RunResult r = test::run_korb({path("surround.ape"), path("out.mp3")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unsupported number of channels: 6 (mono and stereo are supported)\n"), std::string::npos) << r.err;
}

// Two frames: 73728 blocks, then 3000.
class ApeDamagedProgram : public ApeProgram {
protected:
    // Keeps an undamaged encoding in bytes, which each test then spoils in its own way and writes
    // under a new name.
    void SetUp() override {
        ApeProgram::SetUp();
        // A skip in the base class returns from that SetUp only, so this one has to stop by
        // itself.
        if (IsSkipped()) return;
        source = test::ape_source(1, 16, ApeContent::Music, 73728);
        // At level 1 a frame takes 73728 blocks, so the first stretch fills one exactly and these
        // blocks start the second, for 76728 in total.
        test::add_ape_content(source, ApeContent::Music, 3000, 2);
        fixture = test::ape_fixture(source, 1);
        ASSERT_FALSE(fixture.ape.empty());
        bytes = test::read_file(fixture.ape);
    }
    ApeSource source;
    test::ApeFixture fixture;
    Bytes bytes;
};

TEST_F(ApeDamagedProgram, DamagedFrameComesOutSilentWithAWarning) {
    // XOR with a value other than zero is sure to change the byte, whatever the encoder wrote
    // there.
    bytes[128 + 100] ^= 0x5A;  // inside the first frame
    test::write_file(path("damaged.ape"), bytes);
    test::RunResult r = test::run_korb({path("damaged.ape"), path("out.mp3")});
    // Damage is worth a warning but does not make the run fail.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: damaged Monkey's Audio data in " + path("damaged.ape") +
                         " comes out as silence, decoding goes on\n"),
              std::string::npos)
        << r.err;
    test::Decoded d = test::decode_mpg123(test::read_file(path("out.mp3")));
    // The silent frame must keep its length. If it were dropped, about 3000 of the 76728 blocks
    // would be left.
    EXPECT_GE(d.sample_frames(), source.blocks());
}

TEST_F(ApeDamagedProgram, FileCutShortEndsEarlyWithAWarning) {
    // The seek table starts at 52 + 24 = 76 with entries of 4 bytes, so bytes 80 to 83 hold the
    // start of the second frame, low byte first. The top byte is cast before its shift because a
    // value from 0x80 up would overflow a signed int.
    uint32_t second = bytes[80] | bytes[81] << 8 | bytes[82] << 16 | static_cast<uint32_t>(bytes[83]) << 24;
    // Cuts exactly between the frames: the first stays whole and the second is gone, which is why
    // the warning counts 73728 samples.
    bytes.resize(second);
    test::write_file(path("cut.ape"), bytes);
    test::RunResult r = test::run_korb({path("cut.ape"), path("out.mp3")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: " + path("cut.ape") + " ended after 73728 of its 76728 samples\n"),
              std::string::npos)
        << r.err;
}

// ---------------------------------------------------------------- tags

struct ApeItem {
    std::string key;
    // May hold zero bytes, as lists and pictures do, so its size counts and not a terminator.
    std::string value;
    uint32_t flags = 0;  // 2: binary
};

// Builds the item area first, because the header and footer both state its size and the number of
// items. An item is value size, flags, key, a zero byte and the value: "Title" with "Ape title"
// takes 4 + 4 + 5 + 1 + 9 = 23 bytes.
Bytes apev2_tag(const std::vector<ApeItem>& items, bool with_header) {
    Bytes body;
    for (const ApeItem& item : items) {
        put_le(body, static_cast<uint32_t>(item.value.size()), 4);
        put_le(body, item.flags, 4);
        body.insert(body.end(), item.key.begin(), item.key.end());
        body.push_back(0);
        body.insert(body.end(), item.value.begin(), item.value.end());
    }
    // Makes the 32-byte block used at either end: 8 bytes of signature, four 4-byte numbers and 8
    // zero bytes. It refers to body, which must be complete before the first call.
    auto frame = [&](bool header) {
        Bytes f{'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
        put_le(f, 2000, 4);
        // The size counts the items and the footer but not the header, so it is the same with and
        // without one.
        put_le(f, static_cast<uint32_t>(body.size() + 32), 4);
        put_le(f, static_cast<uint32_t>(items.size()), 4);
        // Bit 31 says that the tag has a header, and bit 29 tells the header itself from the
        // footer.
        put_le(f, (with_header ? 1u << 31 : 0) | 1u << 30 | (header ? 1u << 29 : 0), 4);
        f.insert(f.end(), 8, 0);
        return f;
    };
    Bytes tag = with_header ? frame(true) : Bytes{};
    tag.insert(tag.end(), body.begin(), body.end());
    Bytes footer = frame(false);
    tag.insert(tag.end(), footer.begin(), footer.end());
    return tag;
}

// Fills the fixed 128-byte layout. Longer texts are cut at 30 bytes, with no terminator then; the
// album at offset 63 stays empty.
Bytes id3v1_tag(const std::string& title, const std::string& artist, int track, int genre) {
    Bytes t(128, 0);
    std::memcpy(t.data(), "TAG", 3);
    std::memcpy(t.data() + 3, title.data(), std::min<size_t>(title.size(), 30));
    std::memcpy(t.data() + 33, artist.data(), std::min<size_t>(artist.size(), 30));
    std::memcpy(t.data() + 93, "1999", 4);
    std::memcpy(t.data() + 97, "a comment", 9);
    // Byte 125 is still zero, since the comment is short, and that zero is what marks byte 126 as
    // a track number. Track 0 means none.
    t[126] = static_cast<uint8_t>(track);
    t[127] = static_cast<uint8_t>(genre);
    return t;
}

// The version 1 tag at the end of an output.
struct Id3v1 {
    // The defaults describe a file without a tag. The case that expects none compares against
    // them, so they must match what read_id3v1 returns early.
    bool present = false;
    std::string title, artist, album, year, comment;
    int track = 0, genre = 255;
};

// Takes the full width first and then cuts at the first zero byte. A field filled to the end has
// no zero byte, find gives npos and the whole width stays.
std::string field(const Bytes& b, size_t at, size_t width) {
    std::string s(reinterpret_cast<const char*>(&b[at]), width);
    return s.substr(0, s.find('\0'));
}

Id3v1 read_id3v1(const Bytes& file) {
    Id3v1 t;
    // Without this check the subtraction below would wrap around for a short file.
    if (file.size() < 128) return t;
    size_t at = file.size() - 128;
    if (std::memcmp(&file[at], "TAG", 3) != 0) return t;
    t.present = true;
    t.title = field(file, at + 3, 30);
    t.artist = field(file, at + 33, 30);
    t.album = field(file, at + 63, 30);
    t.year = field(file, at + 93, 4);
    // A zero at 125 with a value at 126 means that the last two comment bytes carry a track, which
    // leaves 28 for the text. Otherwise the comment has all 30.
    bool has_track = file[at + 125] == 0 && file[at + 126] != 0;
    t.comment = field(file, at + 97, has_track ? 28 : 30);
    t.track = has_track ? file[at + 126] : 0;
    t.genre = file[at + 127];
    return t;
}

// One tag to append to the .ape file, with what must be found at both ends of the MP3 file made
// from it.
struct TagCase {
    const char* name;
    Bytes appended;  // after the audio
    Id3v1 expected;
    std::string in_version2;  // a text the version 2 tag at the start holds, or empty for no such tag
};

class ApeTags : public ApeProgram, public ::testing::WithParamInterface<TagCase> {};

TEST_P(ApeTags, TagByInput) {
    const TagCase& c = GetParam();
    ApeSource source = short_source(WIDTHS[1]);
    test::ApeFixture fixture = test::ape_fixture(source, WIDTHS[1].level);
    ASSERT_FALSE(fixture.ape.empty());
    Bytes bytes = test::read_file(fixture.ape);
    // Puts the tag behind the encoded audio, where the program has to look for it from the end of
    // the file.
    bytes.insert(bytes.end(), c.appended.begin(), c.appended.end());
    test::write_file(path("tagged.ape"), bytes);

    test::RunResult r = test::run_korb({"--tag-by-input", path("tagged.ape"), path("out.mp3")});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes out = test::read_file(path("out.mp3"));
    Id3v1 t = read_id3v1(out);
    ASSERT_EQ(t.present, c.expected.present);
    EXPECT_EQ(t.title, c.expected.title);
    EXPECT_EQ(t.artist, c.expected.artist);
    EXPECT_EQ(t.album, c.expected.album);
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.comment, c.expected.comment);
    EXPECT_EQ(t.track, c.expected.track);
    EXPECT_EQ(t.genre, c.expected.genre);
    bool version2 = out.size() > 3 && std::memcmp(out.data(), "ID3", 3) == 0;
    // Checked both ways: a version 2 tag where the case expects none is a failure too.
    EXPECT_EQ(version2, !c.in_version2.empty());
    if (version2) {
        // Built from a range, so zero bytes in the tag do not end the string. The expected text
        // must lie within the first 1024 bytes.
        std::string head(out.begin(), out.begin() + std::min<size_t>(out.size(), 1024));
        EXPECT_NE(head.find(c.in_version2), std::string::npos);
    }
}

Id3v1 tag_of(std::string title, std::string artist, std::string album, std::string year, std::string comment,
             int track, int genre) {
    // Follows the order of the members in Id3v1, so a member added there has to be added here in
    // the same place.
    return {true, title, artist, album, year, comment, track, genre};
}

// At 39 characters it does not fit the 30 bytes of version 1, which get "A title too long for
// version o"; the full text must appear in a version 2 tag.
const std::string LONG_TITLE = "A title too long for version one of ID3";

// Texts with zero bytes are given with their length, as a plain literal would end at the first
// one: "First\0Second" is 5 + 1 + 6 = 12. The expected APIC frame has 10 bytes of header and 0x1F
// = 31 of content: 1 for the encoding, 11 for the type, 1 for the picture kind, 1 for an empty
// description and 17 of picture, 41 in all. With both tags present, the empty artist shows that
// nothing is filled in from ID3v1. The literal "Ma\xF1" is split because the next letter is a hex
// digit.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ApeTags,
    ::testing::Values(
        TagCase{"apev2",
                apev2_tag({{"Title", "Ape title"}, {"Artist", "Ape artist"}, {"Album", "Ape album"},
                           {"Year", "2004-05-12"}, {"Track", "5/12"}, {"Genre", "Jazz"},
                           {"Comment", "Ape comment"}},
                          false),
                tag_of("Ape title", "Ape artist", "Ape album", "2004", "Ape comment", 5, 8),
                ""},
        // Keys in any case, a binary item first (a picture of a kind ID3 does
        // not take), a list of two titles, and a genre ID3 does not know.
        TagCase{"apev2_with_header",
                apev2_tag({{"Cover Art (Front)", std::string("cover.gif\0GIF89a", 16), 2},
                           {"TITLE", std::string("First\0Second", 12)},
                           {"genre", "Hyperpop"},
                           {"Artist", "Someone"}},
                          true),
                tag_of("First", "Someone", "", "", "", 0, 255),
                ""},
        // The front cover (a file name, a zero byte, a JPEG picture) goes
        // into an APIC frame of a version 2 tag.
        TagCase{"apev2_front_cover",
                apev2_tag({{"Title", "Ape title"},
                           {"Cover Art (Front)", std::string("cover.jpg\0\xFF\xD8\xFF\xE0picture bytes", 27), 2}},
                          false),
                tag_of("Ape title", "", "", "", "", 0, 255),
                std::string("APIC\0\0\0\x1F\0\0\0image/jpeg\0\x03\0\xFF\xD8\xFF\xE0picture bytes", 41)},
        TagCase{"id3v1", id3v1_tag("Id3 title", "Id3 artist", 5, 17),
                tag_of("Id3 title", "Id3 artist", "", "1999", "a comment", 5, 17), ""},
        TagCase{"apev2_before_id3v1",
                concat(apev2_tag({{"Title", "Ape title"}}, false), id3v1_tag("Id3 title", "Id3 artist", 5, 17)),
                tag_of("Ape title", "", "", "", "", 0, 255), ""},
        TagCase{"apev2_long_title", apev2_tag({{"Title", LONG_TITLE}}, false),
                tag_of(LONG_TITLE.substr(0, 30), "", "", "", "", 0, 255), LONG_TITLE},
        TagCase{"none", {}, Id3v1{}, ""},
        // Texts in other alphabets: ID3 version 1 holds Latin-1, and what
        // Latin-1 lacks goes into a version 2 tag.
        TagCase{"id3v1_latin1", id3v1_tag("Caf\xE9", "Ma\xF1" "ana", 0, 255),
                tag_of("Caf\xE9", "Ma\xF1" "ana", "", "1999", "a comment", 0, 255), ""},
        TagCase{"apev2_utf8", apev2_tag({{"Title", "Caf\xC3\xA9"}}, false), tag_of("Caf\xE9", "", "", "", "", 0, 255),
                ""},
        TagCase{"apev2_not_latin1", apev2_tag({{"Title", "\xE6\x97\xA5\xE6\x9C\xAC"}}, false),
                tag_of("??", "", "", "", "", 0, 255), std::string("\xE5\x65\x2C\x67", 4)},
        // A tagger that wrote Latin-1 where UTF-8 belongs.
        TagCase{"apev2_latin1", apev2_tag({{"Title", "Caf\xE9"}}, false), tag_of("Caf\xE9", "", "", "", "", 0, 255),
                ""}),
    [](const ::testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

// In a nogap list each output takes the tags of its own input.
TEST_F(ApeProgram, NogapListTagsEachFileFromItsInput) {
    ApeSource source = short_source(WIDTHS[1]);
    test::ApeFixture fixture = test::ape_fixture(source, WIDTHS[1].level);
    ASSERT_FALSE(fixture.ape.empty());
    Bytes bytes = test::read_file(fixture.ape);
    for (const char* title : {"first", "second"}) {
        // Both files hold the same audio and differ in their title alone, so a tag carried over
        // from the other file cannot go unnoticed.
        Bytes tagged = concat(bytes, apev2_tag({{"Title", title}}, false));
        test::write_file(path(std::string(title) + ".ape"), tagged);
    }
    test::RunResult r = test::run_korb({"--tag-by-input", "--nogap", path("first.ape"), path("second.ape")});
    ASSERT_EQ(r.status, 0) << r.err;
    // With no output names given, each output is the input's name with .mp3 added.
    EXPECT_EQ(read_id3v1(test::read_file(path("first.ape.mp3"))).title, "first");
    EXPECT_EQ(read_id3v1(test::read_file(path("second.ape.mp3"))).title, "second");
}

}  // namespace
}  // namespace korb
