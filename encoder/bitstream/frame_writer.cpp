// One frame: header and side information into the header ring, main data and
// stuffing into the bit buffer, then the reservoir consistency checks.
#include <algorithm>

#include "bitstream/ancillary.h"
#include "bitstream/bitstream.h"
#include "bitstream/crc16.h"
#include "bitstream/main_data.h"
#include "common/messages.h"
#include "configuration/configuration.h"
#include "quantize/coding_state.h"

namespace korb {

namespace {

// Turns one quantized frame into bits along two routes that meet again in the bit buffer. Header
// and side information are packed into a ring entry stamped with a stream position, while main
// data goes straight out through put_bits, which drops each waiting header in when total_bits
// reaches its stamp. A frame's main data can therefore start ahead of its own header, and
// main_data_begin carries that distance from one call to the next. After writing, the distance is
// compared with the reservoir size the coder keeps in CodingState.
constexpr int TOTAL_BITS_LIMIT = 1000000000;

// ISO CRC-16 over header bytes 2 and 3 and the side information; the result
// replaces the placeholder in bytes 4 and 5.
void protect_header(const Configuration& config, HeaderEntry& header) {
    // Needs the finished side information. The sum skips bytes 4 and 5, so the zeros held there do
    // not affect it.
    uint16_t crc =
        frame_crc(header.buf.data(), std::min(config.side_info_bytes, static_cast<int>(header.buf.size())));
    header.buf[4] = static_cast<uint8_t>(crc >> 8);
    header.buf[5] = static_cast<uint8_t>(crc & 0xFF);
}

// The side-information fields of one granule and channel.
void put_granule_side_info(StreamOutput& out, GranuleInfo& gi, bool mpeg1) {
    auto put = [&out](int value, int bits) { put_header_bits(out, static_cast<uint32_t>(value), bits); };
    put(gi.part2_3_length, 12);
    put(gi.big_values / 2, 9);
    put(gi.global_gain, 8);
    put(gi.scalefac_compress, mpeg1 ? 4 : 9);
    bool window_switching = gi.block_type != Normal;
    put(window_switching, 1);
    // Both branches take 22 bits: 2 + 1 + 2 * 5 + 3 * 3 with window switching, 3 * 5 + 4 + 3
    // without. A granule and channel is thus always 59 bits in MPEG-1 and 63 otherwise, which
    // keeps the side information at a fixed size.
    int regions = window_switching ? 2 : 3;
    if (window_switching) {
        put(gi.block_type, 2);
        put(gi.mixed_block_flag, 1);
    }
    for (int r = 0; r < regions; ++r) {
        // Slot 14 (table 16 without escapes) is table 16 in the stream.
        if (gi.table_select[r] == 14) gi.table_select[r] = 16;
        put(gi.table_select[r], 5);
    }
    if (window_switching) {
        for (int w = 0; w < 3; ++w) put(gi.subblock_gain[w], 3);
    } else {
        put(gi.region0_count, 4);
        put(gi.region1_count, 3);
    }
    if (mpeg1) put(gi.preflag, 1);
    put(gi.scalefac_scale, 1);
    put(gi.count1table_select, 1);
}

// Builds the frame header and side information in the ring entry at the
// write index, then opens the next entry one frame later.
void build_header(const EncoderFlags& flags, const Configuration& config, CodingState& coding, StreamOutput& out,
                  int frame_bits) {
    HeaderRing& ring = out.header_ring;
    HeaderEntry& header = ring.entries[ring.write_index];
    // put_header_bits ORs into the bytes, so bits left from the entry's last trip round the ring
    // would corrupt the new header.
    std::fill_n(header.buf.begin(), std::clamp(config.side_info_bytes, 0, static_cast<int>(header.buf.size())), 0);
    header.bit_pos = 0;
    auto put = [&out](int value, int bits) { put_header_bits(out, static_cast<uint32_t>(value), bits); };

    put(flags.output_rate_hz < 16000 ? 0xFFE : 0xFFF, 12);
    put(flags.mpeg_version, 1);
    put(1, 2);  // Layer III
    // The bit is inverted: 0 announces a CRC.
    put(flags.crc_protected ? 0 : 1, 1);
    put(coding.bitrate_index, 4);
    put(config.rate_index, 2);
    put(coding.frame_padded, 1);
    put(0, 1);  // private bit
    put(flags.channel_mode, 2);
    put(coding.mid_side_frame, 2);
    put(flags.copyright_bit, 1);
    put(flags.original_bit, 1);
    put(flags.emphasis_code, 2);
    // Holds the place of the CRC, so that the side information starts at byte 6, where frame_crc
    // expects it.
    if (flags.crc_protected) put(0, 16);

    SideInfo& si = coding.side_info;
    bool mono = config.coded_channels == 1;
    int channels = mono ? 1 : 2;
    if (flags.mpeg_version == 1) {
        // Nine bits let main data start at most 511 bytes back; the eight bits of the other branch
        // allow 255.
        put(si.main_data_begin, 9);
        put(si.private_bits, mono ? 5 : 3);
        for (int ch = 0; ch < channels; ++ch)
            for (int group = 0; group < 4; ++group) put(si.scfsi[ch][group], 1);
        for (int gr = 0; gr < 2; ++gr)
            for (int ch = 0; ch < channels; ++ch) put_granule_side_info(out, si.granules[gr][ch], true);
    } else {
        put(si.main_data_begin, 8);
        put(si.private_bits, mono ? 1 : 2);
        for (int ch = 0; ch < channels; ++ch) put_granule_side_info(out, si.granules[0][ch], false);
    }
    if (flags.crc_protected) protect_header(config, header);

    int previous = ring.write_index;
    ring.write_index = (ring.write_index + 1) % MAX_HEADER_BUF;
    // Positions count header bits too, so frames lie exactly frame_bits apart: a header at 10000
    // with a frame of 3344 bits puts the next at 13344.
    ring.entries[ring.write_index].write_timing = ring.entries[previous].write_timing + frame_bits;
    // Equal indices mean an empty ring to open_byte, so at most 255 headers can wait.
    if (ring.write_index == ring.read_index)
        report_error(config, "Error: MAX_HEADER_BUF too small in bitstream.c \n");
}

int write_main_data(const EncoderFlags& flags, const Configuration& config, const SideInfo& si, StreamOutput& out,
                    const FrameQuantized& ix, const FrameScalefactors& scalefactors) {
    int channels = config.coded_channels == 1 ? 1 : 2;
    int bits = 0;
    if (flags.mpeg_version == 1) {
        for (int gr = 0; gr < 2; ++gr)
            for (int ch = 0; ch < channels; ++ch) {
                const GranuleInfo& gi = si.granules[gr][ch];
                bits += write_scalefactors_mpeg1(config, out, gi, scalefactors[gr][ch], gr, si.scfsi[ch]);
                bits += write_huffman_data(config, out, gi, ix[gr][ch]);
            }
    } else {
        for (int ch = 0; ch < channels; ++ch) {
            const GranuleInfo& gi = si.granules[0][ch];
            bits += write_scalefactors_lsf(config, out, gi, scalefactors[0][ch]);
            bits += write_huffman_data(config, out, gi, ix[0][ch]);
        }
    }
    return bits;
}

}  // namespace

int write_frame(const EncoderFlags& flags, const Configuration& config, CodingState& coding, StreamOutput& out,
                int frame_bits, const FrameQuantized& ix, const FrameScalefactors& scalefactors) {
    SideInfo& si = coding.side_info;
    // These bits fill space left in earlier frames, so they stay out of this frame's total below.
    drain_ancillary(config, out, si.drain_pre_bits);
    build_header(flags, config, coding, out, frame_bits);
    int data_bits = write_main_data(flags, config, si, out, ix, scalefactors);
    drain_ancillary(config, out, si.drain_post_bits);

    int header_bits = 8 * config.side_info_bytes;
    int total = header_bits + data_bits + si.drain_post_bits;
    // Must follow build_header, which sends the old value; the new one is for the next frame. With
    // frame_bits 3344 and a total of 3088, it grows by 256 / 8 = 32 bytes; a frame larger than its
    // slot shrinks it.
    si.main_data_begin += (frame_bits - total) / 8;

    if (flush_bit_count(config, out, frame_bits).bits != coding.reservoir_bits)
        report_error(config, "Internal buffer inconsistency. flushbits <> ResvSize");
    if (8 * si.main_data_begin != coding.reservoir_bits) {
        report_error(config,
                     "bit reservoir error: \n"
                     "main_data_begin bits:   %d \n"
                     "reservoir size:         %d \n"
                     "drain after main data:  %d \n"
                     "drain before header:    %d \n"
                     "header and side info:   %d \n"
                     "main data bits:         %d \n"
                     "total bits:             %d (remainder: %d) \n"
                     "frame bits:             %d \n",
                     8 * si.main_data_begin, coding.reservoir_bits, si.drain_post_bits, si.drain_pre_bits,
                     header_bits, total - header_bits - si.drain_post_bits, total, total % 8, frame_bits);
        // After a mismatch the coder carries on from the distance derived from the bits written.
        coding.reservoir_bits = 8 * si.main_data_begin;
    }

    // Keep the bit positions far from overflow in long streams.
    BitBuffer& bb = out.bit_buffer;
    // Only differences between write_timing and total_bits matter, so all entries shift by the
    // same amount, including the next one, already stamped but not yet built. The shift must come
    // before total_bits is cleared.
    if (bb.total_bits > TOTAL_BITS_LIMIT) {
        for (HeaderEntry& e : out.header_ring.entries) e.write_timing -= bb.total_bits;
        bb.total_bits = 0;
    }
    return 0;
}

}  // namespace korb
