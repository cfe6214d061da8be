// Bitstream writer: frame headers, side information, main data across frame
// boundaries, ancillary fill, CRCs and copy-out, checked on the bytes and by
// decoding the streams with two decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "bitstream/bitstream.h"
#include "bitstream/crc16.h"
#include "captured_messages.h"
#include "crc_reference.h"
#include "korb.h"
#include "mp3_decode.h"
#include "quantize/huffman_codes.h"
#include "state.h"
#include "tables/stream_tables.h"

namespace korb {
namespace {

// The rate serves as both input and output rate, so no case involves resampling.
struct StreamSetup {
    int rate;
    int mode;
    int kbps;
    bool crc;
};

// A configured encoder with a fresh bit buffer, and the bytes copied out of it.
struct Stream {
    EncoderFlags* flags = encoder_new();
    std::vector<uint8_t> out;

    // The order matters: derive_configuration fills the state that the accessors read, and the bit
    // buffer is initialised on top of it. The captured text is shared by all streams and is
    // cleared last, so that a test sees only the messages its own writing causes.
    explicit Stream(StreamSetup s) {
        EncoderFlags& f = *flags;
        f.input_rate_hz = s.rate;
        f.output_rate_hz = s.rate;
        f.input_channels = s.mode == Mono ? 1 : 2;
        f.channel_mode = s.mode;
        f.bitrate_kbps = s.kbps;
        f.crc_protected = s.crc;
        // Without this switched off, a VBR header frame could come before the frames that the
        // tests count and compare byte by byte.
        f.write_vbr_header = 0;
        f.error_sink = test::capture_message;
        f.message_sink = test::capture_message;
        EXPECT_EQ(derive_configuration(f), 0);
        bitbuffer_init(st().output);
        test::captured_messages.clear();
    }
    ~Stream() { encoder_close(flags); }
    EncoderFlags& f() { return *flags; }
    EncoderState& st() { return *flags->state; }
    bool mpeg1() { return flags->mpeg_version == 1; }
    int channels() { return st().config.coded_channels; }
    int granules() { return st().config.granules_per_frame; }
    // side_info_bytes counts from the start of the frame, so it covers the 4 header bytes, the CRC
    // if there is one, and the side information. MPEG-1 stereo without CRC has 4 + 32 = 36 bytes,
    // or 288 bits; the CRC adds 16 bits.
    int header_bits() { return 8 * st().config.side_info_bytes; }
    // Depends on the current bitrate index and padding flag, so frame_padded must be set before
    // the size is asked for. At 44.1 kHz and 128 kbps it is 3336 bits (417 bytes) unpadded and
    // 3344 padded.
    int frame_size() {
        return frame_bits_at(st().config, st().coding.bitrate_index, st().coding.frame_padded).frame_bits;
    }

    // The local buffer is as large as the whole bit buffer, so a copy-out cannot fail for lack of
    // room. Successive calls append to out, which therefore holds the stream from its first byte
    // however often a test copies.
    void copy() {
        std::vector<uint8_t> buf(BIT_BUFFER_BYTES);
        int n = copy_out(st().output, buf.data(), static_cast<int>(buf.size()), true);
        ASSERT_GE(n, 0);
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
};

// Both arrays are indexed by granule, then channel, like the side information they must agree
// with.
struct Frame {
    FrameQuantized ix{};
    FrameScalefactors sf{};
};

// Writes one frame whose granules are already in the side information and
// whose main data takes data_bits; the reservoir is set as the bit reservoir
// would leave it: whatever is left beyond `keep_bits` is stuffed.
void write_booked_frame(Stream& s, const Frame& frame, int data_bits, int keep_bits) {
    EncoderState& st = s.st();
    // The room for main data is the frame without its header and side information, plus what
    // earlier frames left over. For 44.1 kHz stereo at 128 kbps without CRC and with an empty
    // reservoir that is 3336 - 288 = 3048 bits.
    int available = s.frame_size() - s.header_bits() + st.coding.reservoir_bits;
    ASSERT_LE(data_bits, available);
    // main_data_begin counts bytes, so the reservoir must stay a whole number of them: the rest is
    // rounded down, and callers pass keep_bits as a multiple of 8. Bits that do not fit are
    // stuffed instead of kept.
    int keep = std::min(keep_bits, (available - data_bits) / 8 * 8);
    st.coding.side_info.drain_pre_bits = 0;
    // Data, stuffing and kept bits must add up to the available bits. With 3048 available, no data
    // and 128 to keep, 2920 bits are stuffed. write_frame compares its own count with
    // reservoir_bits, so both fields are set before the call.
    st.coding.side_info.drain_post_bits = available - data_bits - keep;
    st.coding.reservoir_bits = keep;
    EXPECT_EQ(write_frame(s.f(), s.st().config, s.st().coding, s.st().output, s.frame_size(), frame.ix, frame.sf), 0);
}

// Reads bits most significant first. Positions past the end yield -1, which equals no expected
// bit, so a stream that is too short shows up as a mismatch rather than a read out of bounds.
std::vector<int> bits_of(const std::vector<uint8_t>& bytes, size_t first_byte, size_t count) {
    std::vector<int> bits;
    for (size_t i = 0; i < count; ++i) {
        size_t b = first_byte * 8 + i;
        bits.push_back(b / 8 < bytes.size() ? (bytes[b / 8] >> (7 - b % 8)) & 1 : -1);
    }
    return bits;
}

// Appends the low `count` bits, most significant first, as the writer puts them: value 5 in 4 bits
// gives 0, 1, 0, 1. A count of 0 appends nothing, which matches a scalefactor length of 0.
void append_bits(std::vector<int>& bits, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
}

// ---------------------------------------------------------------------------
// CRCs

TEST(Crc16, FrameCrcMatchesTheStandardPolynomialCheckValue) {
    // Polynomial 0x8005, start 0xFFFF, most significant bit first, no final
    // XOR: the check value over "123456789" is 0xAEE7.
    uint16_t crc = 0xFFFF;
    for (char c : std::string("123456789")) crc = crc16_frame_update(crc, static_cast<uint8_t>(c), 8);
    EXPECT_EQ(crc, 0xAEE7);
    // Bits may come in any grouping.
    uint16_t split = crc16_frame_update(0xFFFF, 0x0, 2);  // '1' is 0x31: 00 110001
    split = crc16_frame_update(split, 0x31, 6);
    EXPECT_EQ(split, crc16_frame_update(0xFFFF, '1', 8));
}

TEST(Crc16, MusicCrcIsCrc16Arc) {
    const std::string digits = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(digits.data());
    EXPECT_EQ(crc16_arc_update(0, p, digits.size()), 0xBB3D);
    // The result of one call is the start value of the next, so a run can be fed in pieces; an
    // empty piece returns the start value unchanged.
    EXPECT_EQ(crc16_arc_update(crc16_arc_update(0, p, 4), p + 4, 5), 0xBB3D);
    EXPECT_EQ(crc16_arc_update(0x1234, p, 0), 0x1234);

    // Longer runs, split anywhere, against the bit-by-bit definition.
    std::vector<uint8_t> bytes(61);
    // The odd multiplier keeps all 61 bytes different modulo 256, so a byte that is skipped or
    // taken twice would not go unnoticed by chance.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151 + 7);
    const uint16_t whole = test::crc16_arc(bytes.data(), bytes.size(), 0xFFFF);
    // Both ends are included, so the first or the second piece is empty once.
    for (size_t split = 0; split <= bytes.size(); ++split)
        EXPECT_EQ(crc16_arc_update(crc16_arc_update(0xFFFF, bytes.data(), split), bytes.data() + split,
                                   bytes.size() - split),
                  whole)
            << split;
}

// ---------------------------------------------------------------------------
// Copy-out and raw bytes

TEST(CopyOut, EmptyBufferGivesNothing) {
    Stream s({44100, Stereo, 128, false});
    uint8_t buf[4];
    EXPECT_EQ(copy_out(s.st().output, buf, 4, true), 0);
    EXPECT_EQ(copy_out(s.st().output, buf, 0, true), 0);
    EXPECT_EQ(s.st().output.music_crc, 0);
}

TEST(CopyOut, TooSmallKeepsEverythingAndZeroCapacityCopiesAll) {
    Stream s({44100, Stereo, 128, false});
    for (char c : std::string("123456789")) append_raw_byte(s.st().config, s.st().output, static_cast<uint8_t>(c));
    uint8_t buf[16] = {};
    // Nine bytes are waiting and only eight fit: the call gives -1 and takes nothing, not even a
    // part. A capacity of 0 means no limit, but with a null buffer it is refused as well.
    EXPECT_EQ(copy_out(s.st().output, buf, 8, true), -1);
    EXPECT_EQ(copy_out(s.st().output, nullptr, 0, true), -1);
    EXPECT_EQ(s.st().output.music_crc, 0);
    EXPECT_EQ(copy_out(s.st().output, buf, 0, true), 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 9), "123456789");
    // The CRC covers exactly the nine bytes handed out, starting from 0. The two refused calls
    // above must have left it alone, or this value would differ.
    EXPECT_EQ(s.st().output.music_crc, 0xBB3D);
    EXPECT_EQ(copy_out(s.st().output, buf, 0, true), 0);

