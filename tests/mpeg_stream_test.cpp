// The pieces of MPEG input that work on bytes: recognising frame headers,
// finding the first frame behind leading blocks and tags, reading the VBR
// header frame, the WAVE header of decode mode and the decode status line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/decode_output.h"
#include "audio/mpeg_frame_search.h"
#include "captured_stream.h"
#include "mpeg_decoder.h"
#include "mpeg_fixtures.h"
#include "progress.h"
#include "vbr_header_reader.h"

namespace korb {
namespace {

using Bytes = std::vector<uint8_t>;
using test::written;

TEST(FrameHeader, IsRecognisedByItsFields) {
    struct Case {
        // In FF FB 90 64 the first eleven bits are the sync word. The rest of FB gives MPEG-1 and
        // layer III, 90 gives bitrate index 9 and rate index 0, and the top two bits of 64 give
        // joint stereo.
        std::array<uint8_t, 4> bytes;
        bool header;
        const char* what;
    };
    // The first group of false rows changes one field of the first row at a time, so each
    // rejection has a single cause. In the layer II rows the upper half of the third byte is the
    // bitrate index, and the top bits of the fourth are the mode: 0x04 stereo, 0x44 joint stereo,
    // 0x84 dual channel, 0xC4 mono.
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, true, "MPEG-1 layer III 128 kbps joint stereo"},
        {{0xFF, 0xF3, 0x48, 0xC4}, true, "MPEG-2 layer III mono"},
        {{0xFF, 0xE3, 0x48, 0xC4}, true, "MPEG-2.5 layer III"},
        {{0xFF, 0xFF, 0x90, 0x64}, true, "MPEG-1 layer I"},
        {{0xFE, 0xFB, 0x90, 0x64}, false, "no sync byte"},
        {{0xFF, 0xDB, 0x90, 0x64}, false, "sync word cut short"},
        {{0xFF, 0xEB, 0x90, 0x64}, false, "reserved version"},
        {{0xFF, 0xF9, 0x90, 0x64}, false, "reserved layer"},
        {{0xFF, 0xFB, 0xF0, 0x64}, false, "bitrate index 15"},
        {{0xFF, 0xFB, 0x9C, 0x64}, false, "reserved rate index"},
        // Layer II allows some bitrates with some modes only.
        {{0xFF, 0xFD, 0x14, 0xC4}, true, "layer II 32 kbps mono"},
        {{0xFF, 0xFD, 0x14, 0x04}, false, "layer II 32 kbps stereo"},
        {{0xFF, 0xFD, 0x24, 0x44}, false, "layer II 48 kbps joint stereo"},
        {{0xFF, 0xFD, 0x34, 0x84}, false, "layer II 56 kbps dual channel"},
        {{0xFF, 0xFD, 0x44, 0x04}, true, "layer II 64 kbps stereo"},
        {{0xFF, 0xFD, 0x44, 0xC4}, true, "layer II 64 kbps mono"},
        {{0xFF, 0xFD, 0x54, 0x44}, false, "layer II 80 kbps joint stereo"},
        {{0xFF, 0xFD, 0xA4, 0xC4}, true, "layer II 192 kbps mono"},
        {{0xFF, 0xFD, 0xB4, 0xC4}, false, "layer II 224 kbps mono"},
        {{0xFF, 0xFD, 0xB4, 0x04}, true, "layer II 224 kbps stereo"},
        {{0xFF, 0xFD, 0xE4, 0xC4}, false, "layer II 384 kbps mono"},
        // MPEG-2 allows every pair: 8 kbps stereo, 128 kbps mono.
        {{0xFF, 0xF5, 0x14, 0x04}, true, "MPEG-2 layer II 8 kbps stereo"},
        {{0xFF, 0xF5, 0xC0, 0xC4}, true, "MPEG-2 layer II 128 kbps mono"},
        {{0xFF, 0xE5, 0xC0, 0xC4}, true, "MPEG-2.5 layer II 128 kbps mono"},
        {{0xFF, 0xFB, 0x14, 0x04}, true, "layer III 32 kbps stereo"},
    };
    for (const Case& c : cases) EXPECT_EQ(is_mpeg_frame_header(c.bytes.data()), c.header) << c.what;
}

// Bytes in a memory stream; find_first_frame reads them like a file.
struct MemoryStream {
    // The stream reads straight from this buffer and keeps no copy, so the vector must not be
    // resized or moved while the file is open.
    Bytes bytes;
    FILE* file = nullptr;
    explicit MemoryStream(Bytes b) : bytes(std::move(b)) { file = fmemopen(bytes.data(), bytes.size(), "rb"); }
    // The body of a destructor runs before the members are destroyed, so the file is closed while
    // its buffer still exists.
    ~MemoryStream() { std::fclose(file); }
};