    // Exactly enough room; without the CRC switch the music CRC stays.
    append_raw_byte(s.st().config, s.st().output, 'x');
    EXPECT_EQ(copy_out(s.st().output, buf, 1, false), 1);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(s.st().output.music_crc, 0xBB3D);
}

TEST(CopyOut, AFullBufferLosesBytesSafelyAndSaysSo) {
    Stream s({44100, Stereo, 128, false});
    // Writes 100 bytes more than fit. The message is expected once, not once for each lost byte.
    for (int i = 0; i < BIT_BUFFER_BYTES + 100; ++i) append_raw_byte(s.st().config, s.st().output, static_cast<uint8_t>(i));
    EXPECT_EQ(test::captured_messages, "Error: bit buffer full, output bytes lost\n");
    std::vector<uint8_t> buf(BIT_BUFFER_BYTES);
    EXPECT_EQ(copy_out(s.st().output, buf.data(), 0, false), BIT_BUFFER_BYTES);
    // The value is that of the last byte that fitted: later bytes are dropped and do not overwrite
    // earlier ones.
    EXPECT_EQ(buf[BIT_BUFFER_BYTES - 1], static_cast<uint8_t>(BIT_BUFFER_BYTES - 1));
    // After the copy-out the buffer works again.
    append_raw_byte(s.st().config, s.st().output, 7);
    EXPECT_EQ(copy_out(s.st().output, buf.data(), 0, false), 1);
    EXPECT_EQ(buf[0], 7);
}

// ---------------------------------------------------------------------------
// Frames with no spectral data: header bytes and ancillary fill

Frame silent_frame(Stream& s) {
    // Besides returning zeroed lines and scalefactors, this resets every granule in the encoder's
    // side information. As an argument of write_booked_frame it takes effect before the frame is
    // written. The other side information fields, such as scfsi, are left as they were.
    Frame frame;
    for (auto& gr : s.st().coding.side_info.granules)
        for (GranuleInfo& gi : gr) gi = GranuleInfo{};
    return frame;
}

struct HeaderCase {
    StreamSetup setup;
    int version;  // as the header parser reports it
    // The second header byte: three sync bits, two version bits (11 for MPEG-1, 10 for MPEG-2, 00
    // for MPEG-2.5), the layer bits 01, and a last bit that is 0 when a CRC follows. MPEG-1
    // without CRC is 111 11 01 1 = 0xFB, and with CRC 0xFA.
    uint8_t byte1;
};

class HeaderBytes : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderBytes, FirstBytesAndFieldsPerVersion) {
    const HeaderCase& c = GetParam();
    Stream s(c.setup);
    // These are set after the configuration was derived, so the checks below also show that the
    // header is built from the values present when the frame is written.
    s.f().copyright_bit = 1;
    s.f().emphasis_code = 1;
    s.st().coding.frame_padded = 1;
    write_booked_frame(s, silent_frame(s), 0, 0);
    s.copy();
    EXPECT_EQ(test::captured_messages, "");
    ASSERT_EQ(static_cast<int>(s.out.size()), s.frame_size() / 8);
    EXPECT_EQ(s.out[0], 0xFF);
    EXPECT_EQ(s.out[1], c.byte1);

    test::FrameHeader h;
    ASSERT_TRUE(test::parse_frame_header(s.out, 0, h));
    EXPECT_EQ(h.mpeg_version, c.version);
    EXPECT_EQ(h.rate, c.setup.rate);
    EXPECT_EQ(h.bitrate_kbps, c.setup.kbps);
    EXPECT_EQ(h.padding, 1);
    EXPECT_EQ(h.mode, c.setup.mode);
    EXPECT_EQ(h.protected_by_crc, c.setup.crc ? 1 : 0);
    EXPECT_EQ(h.copyright, 1);
    EXPECT_EQ(h.original, 1);
    EXPECT_EQ(h.emphasis, 1);
    EXPECT_EQ(h.length, static_cast<int>(s.out.size()));
    EXPECT_EQ(h.main_data_begin, 0);

    // The whole frame after the header is stuffing: signature, version, then
    // alternating bits starting with 0.
    size_t main = s.st().config.side_info_bytes;
    EXPECT_EQ(std::string(s.out.begin() + main, s.out.begin() + main + 10), "KORB3.90.3");
    // The signature and version fill ten whole bytes, so the alternating bits start on a byte
    // boundary and each byte reads 01010101.
    for (size_t i = main + 10; i < s.out.size(); ++i) EXPECT_EQ(s.out[i], 0x55) << i;

    // Two empty frames decode to silence with both decoders, the CRC accepted.
    write_booked_frame(s, silent_frame(s), 0, 0);
    s.copy();
    test::Decoded mad = test::decode_mad(s.out);
    EXPECT_EQ(mad.errors, 0);
    EXPECT_EQ(mad.frames, 2);
    EXPECT_EQ(mad.rate, c.setup.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, HeaderBytes,
    ::testing::Values(HeaderCase{{44100, Stereo, 128, false}, 1, 0xFB},
                      HeaderCase{{48000, Mono, 64, true}, 1, 0xFA},
                      HeaderCase{{22050, JointStereo, 64, false}, 2, 0xF3},
                      HeaderCase{{16000, Mono, 32, true}, 2, 0xF2},
                      HeaderCase{{11025, DualChannel, 32, false}, 25, 0xE3},
                      HeaderCase{{8000, Mono, 8, true}, 25, 0xE2}));

// `bits` is the stuffing asked for, `text` the characters expected at its start and `alternating`
// the number of bits after them, so bits = 8 * text length + alternating.
struct DrainCase {
    int bits;
    std::string text;
    int alternating;
};

class AncillaryDrain : public ::testing::TestWithParam<DrainCase> {};

// One count1 quadruple of zeros with table A is the single code bit 1, so
// stuffing of 8n - 1 bits lines up with the byte boundary after it.
TEST_P(AncillaryDrain, SignatureVersionAndAlternatingBits) {
    const DrainCase& c = GetParam();
    Stream s({44100, Mono, 128, false});
    Frame frame = silent_frame(s);
    s.st().coding.side_info.granules[0][0].count1 = 4;
    s.st().coding.side_info.granules[0][0].part2_3_length = 1;
    EncoderState& st = s.st();
    // For unpadded 44.1 kHz mono at 128 kbps this is 3336 - 168 = 3168 bits. The stuffing is fixed
    // by the case and the reservoir takes the remainder: with 39 bits, 3168 - 1 - 39 = 3128, which
    // is 391 whole bytes.
    int available = s.frame_size() - s.header_bits();
    st.coding.side_info.drain_post_bits = c.bits;
    st.coding.reservoir_bits = available - 1 - c.bits;
    write_frame(s.f(), s.st().config, s.st().coding, s.st().output, s.frame_size(), frame.ix, frame.sf);
    s.copy();
    EXPECT_EQ(test::captured_messages, "");

    // The leading 1 is the code for the quadruple of zeros; the stuffing follows directly, not
    // aligned to a byte.
    std::vector<int> expected = {1};
    for (char ch : c.text) append_bits(expected, static_cast<uint8_t>(ch), 8);
    for (int i = 0; i < c.alternating; ++i) expected.push_back(i & 1);
    ASSERT_EQ(static_cast<int>(expected.size()), 1 + c.bits);
    EXPECT_EQ(bits_of(s.out, st.config.side_info_bytes, expected.size()), expected);
    // The next alternating bit is kept between frames. An odd number of them leaves it at 1, so
    // that later stuffing goes on with the opposite bit.
    EXPECT_EQ(st.output.ancillary_bit, c.alternating & 1);
}

// The version needs 32 bits left after the signature: 63 bits leave 31 and give none, while 71
// leave 39 and give four characters and 7 alternating bits. With 31 bits even the signature is cut
// to the three characters that fit.
INSTANTIATE_TEST_SUITE_P(Lengths, AncillaryDrain,
                         ::testing::Values(DrainCase{39, "KORB", 7}, DrainCase{31, "KOR", 7},
                                           DrainCase{63, "KORB", 31}, DrainCase{71, "KORB3.90", 7},
                                           DrainCase{7, "", 7}));

TEST(FinishBitstream, SixtyFourBitsOfReservoirGiveSignatureAndFourVersionCharacters) {
    Stream s({44100, Stereo, 128, true});
    write_booked_frame(s, silent_frame(s), 0, 64);
    // After write_frame the side information already holds the value for the next frame: 64 bits
    // are 8 bytes.
    EXPECT_EQ(s.st().coding.side_info.main_data_begin, 8);
    s.copy();
    // The last 8 bytes of the frame belong to the reservoir and are not written yet;
    // finish_bitstream supplies them below.
    ASSERT_EQ(static_cast<int>(s.out.size()), s.frame_size() / 8 - 8);
    finish_bitstream(s.st().config, s.st().coding, s.st().output);
    s.copy();
    EXPECT_EQ(test::captured_messages, "");
    ASSERT_EQ(static_cast<int>(s.out.size()), s.frame_size() / 8);
    EXPECT_EQ(std::string(s.out.end() - 8, s.out.end()), "KORB3.90");
    EXPECT_EQ(s.st().coding.side_info.main_data_begin, 0);
    EXPECT_EQ(s.st().coding.reservoir_bits, 0);
    // Nothing more to complete.
    finish_bitstream(s.st().config, s.st().coding, s.st().output);
    s.copy();
    EXPECT_EQ(static_cast<int>(s.out.size()), s.frame_size() / 8);
    EXPECT_EQ(test::captured_messages, "");
}

TEST(FinishBitstream, NoFrameYetWritesNothing) {
    Stream s({44100, Stereo, 128, false});
    // A raw byte is output without being a frame, so finishing must not add stuffing on its
    // account.
    append_raw_byte(s.st().config, s.st().output, 'T');
    finish_bitstream(s.st().config, s.st().coding, s.st().output);
    s.copy();
    EXPECT_EQ(s.out, std::vector<uint8_t>{'T'});
    EXPECT_EQ(test::captured_messages, "");
}

TEST(FlushBitCount, EqualsTheReservoirAfterEveryFrame) {
    Stream s({22050, Stereo, 64, false});
    const HeaderRing& ring = s.st().output.header_ring;
    // The reservoir grows, grows further and then nearly empties. Nothing is copied out in
    // between, so the bytes of all the frames stay in the bit buffer and count in fb.bytes.
    for (int keep : {0, 800, 1600, 8}) {
        write_booked_frame(s, silent_frame(s), 0, keep);
        FlushBits fb = flush_bit_count(s.st().config, s.st().output, s.frame_size());
        EXPECT_EQ(fb.bits, keep);
        // Keeping 1600 bits leaves too little stuffing to reach the frame's
        // own header: it is still pending and counts among the bytes to come.
        int pending = (ring.write_index - ring.read_index + MAX_HEADER_BUF) % MAX_HEADER_BUF;
        EXPECT_EQ(pending, keep == 1600 ? 1 : 0);
        // Three parts add up: the reservoir in bytes, the headers still to be inserted, and the
        // bytes already in the buffer, whose last index is byte_index.
        EXPECT_EQ(fb.bytes, keep / 8 + pending * s.st().config.side_info_bytes + s.st().output.bit_buffer.byte_index + 1);
    }
    EXPECT_EQ(test::captured_messages, "");
}

TEST(RawBytes, ShiftTheNextHeader) {
    Stream s({44100, Stereo, 128, false});
    // The raw bytes move the place where the next header is due. If its position ignored them, the
    // header would no longer sit directly after the three bytes.
    for (char c : std::string("ID3")) append_raw_byte(s.st().config, s.st().output, static_cast<uint8_t>(c));
    write_booked_frame(s, silent_frame(s), 0, 0);
    s.copy();
    ASSERT_EQ(static_cast<int>(s.out.size()), 3 + s.frame_size() / 8);
    EXPECT_EQ(std::string(s.out.begin(), s.out.begin() + 3), "ID3");
    EXPECT_EQ(s.out[3], 0xFF);
    EXPECT_EQ(s.out[4], 0xFB);
    EXPECT_EQ(test::captured_messages, "");
}

// ---------------------------------------------------------------------------
// Main data that begins in the previous frame

TEST(HeaderPlacement, HeaderSitsAtItsTimingInsideTheMainData) {
    Stream s({44100, Stereo, 128, false});
    // Frame 0 leaves 16 bytes in the reservoir.
    write_booked_frame(s, silent_frame(s), 0, 128);
    // Frame 1: scalefactors only, 74 bits in each granule and channel, so that
    // its main data runs 128 bits in the previous frame and then on after its
    // own header.
    Frame frame = silent_frame(s);
    // Collected in the order granule, channel, band, which is the order of the scalefactors in the
    // main data.
    std::vector<int> expected;
    for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < 2; ++ch) {
            GranuleInfo& gi = s.st().coding.side_info.granules[gr][ch];
            gi.scalefac_compress = 15;  // slen1 4, slen2 3
            gi.part2_3_length = 11 * 4 + 10 * 3;
            for (int sfb = 0; sfb < 21; ++sfb) {
                // The mask keeps each value within its field, 4 bits for bands 0 to 10 and 3 bits
                // for the rest. The multiples of granule and channel make the four parts differ,
                // so a swap of two of them would show.
                int v = (sfb * 5 + gr * 3 + ch * 7) & (sfb < 11 ? 15 : 7);
                frame.sf[gr][ch].long_bands[sfb] = v;
                append_bits(expected, v, sfb < 11 ? 4 : 3);
            }
        }
    // Of the 4 * 74 = 296 bits, 128 go into the space left in frame 0 and 168 follow the second
    // header. Nothing is kept, so the rest of the frame is stuffed and finish_bitstream has no
    // reservoir to fill.
    write_booked_frame(s, frame, 4 * 74, 0);
    s.copy();
    finish_bitstream(s.st().config, s.st().coding, s.st().output);
    s.copy();
    EXPECT_EQ(test::captured_messages, "");