const Bytes REAL_HEADER = {0xFF, 0xFB, 0x90, 0x64};

// Takes any number of parts, and an empty one adds nothing.
Bytes concat(std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The size is spread over four bytes of seven bits each, so none of them has its top bit set: 5000
// = 39 * 128 + 8 becomes 0, 0, 39, 8. It does not include the ten bytes of this header. Sizes need
// to stay below 2^28.
Bytes id3v2_header(int version, uint8_t flags, size_t size) {
    return {'I', 'D', '3', static_cast<uint8_t>(version), 0, flags, static_cast<uint8_t>(size >> 21 & 0x7F),
            static_cast<uint8_t>(size >> 14 & 0x7F), static_cast<uint8_t>(size >> 7 & 0x7F),
            static_cast<uint8_t>(size & 0x7F)};
}

TEST(FirstFrame, IsFoundBehindLeadingBlocksAndTags) {
    const Bytes after = {0x11, 0x22};
    struct Case {
        const char* what;
        Bytes stream;
        long header_at;  // -1: no frame is found
    };
    Bytes album_id(1024, 0xFF);  // the block's own bytes are never searched
    const uint8_t album_id_start[] = {'A', 'i', 'D', 1, 0x00, 0x04};
    std::copy(std::begin(album_id_start), std::end(album_id_start), album_id.begin());
    Bytes false_frames_in_tag = test::id3v2_tag_with_false_frames(30000, true);
    // The expected offsets add up from the parts. Two tags give 10 + 20 + 10 + 5 = 45. The version
    // 2.3 tag with flag 0x10 gives 10 + 6 = 16; a reader that took the flag for a footer would
    // skip ten bytes more and miss the header.
    const Case cases[] = {
        {"at the start", concat({REAL_HEADER, after}), 0},
        {"behind garbage", concat({{0x00, 0x12, 0xFF, 0x56}, REAL_HEADER, after}), 4},
        {"behind an Album ID block", concat({album_id, REAL_HEADER, after}), 1024},
        {"behind a tag with false frames and a footer",
         concat({false_frames_in_tag, REAL_HEADER, after}), static_cast<long>(false_frames_in_tag.size())},
        {"behind two version 2.3 tags",
         concat({id3v2_header(3, 0, 20), Bytes(20, 0xFF), id3v2_header(3, 0, 5), Bytes(5, 0xFF), REAL_HEADER, after}),
         45},
        {"a footer flag counts in version 2.4 only",
         concat({id3v2_header(3, 0x10, 6), Bytes(6, 0), REAL_HEADER, after}), 16},
        {"behind a tag start with a damaged size: searched byte by byte",
         concat({{'I', 'D', '3', 4, 0, 0, 0x80, 0, 0, 0}, REAL_HEADER, after}), 10},
        {"a damaged tag start whose bytes hold the header",
         concat({{'I', 'D', '3', 0xFF, 0xFF, 0xFB, 0x90, 0x64}, after}), 4},
        {"a tag larger than the stream", concat({id3v2_header(4, 0, 5000), REAL_HEADER}), -1},
        {"garbage only", Bytes(5000, 0xFF), -1},
        {"nothing", {}, -1},
        {"three bytes", {0xFF, 0xFB, 0x90}, -1},
    };
    for (const Case& c : cases) {
        // Each case gets a new stream, since the search moves the file position.
        MemoryStream s(c.stream);
        FirstFrameStart start;
        bool found = find_first_frame(s.file, start);
        EXPECT_EQ(found, c.header_at >= 0) << c.what;
        // With -1 there is no position in the stream to compare from, and without a find `start`
        // holds nothing to check.
        if (!found || c.header_at < 0) continue;
        // The header and everything behind it come out once, in order.
        Bytes rest(start.bytes.begin(), start.bytes.begin() + static_cast<long>(start.count));
        // The search has read some bytes ahead and hands them over in `start`; the file goes on
        // behind them. `ch` is an int so that the byte 0xFF stays distinct from EOF.
        for (int ch; (ch = std::fgetc(s.file)) != EOF;) rest.push_back(static_cast<uint8_t>(ch));
        EXPECT_EQ(rest, Bytes(c.stream.begin() + c.header_at, c.stream.end())) << c.what;
    }
}

// The first bytes of a VBR header frame as this encoder writes them, with
// the header at `at` and the tag's delay and padding.
std::array<uint8_t, VBR_HEADER_PROBE_BYTES> header_frame(std::array<uint8_t, 4> frame_header, int at,
                                                        const char* id, uint32_t flags, int delay,
                                                        int padding) {
    // Zero-filled, so bytes that are not written below cannot look like an identifier or a delay.
    std::array<uint8_t, VBR_HEADER_PROBE_BYTES> f{};
    for (int i = 0; i < 4; ++i) f[i] = frame_header[i];
    // Writes the high byte first and moves p on, so each field starts where the one before ended.
    auto put32 = [&](int& p, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[p++] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    int p = at;
    for (int i = 0; i < 4; ++i) f[p++] = static_cast<uint8_t>(id[i]);
    put32(p, flags);
    // A field without its flag takes no room, and those behind it move forward. With all four
    // flags and the identifier at 36, the fields end at 36 + 8 + 4 + 4 + 100 + 4 = 156.
    if (flags & 1) put32(p, 4000);
    if (flags & 2) put32(p, 123456);
    if (flags & 4)
        for (int i = 0; i < 100; ++i) f[p++] = static_cast<uint8_t>(i * 2);
    if (flags & 8) put32(p, 57);
    // Delay and padding are 12 bits each, packed into three bytes that start 21 bytes behind the
    // last field. 576 is 0x240 and 1727 is 0x6BF, which gives 0x24, 0x06, 0xBF. Larger values than
    // 4095 do not fit.
    f[p + 21] = static_cast<uint8_t>(delay >> 4);
    f[p + 22] = static_cast<uint8_t>((delay & 15) << 4 | padding >> 8);
    f[p + 23] = static_cast<uint8_t>(padding & 255);
    return f;
}

TEST(VbrHeaderReading, GivesFramesDelayAndPadding) {
    VbrHeaderInfo info;
    // Flags 15 announce all four optional fields, so every value that header_frame can write is
    // checked here.
    ASSERT_EQ(read_vbr_header(info, header_frame({0xFF, 0xFB, 0x90, 0x64}, 36, "Xing", 15, 576, 1727)), 1);
    EXPECT_EQ(info.flags, 15);
    EXPECT_EQ(info.frames, 4000);
    EXPECT_EQ(info.bytes, 123456);
    EXPECT_EQ(info.toc[99], 198);
    EXPECT_EQ(info.vbr_scale, 57);
    EXPECT_EQ(info.enc_delay, 576);
    EXPECT_EQ(info.enc_padding, 1727);
}

TEST(VbrHeaderReading, StandsAfterTheSideInformationOfTheFrame) {
    struct Case {
        std::array<uint8_t, 4> frame_header;
        // The four bytes of frame header plus the side information: 4 + 32 = 36, 4 + 17 = 21 and 4
        // + 9 = 13. Version and channel mode together decide which one applies.
        int at;
        const char* what;
    };
    for (const Case& c : {Case{{0xFF, 0xFB, 0x90, 0x64}, 36, "MPEG-1 stereo"},
                          Case{{0xFF, 0xFB, 0x90, 0xC4}, 21, "MPEG-1 mono"},
                          Case{{0xFF, 0xF3, 0x80, 0x44}, 21, "MPEG-2 stereo"},
                          Case{{0xFF, 0xE3, 0x80, 0xC4}, 13, "MPEG-2.5 mono"}}) {
        VbrHeaderInfo info;
        EXPECT_EQ(read_vbr_header(info, header_frame(c.frame_header, c.at, "Info", 15, 100, 200)), 1) << c.what;
        EXPECT_EQ(info.enc_delay, 100) << c.what;
        EXPECT_EQ(info.enc_padding, 200) << c.what;
        // Anywhere else it is not found.
        int elsewhere = c.at == 36 ? 21 : 36;
        EXPECT_EQ(read_vbr_header(info, header_frame(c.frame_header, elsewhere, "Info", 15, 100, 200)), 0) << c.what;
    }
}

TEST(VbrHeaderReading, ReadsOnlyTheFieldsItsFlagsAnnounce) {
    VbrHeaderInfo info;
    // No frame count: the tag follows the byte count, seek table and quality.
    ASSERT_EQ(read_vbr_header(info, header_frame({0xFF, 0xFB, 0x90, 0x64}, 36, "Xing", 14, 576, 1000)), 1);
    EXPECT_EQ(info.frames, 0);
    EXPECT_EQ(info.bytes, 123456);
    EXPECT_EQ(info.enc_delay, 576);
    EXPECT_EQ(info.enc_padding, 1000);
    // The same `info` is used again on purpose: the byte count of 123456 from the first read must
    // be back at 0, so nothing old shows through.
    ASSERT_EQ(read_vbr_header(info, header_frame({0xFF, 0xFB, 0x90, 0x64}, 36, "Xing", 1, 0, 0)), 1);
    EXPECT_EQ(info.frames, 4000);
    EXPECT_EQ(info.bytes, 0);
    // -1 means that no quality was given, as 0 could be a real value.
    EXPECT_EQ(info.vbr_scale, -1);
}

// The limit is inclusive: 3000 is kept, 3001 and 4095 become -1. Each value is judged by itself,
// and a bad one neither spoils the other nor makes the read fail.
TEST(VbrHeaderReading, DoesNotBelieveDelaysAbove3000) {
    VbrHeaderInfo info;
    ASSERT_EQ(read_vbr_header(info, header_frame({0xFF, 0xFB, 0x90, 0x64}, 36, "Xing", 15, 0xFFF, 3000)), 1);
    EXPECT_EQ(info.enc_delay, -1);
    EXPECT_EQ(info.enc_padding, 3000);
    ASSERT_EQ(read_vbr_header(info, header_frame({0xFF, 0xFB, 0x90, 0x64}, 36, "Xing", 15, 3000, 3001)), 1);
    EXPECT_EQ(info.enc_delay, 3000);
    EXPECT_EQ(info.enc_padding, -1);
}

TEST(VbrHeaderReading, IdentifierIsComparedLetterByLetter) {
    VbrHeaderInfo info;
    // Each letter may come from "Xing" or from "Info", so the mixture "Xnfo" passes. "Xinf" fails
    // at its last letter, which would have to be g or o.
    EXPECT_EQ(read_vbr_header(info, header_frame({0xFF, 0xFB, 0x90, 0x64}, 36, "Xnfo", 15, 1, 1)), 1);
    EXPECT_EQ(read_vbr_header(info, header_frame({0xFF, 0xFB, 0x90, 0x64}, 36, "Xinf", 15, 1, 1)), 0);
    EXPECT_EQ(read_vbr_header(info, header_frame({0xFF, 0xFB, 0x90, 0x64}, 36, "LAME", 15, 1, 1)), 0);
    // The first call read flags 15, so the 0 shows that a failed read does not leave the values of
    // an earlier one.
    EXPECT_EQ(info.flags, 0);
}

TEST(WaveHeader, DescribesSixteenBitPcm) {
    const auto h = wave_header(1000, 44100, 2, 16);
    // All numbers have the low byte first. The RIFF length is 1000 + 36 = 1036, or 0x040C; the
    // bytes per second are 44100 * 2 * 2 = 176400, or 0x02B110; a sample frame takes 4 bytes.
    const Bytes expected = {'R', 'I', 'F', 'F', 0x0C, 0x04, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                            16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0,
                            4, 0, 16, 0, 'd', 'a', 't', 'a', 0xE8, 0x03, 0, 0};
    EXPECT_EQ(Bytes(h.begin(), h.end()), expected);
    // The provisional header's RIFF length wraps.
    const auto provisional = wave_header(WAVE_PROVISIONAL_DATA_BYTES, 8000, 1, 16);
    // These bytes read 0x80000023, which is 36 more than 0x7FFFFFFF.
    EXPECT_EQ(Bytes(provisional.begin() + 4, provisional.begin() + 8), Bytes({0x23, 0, 0, 0x80}));
    // One channel of 16 bits at 8000 Hz gives 16000 bytes per second, or 0x3E80, and 2 bytes for
    // each sample frame.
    EXPECT_EQ(Bytes(provisional.begin() + 28, provisional.begin() + 36), Bytes({0x80, 0x3E, 0, 0, 2, 0, 16, 0}));
}

TEST(DecodeProgress, ShowsTheStereoCodingOfThisFrameAndTheOneBefore) {
    struct Case {
        // Mode 1 is joint stereo, and only there does mode_ext count: bit 2 is mid/side coding and
        // bit 1 is intensity coding.
        int mode, mode_ext, previous;
        const char* coding;
        int remembered;
    };
    const Case cases[] = {
        {1, 2, 2, "   MS    ", 2}, {1, 2, 0, "  LMSR   ", 2}, {1, 0, 0, "  L  R   ", 0},
        {1, 3, 1, "  LMSR  I", 3}, {1, 1, 0, "  L  R  i", 1}, {1, 0, 3, "  LMSR  i", 0},
        {0, 2, 2, "         ", 0}, {3, 0, 0, "         ", 0},
    };
    for (const Case& c : cases) {
        MpegInputInfo info;
        info.frame_number = 5;
        info.total_frames = 100;
        info.frame_bitrate_kbps = 128;
        info.mode = c.mode;
        info.mode_ext = c.mode_ext;
        // Starts at a value that no case expects, so a result that is never stored fails the
        // check.
        int remembered = -1;
        std::string text = written([&](FILE* s) { remembered = write_decode_progress(s, info, c.previous); });
        // The eight blanks wipe what a longer line left behind, and the eight backspaces put the
        // cursor back to the end of the text.
        EXPECT_EQ(text, std::string("\rFrame#     5/100    128 kbps") + c.coding + "        \b\b\b\b\b\b\b\b")
            << c.mode << " " << c.mode_ext << " " << c.previous;
        // The returned value is what the caller passes as `previous` for the next frame.
        EXPECT_EQ(remembered, c.remembered);
    }
}

}  // namespace
}  // namespace korb