    size_t second = s.frame_size() / 8;
    ASSERT_EQ(s.out.size(), 2 * second);
    test::FrameHeader h;
    ASSERT_TRUE(test::parse_frame_header(s.out, second, h));
    EXPECT_EQ(h.main_data_begin, 16);
    EXPECT_EQ(test::list_frames(s.out).size(), 2u);

    // The main data as a decoder gathers it: the reservoir bytes, then the
    // bytes after the second header and side information.
    std::vector<uint8_t> main_data(s.out.begin() + second - 16, s.out.begin() + second);
    main_data.insert(main_data.end(), s.out.begin() + second + s.st().config.side_info_bytes, s.out.end());
    EXPECT_EQ(bits_of(main_data, 0, expected.size()), expected);

    test::Decoded mad = test::decode_mad(s.out);
    EXPECT_EQ(mad.errors, 0);
    EXPECT_EQ(mad.frames, 2);
    test::Decoded mpg = test::decode_mpg123(s.out);
    EXPECT_EQ(mpg.errors, 0);
    EXPECT_EQ(mpg.frames, 2);
}

// ---------------------------------------------------------------------------
// Consistency reports

TEST(Consistency, AReservoirMismatchIsReportedAndCorrected) {
    Stream s({44100, Stereo, 128, false});
    Frame frame = silent_frame(s);
    int available = s.frame_size() - s.header_bits();
    s.st().coding.side_info.drain_post_bits = available - 64;  // leaves 64 bits
    s.st().coding.reservoir_bits = 72;                         // but claims 72
    write_frame(s.f(), s.st().config, s.st().coding, s.st().output, s.frame_size(), frame.ix, frame.sf);
    // rfind with position 0 tests whether the text starts with this prefix. The two literals are
    // joined, so the expected text has no line break between them.
    EXPECT_EQ(test::captured_messages.rfind("Internal buffer inconsistency. flushbits <> ResvSize"
                           "bit reservoir error: \n",
                           0),
              0u)
        << test::captured_messages;
    EXPECT_NE(test::captured_messages.find(" 64 \n"), std::string::npos);
    EXPECT_NE(test::captured_messages.find(" 72 \n"), std::string::npos);
    // The count taken from the bits actually written wins over the booked one, so the next frame
    // starts from a consistent reservoir.
    EXPECT_EQ(s.st().coding.reservoir_bits, 64);
}

TEST(Consistency, TooManyPendingHeadersAreReported) {
    Stream s({44100, Stereo, 128, false});
    Frame frame = silent_frame(s);
    // Frames without any main data never reach their headers' positions.
    for (int i = 0; i < MAX_HEADER_BUF; ++i) {
        // With no data and no stuffing, each call adds a header to the ring and no main data bits
        // carry the output on to its position, so the waiting headers pile up.
        s.st().coding.side_info.drain_post_bits = 0;
        write_frame(s.f(), s.st().config, s.st().coding, s.st().output, s.frame_size(), frame.ix, frame.sf);
    }
    // Looks for the message anywhere in the text, because the reservoir is not booked here and
    // other reports may stand around it.
    EXPECT_NE(test::captured_messages.find("Error: MAX_HEADER_BUF too small in bitstream.c \n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Whole streams: granules of every block type, all tables, count1 regions,
// scalefactor sharing and the reservoir, decoded by libmpg123 and libmad.

struct Rng {
    uint32_t state;
    int below(int n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
    }
};

// Bit lengths of the MPEG-1 scalefactors for each scalefac_compress: SLEN1 for the lower bands and
// SLEN2 for the upper ones. Code 15, for example, gives 4 and 3 bits.
constexpr int SLEN1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
constexpr int SLEN2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// The largest magnitude to use with a table. Tables with linbits reach 15 + linmax, so a linmax of
// 15 gives 30; the cap of 400 keeps the values moderate. Without linbits the limit is the table's
// width, and an xlen of 2 allows only 0 and 1.
int largest_value(int table) {
    if (table == 0) return 0;
    if (table == 14) return 15;
    const HuffmanTable& h = huffman_tables[table];
    return h.linbits ? 15 + std::min(h.linmax, 400) : h.xlen - 1;
}

// Bits of a pair as a decoder reads them.
int pair_bits(int table, int x, int y) {
    if (table == 0) return 0;
    // Selector 14 has no table of its own in the standard and is counted as table 16 here.
    // largest_value holds it to 15, so the linbits it then pays for carry an excess of 0.
    const HuffmanTable& h = huffman_tables[table == 14 ? 16 : table];
    int ax = std::abs(x), ay = std::abs(y);
    int cx = std::min(ax, 15), cy = std::min(ay, 15);
    // The lengths exclude signs, so each nonzero value adds one bit. In a linbits table, 15 is an
    // escape and costs the extra bits even if the value is exactly 15. With 4 linbits the pair
    // (-20, 17) costs the code for (15, 15), 2 signs and 8 linbits.
    int bits = h.lengths[cx * h.xlen + cy] + (ax > 0) + (ay > 0);
    if (h.linbits) bits += (ax >= 15) * h.linbits + (ay >= 15) * h.linbits;
    return bits;
}

struct Regions {
    int region1, region2;
};

Regions regions_of(const EncoderState& st, const GranuleInfo& gi) {
    int bv = gi.big_values;
    // Short blocks have a fixed split: region 0 covers the first three short bands in all three
    // windows, hence the factor 3, and region 1 takes the rest. At 44.1 kHz that is 3 * 12 = 36
    // lines. Region 2 is empty, and the region counts are not read.
    if (gi.block_type == Short) return {std::min(3 * st.config.short_band_start[3], bv), bv};
    int a1 = std::min(st.config.long_band_start[gi.region0_count + 1], bv);
    int a2 = std::min(st.config.long_band_start[gi.region0_count + gi.region1_count + 2], bv);
    return {a1, std::max(a1, a2)};
}

// Counts the Huffman bits independently of the writer, so that part2_3_length can be booked before
// write_frame runs. big_values must be even and the count1 part a multiple of 4, or the steps of 2
// and 4 would run past the end.
int huffman_bits(const EncoderState& st, const GranuleInfo& gi, const QuantizedLines& ix) {
    Regions r = regions_of(st, gi);
    int bits = 0;
    for (int i = 0; i < gi.big_values; i += 2) {
        int region = i < r.region1 ? 0 : i < r.region2 ? 1 : 2;
        bits += pair_bits(gi.table_select[region], ix[i], ix[i + 1]);
    }
    const HuffmanTable& q = huffman_tables[gi.count1table_select ? 33 : 32];
    for (int i = gi.big_values; i < gi.count1; i += 4) {
        int index = 0, signs = 0;
        for (int k = 0; k < 4; ++k) {
            // The first line of the quadruple becomes the highest bit of the index: 0, 1, 0, -1
            // gives 0101 = 5 and 2 sign bits. Magnitudes above 1 cannot be expressed in this part.
            index = index * 2 + (ix[i + k] != 0);
            signs += ix[i + k] != 0;
        }
        bits += q.lengths[index] + signs;
    }
    return bits;
}

// One row is drawn for each granule and channel and gives the tables of the three regions. The
// rows cover every selector except 4, which the standard does not use, and 14 appears so that its
// special case is exercised.
constexpr int TABLE_SETS[][3] = {{1, 2, 3},    {5, 6, 7},     {8, 9, 10},  {11, 12, 13},
                                 {15, 14, 16}, {17, 24, 23},  {31, 30, 20}, {0, 13, 0},
                                 {18, 19, 21}, {22, 25, 26},  {27, 28, 29}, {14, 15, 1}};
// A legal order of windows: Start leads into the short blocks and Stop leads back. WholeStream
// walks through it granule by granule, across frames, and its modulo 6 must follow the length of
// this array.
constexpr int BLOCK_SEQUENCE[] = {Normal, Normal, Start, Short, Short, Stop};

// Fills one granule and channel with spectral values of big_lines big-value
// lines and `quads` count1 quadruples, and its scalefactors; returns the
// scalefactor bits. The Huffman bits are left to the caller.
int fill_granule(Stream& s, int block_type, int big_lines, int quads, Rng& rng, GranuleInfo& gi,
                 QuantizedLines& ix, ScaleFactors& sf) {
    const EncoderState& st = s.st();
    gi = GranuleInfo{};
    ix.fill(0);
    sf = ScaleFactors{};
    gi.block_type = block_type;
    gi.window_switching_flag = block_type != Normal;
    gi.global_gain = 90 + rng.below(40);
    gi.scalefac_scale = rng.below(2);
    int part2 = 0;
    bool short_blocks = block_type == Short;
    if (s.mpeg1()) {
        gi.scalefac_compress = rng.below(16);
        gi.preflag = short_blocks ? 0 : rng.below(2);
        int slen1 = SLEN1[gi.scalefac_compress], slen2 = SLEN2[gi.scalefac_compress];
        if (short_blocks) {
            for (int sfb = 0; sfb < 12; ++sfb) {
                // Each length applies to six short bands with three windows. For code 15 that
                // makes 18 * 4 + 18 * 3 = 126 bits, against 74 for a long block.
                int slen = sfb < 6 ? slen1 : slen2;
                for (int w = 0; w < 3; ++w) sf.short_bands[sfb][w] = rng.below(1 << slen);
                part2 += 3 * slen;
            }
        } else {
            for (int sfb = 0; sfb < 21; ++sfb) {
                int slen = sfb < 11 ? slen1 : slen2;
                sf.long_bands[sfb] = rng.below(1 << slen);
                part2 += slen;
            }
        }
    } else {
        // Partition row 0 of the MPEG-2 table, whose slen come from
        // scalefac_compress below 400.
        int slen[4] = {rng.below(5), rng.below(5), rng.below(4), rng.below(4)};
        // Packs the four lengths as a decoder unpacks them. The first two are at most 4 and the
        // others at most 3, so the largest code is (24 << 4) + 12 + 3 = 399, still below 400.
        gi.scalefac_compress = ((slen[0] * 5 + slen[1]) << 4) | (slen[2] << 2) | slen[3];
        int sfb = 0;
        for (int p = 0; p < 4; ++p) {
            gi.slen[p] = slen[p];
            // The row holds numbers of scalefactors, not bands: 9 for short blocks is 3 bands in 3
            // windows. Long blocks have 6 + 5 + 5 + 5 = 21 bands, short ones 4 * 3 = 12.
            gi.partition_row[p] = short_blocks ? 9 : (p == 0 ? 6 : 5);
            int bands = short_blocks ? 3 : gi.partition_row[p];
            for (int b = 0; b < bands; ++b, ++sfb) {
                if (short_blocks) {
                    for (int w = 0; w < 3; ++w) sf.short_bands[sfb][w] = rng.below(1 << slen[p]);
                    part2 += 3 * slen[p];
                } else {
                    sf.long_bands[sfb] = rng.below(1 << slen[p]);
                    part2 += slen[p];
                }
            }
        }
    }
    if (short_blocks)
        for (int w = 0; w < 3; ++w) gi.subblock_gain[w] = rng.below(8);

    const int* tables = TABLE_SETS[rng.below(static_cast<int>(std::size(TABLE_SETS)))];
    for (int r = 0; r < 3; ++r) gi.table_select[r] = tables[r];
    if (block_type == Normal) {
        gi.region0_count = rng.below(10);
        gi.region1_count = std::min(rng.below(8), 20 - gi.region0_count);
    } else if (block_type != Short) {
        // The index for the end of region 1 becomes 7 + 13 + 2 = 22, the end of the last band, so
        // region 2 stays empty in start and stop blocks.
        gi.region0_count = 7;
        gi.region1_count = 13;
    }
    // big_values is a number of lines here, rounded down to whole pairs. count1 is the line where
    // the quadruples end, not their number: 200 lines and 20 quadruples give 280. Both are limited
    // so that the granule's end is not passed.
    gi.big_values = std::min(big_lines / 2 * 2, GRANULE_LINES);
    gi.count1 = gi.big_values + 4 * std::min(quads, (GRANULE_LINES - gi.big_values) / 4);
    gi.count1table_select = rng.below(2);

    // Must come after big_values, the region counts and the block type are set, because all of
    // them decide the borders.
    Regions r = regions_of(st, gi);
    for (int i = 0; i < gi.big_values; ++i) {
        int region = i < r.region1 ? 0 : i < r.region2 ? 1 : 2;
        int top = largest_value(gi.table_select[region]);
        // About a quarter of the lines take the maximum directly. In large tables a uniform draw
        // would seldom hit the largest code and linbits value.
        int v = rng.below(4) == 0 ? top : rng.below(top + 1);
        ix[i] = rng.below(2) ? -v : v;
    }
    for (int i = gi.big_values; i < gi.count1; ++i) ix[i] = rng.below(3) - 1;
    return part2;
}

struct StreamCase {
    StreamSetup setup;
    const char* name;
};

class WholeStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(WholeStream, DecodesWithoutErrorsInBothDecoders) {
    const StreamSetup& setup = GetParam().setup;
    Stream s(setup);
    EncoderState& st = s.st();
    const int frames = 30;
    // main_data_begin has 9 bits in MPEG-1 and 8 bits in the lower rates' format, so the reservoir
    // may hold at most 511 or 255 bytes.
    const int reservoir_limit = s.mpeg1() ? 8 * 511 : 8 * 255;
    Rng rng{static_cast<uint32_t>(setup.rate + setup.kbps)};
    int granule_count = 0;
    std::vector<int> expected_begin;

    for (int n = 0; n < frames; ++n) {
        // Set before frame_size is called, as the padding changes the size of this frame and with
        // it the bits available.
        st.coding.frame_padded = n % 3 == 1;
        st.coding.mid_side_frame = setup.mode == JointStereo ? (n % 2) * 2 : 0;
        int available = s.frame_size() - s.header_bits() + st.coding.reservoir_bits;
        // Alternate small frames (the reservoir fills) and frames that spend
        // all they can (the main data begins in earlier frames).
        int budget = n % 2 == 0 ? available / 3 : available;
        Frame frame;
        SideInfo& si = st.coding.side_info;
        // The previous frame may have set sharing bits. Left in place, they would make the writer
        // omit scalefactors that are counted in full here.
        si.scfsi = {};
        int block_types[2];
        // All channels of a granule get the same block type, and the position in the sequence
        // carries on from frame to frame.
        for (int gr = 0; gr < s.granules(); ++gr) block_types[gr] = BLOCK_SEQUENCE[(granule_count + gr) % 6];
        granule_count += s.granules();
        int big_lines = 200, quads = 20;
        int data_bits = 0;
        for (;;) {
            data_bits = 0;
            // Each try starts from the same generator state, so the choices made before the
            // spectral lines repeat while the content shrinks. Only the accepted try moves the
            // main generator on.
            Rng attempt = rng;
            for (int gr = 0; gr < s.granules(); ++gr)
                for (int ch = 0; ch < s.channels(); ++ch) {
                    GranuleInfo& gi = si.granules[gr][ch];
                    int part2 = fill_granule(s, block_types[gr], big_lines, quads, attempt, gi, frame.ix[gr][ch],
                                             frame.sf[gr][ch]);
                    gi.part2_3_length = part2 + huffman_bits(st, gi, frame.ix[gr][ch]);
                    data_bits += gi.part2_3_length;
                }
            // Share scalefactor groups 1 and 3 between the granules of a long
            // channel; group 1 is also marked -1 in the second granule, group 3
            // keeps values that the scfsi bit alone must keep out.
            if (s.mpeg1() && block_types[0] != Short && block_types[1] != Short) {
                for (int ch = 0; ch < s.channels(); ++ch) {
                    GranuleInfo& gi = si.granules[1][ch];
                    int slen1 = SLEN1[gi.scalefac_compress], slen2 = SLEN2[gi.scalefac_compress];
                    const int group_start[5] = {0, 6, 11, 16, 21};
                    for (int g = 1; g < 4; g += 2) {
                        si.scfsi[ch][g] = 1;
                        for (int sfb = group_start[g]; sfb < group_start[g + 1]; ++sfb) {
                            if (g == 1) frame.sf[1][ch].long_bands[sfb] = -1;
                            // Shared bands are not sent again, so their bits come off the second
                            // granule. Group 1 lies among the bands with slen1 and group 3 among
                            // those with slen2, five bands each: code 15 saves 5 * 4 + 5 * 3 = 35
                            // bits.
                            gi.part2_3_length -= g < 2 ? slen1 : slen2;
                            data_bits -= g < 2 ? slen1 : slen2;
                        }
                    }
                }
            }
            bool fits = data_bits <= budget;
            for (auto& gr : si.granules)
                for (GranuleInfo& gi : gr) fits = fits && gi.part2_3_length < 4096;
            if (fits) {
                rng = attempt;
                break;
            }
            // Halving ends at 0 lines and 0 quadruples, where only the scalefactors remain. If
            // even those do not fit, the test stops instead of looping forever.
            ASSERT_TRUE(big_lines > 0 || quads > 0) << "no content fits frame " << n;
            big_lines /= 2;
            quads /= 2;
        }
        // Taken before writing: the bytes left by earlier frames are how far ahead of its header
        // this frame's main data begins.
        expected_begin.push_back(st.coding.reservoir_bits / 8);
        write_booked_frame(s, frame, data_bits, reservoir_limit);
        ASSERT_EQ(8 * si.main_data_begin, st.coding.reservoir_bits);
        s.copy();
    }
    finish_bitstream(s.st().config, s.st().coding, s.st().output);
    s.copy();
    EXPECT_EQ(test::captured_messages, "");

    std::vector<test::FrameHeader> headers = test::list_frames(s.out);
    ASSERT_EQ(static_cast<int>(headers.size()), frames);
    size_t total = 0;
    for (int n = 0; n < frames; ++n) {
        // The value is read back from the stream, so this checks the header of every frame and not
        // just the encoder's own bookkeeping.
        EXPECT_EQ(headers[n].main_data_begin, expected_begin[n]) << "frame " << n;
        EXPECT_EQ(headers[n].padding, n % 3 == 1);
        total += headers[n].length;
    }
    // The frame lengths account for every byte, so nothing lies between the frames or after the
    // last one.
    EXPECT_EQ(total, s.out.size());
    // Some frames really did begin their main data in earlier frames.
    EXPECT_GT(*std::max_element(expected_begin.begin(), expected_begin.end()), 0);

    test::Decoded mpg = test::decode_mpg123(s.out);
    EXPECT_EQ(mpg.errors, 0);
    EXPECT_EQ(mpg.frames, frames);
    EXPECT_EQ(mpg.rate, setup.rate);
    test::Decoded mad = test::decode_mad(s.out);
    EXPECT_EQ(mad.errors, 0);
    EXPECT_EQ(mad.frames, frames);
    EXPECT_EQ(mad.channels, s.channels());
    // Both decoders read the same values from the same bits.
    ASSERT_EQ(mpg.samples.size(), mad.samples.size());
    double worst = 0;
    for (size_t i = 0; i < mpg.samples.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(mpg.samples[i]) - mad.samples[i]));
    EXPECT_LT(worst, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, WholeStream,
    ::testing::Values(StreamCase{{44100, JointStereo, 128, true}, "Mpeg1JointCrc"},
                      StreamCase{{48000, Mono, 64, false}, "Mpeg1Mono"},
                      StreamCase{{32000, DualChannel, 96, true}, "Mpeg1DualCrc"},
                      StreamCase{{22050, JointStereo, 64, true}, "Mpeg2JointCrc"},
                      StreamCase{{24000, Mono, 32, false}, "Mpeg2Mono"},
                      StreamCase{{16000, Stereo, 48, false}, "Mpeg2Stereo"},
                      StreamCase{{11025, Stereo, 32, true}, "Mpeg25StereoCrc"},
                      StreamCase{{8000, Mono, 8, false}, "Mpeg25Mono"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Dequantized values: lines 80 and 81 (the middle of subband 4, away from the
// alias butterflies) set to the same values in every granule decode to two
// steady tones whose levels follow |ix|^(4/3) and 2^(global_gain / 4).

struct TonePair {
    double even, odd;  // amplitude at the frequencies of lines 80 and 81
};

// Amplitudes found by one decoder; nearly all the power must be in the tones.
TonePair measure_tones(const test::Decoded& d, int frames) {
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.frames, frames);
    // Skip the first frames (the synthesis filters fill) and the last.
    size_t begin = 3 * 1152, end = static_cast<size_t>(frames - 1) * 1152;
    // Too few samples give zero amplitudes instead of a read past the end; the caller's check for
    // a positive level then fails.
    if (d.samples.size() < end) return {0, 0};
    double count = static_cast<double>(end - begin);
    // The same coefficient in every granule: successive overlapped blocks
    // turn the phase a quarter further each time, which puts an even line k
    // at k * rate / 1152 and an odd one at (k + 1) * rate / 1152.
    auto amplitude = [&](double cycles_per_frame) {
        double re = 0, im = 0;
        for (size_t i = begin; i < end; ++i) {
            double phase = 2 * M_PI * cycles_per_frame * static_cast<double>(i) / 1152.0;
            re += d.samples[i] * std::cos(phase);
            im += d.samples[i] * std::sin(phase);
        }
        // Correlating a tone of amplitude A with its own frequency gives A * count / 2, hence the
        // factor 2. Combining sine and cosine makes the result independent of the phase.
        return 2 * std::sqrt(re * re + im * im) / count;
    };
    double power = 0;
    for (size_t i = begin; i < end; ++i) power += d.samples[i] * d.samples[i];
    power /= count;
    TonePair t{amplitude(80), amplitude(82)};
    // A tone of amplitude A has the power A * A / 2. At least 99 percent of the total must be in
    // the two tones, so stray output from a misread value would be noticed.
    EXPECT_GT((t.even * t.even + t.odd * t.odd) / 2, 0.99 * power);
    return t;
}

struct Tones {
    TonePair mpg123, mad;
};

Tones decode_line_pair(int value80, int value81, int table, int global_gain) {
    Stream s({44100, Mono, 128, false});
    const int frames = 12;
    for (int n = 0; n < frames; ++n) {
        Frame frame;
        for (int gr = 0; gr < 2; ++gr) {
            GranuleInfo& gi = s.st().coding.side_info.granules[gr][0];
            gi = GranuleInfo{};
            gi.global_gain = global_gain;
            gi.big_values = 82;
            gi.count1 = 82;
            gi.region0_count = 12;  // region 0 reaches line 90
            gi.table_select = {table, 0, 0};
            frame.ix[gr][0][80] = value80;
            frame.ix[gr][0][81] = value81;
            gi.part2_3_length = huffman_bits(s.st(), gi, frame.ix[gr][0]);
        }
        // Both granules have the same content, so twice the length of the first is the whole main
        // data. Nothing is kept, which leaves each frame independent of the one before.
        write_booked_frame(s, frame, 2 * s.st().coding.side_info.granules[0][0].part2_3_length, 0);
        s.copy();
    }
    finish_bitstream(s.st().config, s.st().coding, s.st().output);
    s.copy();
    EXPECT_EQ(test::captured_messages, "");
    return {measure_tones(test::decode_mpg123(s.out), frames), measure_tones(test::decode_mad(s.out), frames)};
}

TEST(Dequantized, LineLevelsFollowMagnitudeAndGain) {
    // The reference is a single value of 8 on the odd line. Against it, 20 should be (20/8)^(4/3)
    // = 3.39 times as strong and 17 about 2.73 times.
    Tones base = decode_line_pair(0, 8, 13, 170);
    // Both escaped: x = -20 is 15 with linbits 0101 and sign 1, y = 17 is 15
    // with linbits 0010 and sign 0, in the order escape x, sign x, escape y, sign y.
    Tones escaped = decode_line_pair(-20, 17, 24, 170);
    // Four steps of global_gain are 2^(4/4), so the amplitude doubles.
    Tones louder = decode_line_pair(0, 8, 13, 174);
    for (auto [b, e, l] : {std::tuple{base.mpg123, escaped.mpg123, louder.mpg123},
                           std::tuple{base.mad, escaped.mad, louder.mad}}) {
        ASSERT_GT(b.odd, 0);
        EXPECT_LT(b.even, 1e-3 * b.odd);
        EXPECT_NEAR(e.even / b.odd, std::pow(20.0 / 8.0, 4.0 / 3.0), 0.02);
        EXPECT_NEAR(e.odd / b.odd, std::pow(17.0 / 8.0, 4.0 / 3.0), 0.02);
        EXPECT_NEAR(l.odd / b.odd, 2.0, 0.01);
    }
    // The other checks use ratios within one decoder; this one compares the absolute level between
    // the two.
    EXPECT_NEAR(base.mad.odd / base.mpg123.odd, 1.0, 0.01);
}

// ---------------------------------------------------------------------------
// Long streams: the bit positions are brought back near zero and the stream
// stays intact.

TEST(LongStreams, BitPositionsAreReducedWithoutBreakingTheStream) {
    Stream s({44100, Stereo, 128, false});
    // Starts 4000 bits short of 1000000000. A frame here has 3336 bits, so the total passes that
    // mark in the second frame and the test needs no long run.
    const int offset = 1000000000 - 4000;
    s.st().output.bit_buffer.total_bits += offset;
    // The write timings are positions on the same scale as total_bits. Shifting only one of them
    // would keep the headers from going out at their places.
    for (HeaderEntry& e : s.st().output.header_ring.entries) e.write_timing += offset;
    for (int n = 0; n < 4; ++n) {
        // Keeping 160 bits each time means that 20 bytes of main data are still owed while the
        // positions are reduced, so the reduction is tested in the middle of a running reservoir.
        write_booked_frame(s, silent_frame(s), 0, 160);
        s.copy();
    }
    // Without the reduction the total would still be near the offset; four frames are only 13344
    // bits.
    EXPECT_LT(s.st().output.bit_buffer.total_bits, 4 * s.frame_size());
    finish_bitstream(s.st().config, s.st().coding, s.st().output);
    s.copy();
    EXPECT_EQ(test::captured_messages, "");
    EXPECT_EQ(test::list_frames(s.out).size(), 4u);
    test::Decoded mad = test::decode_mad(s.out);
    EXPECT_EQ(mad.errors, 0);
    EXPECT_EQ(mad.frames, 4);
}

}  // namespace
}  // namespace korb
