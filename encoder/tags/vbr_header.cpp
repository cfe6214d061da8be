// Reserving, logging and finally writing the VBR header frame.
#include "tags/vbr_header.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "bitstream/bit_buffer.h"
#include "bitstream/crc16.h"
#include "common/messages.h"
#include "common/numeric.h"
#include "configuration/configuration.h"
#include "korb.h"
#include "tables/stream_tables.h"
#include "tags/file_bytes.h"
#include "tags/id3.h"
#include "tags/raw_bytes.h"
#include "tags/tag_state.h"

namespace korb {
namespace {

// Bytes of a frame without padding at kbps.
long long frame_bytes_at(const EncoderFlags& f, int kbps) {
    return f.output_rate_hz > 0 ? (f.mpeg_version + 1) * 72000LL * kbps / f.output_rate_hz : 0;
}

// The header frame is coded at a bitrate that leaves room for the tag: a
// fixed one by MPEG version for the variable bitrates; the stream's own
// bitrate at a constant bitrate, unless its frame is too small for the tag
// (low bitrates, mostly at the MPEG-2 and 2.5 rates), where the smallest
// bitrate of the MPEG version whose frame holds it is taken instead. Players
// skip the frame whatever its bitrate; without it they would play the
// encoder delay and padding.
int reserving_kbps(const EncoderFlags& f, const Configuration& config) {
    if (f.vbr_mode != Cbr) {
        if (f.mpeg_version == 1) return 128;
        return f.output_rate_hz < 16000 ? 32 : 64;
    }
    const long long needed = config.side_info_bytes + VBR_TAG_BYTES;
    if (frame_bytes_at(f, f.bitrate_kbps) >= needed) return f.bitrate_kbps;
    for (int index = 1; index < 15; ++index) {
        const int kbps = bitrate_table[f.mpeg_version][index];
        if (frame_bytes_at(f, kbps) >= needed) return kbps;
    }
    return f.bitrate_kbps;
}

void restart_frame_log(EncoderFlags& flags, StreamOutput& output, TagState& tags) {
    flags.frames_logged = 0;
    tags.log_count = 0;
    tags.log_step = 1;
    tags.log_pending = 0;
    tags.log_sum = 0;
    if (tags.frame_log) std::fill_n(tags.frame_log.get(), tags.log_size, 0);
    output.music_crc = 0;
}

int method_code(int vbr_mode) {
    switch (vbr_mode) {
        case Cbr: return 1;
        case VbrDirectAlias: return 5;
        case VbrSearch: return 3;
        case Abr: return 2;
        case VbrDirect: return 4;
        default: return 0;
    }
}

int stereo_code(const EncoderFlags& f) {
    if (f.auto_mid_side) return 5;
    switch (f.channel_mode) {
        case Mono: return 0;
        case Stereo: return 1;
        case DualChannel: return 2;
        case JointStereo: return f.force_mid_side ? 4 : 3;
        default: return 7;
    }
}

int input_rate_code(int hz) {
    if (hz <= 32000) return 0;
    if (hz == 48000) return 2;
    if (hz > 48000) return 3;
    return 1;
}

// Settings a player's user should know were forced away from the defaults.
bool unwise_settings(const EncoderFlags& f) {
    return f.short_block_mode == ShortBlocksForced || f.short_block_mode == ShortBlocksDispensed ||
           (f.lowpass_hz == -1 && f.highpass_hz == -1) || f.input_gain_left != f.input_gain_right ||
           f.no_reservoir || f.ath_off || f.ath_alone || f.ath_formula == 0 || f.input_rate_hz <= 32000;
}

// Running bitrate sum up to the start of frame n. The log holds the sums after
// every log_step frames; between two entries the frames are taken as equal.
double bitrate_sum_before(const TagState& tags, int n) {
    const int j = n / tags.log_step, into = n % tags.log_step;
    const double start = j == 0 ? 0.0 : static_cast<double>(tags.frame_log[j - 1]);
    if (into == 0) return start;
    const bool logged = j < tags.log_count;
    const double end = logged ? static_cast<double>(tags.frame_log[j]) : static_cast<double>(tags.log_sum);
    const int span = logged ? tags.log_step : tags.log_pending;
    return start + (end - start) * into / span;
}

// For each percent of the frames, where the frame that starts there lies in
// the stream, in 256ths of the stream's bytes, counted from the start of this
// frame as players do. The bitrate sums are proportional to the audio bytes,
// which follow this frame.
void build_seek_table(const TagState& tags, const StreamPlacement& file, int frames, uint8_t* table) {
    const double stream_bytes = static_cast<double>(file.stream_bytes());
    const double header_frame_bytes = static_cast<double>(file.audio_start - file.id3_v2_bytes);
    const double audio_bytes = stream_bytes - header_frame_bytes;
    table[0] = 0;
    for (int i = 1; i < 100; ++i) {
        const int n = static_cast<int>(static_cast<long long>(i) * frames / 100);
        const double before = tags.log_sum > 0 ? bitrate_sum_before(tags, n) / static_cast<double>(tags.log_sum) : 0.0;
        const double offset = header_frame_bytes + audio_bytes * before;
        table[i] = static_cast<uint8_t>(std::clamp(round_even(offset * 256.0 / stream_bytes), 0, 255));
    }
}

// The frame written over the reservation: header from the first audio
// frame, zero side information, the Xing/Info header and the encoder tag.
void fill_frame(const EncoderFlags& f, const Configuration& config, const StreamOutput& output, const TagState& tags,
                const uint8_t first_header[4], const StreamPlacement& file, uint8_t* frame) {
    const int length = f.header_frame_bytes;
    std::fill_n(frame, length, 0);

    int kbps = reserving_kbps(f, config);
    int index = std::max(bitrate_index_of(kbps, f.mpeg_version), 0);
    frame[0] = 0xFF;
    frame[1] = static_cast<uint8_t>((first_header[1] & 0xF1) | (f.mpeg_version == 1 ? 0x0A : 0x02));
    frame[2] = static_cast<uint8_t>((index << 4) | (first_header[2] & 0x0D));
    frame[3] = first_header[3];

    uint8_t* tag = frame + config.side_info_bytes - (f.crc_protected ? 2 : 0);
    std::memcpy(tag, f.vbr_mode == Cbr ? "Info" : "Xing", 4);
    put_u32(tag + 4, 15);  // frame count, byte count, seek table and quality present
    put_u32(tag + 8, static_cast<uint32_t>(f.frames_logged));
    put_u32(tag + 12, static_cast<uint32_t>(file.stream_bytes()));
    build_seek_table(tags, file, tags.log_count * tags.log_step + tags.log_pending, tag + 16);
    if (f.crc_protected) {
        uint16_t crc = frame_crc(frame, config.side_info_bytes);
        frame[4] = static_cast<uint8_t>(crc >> 8);
        frame[5] = static_cast<uint8_t>(crc & 0xFF);
    }

    put_u32(tag + 116, static_cast<uint32_t>(std::max(100 - 10 * f.vbr_quality - f.quality_level, 0)));
    std::memcpy(tag + 120, version_tag(), 9);
    tag[129] = static_cast<uint8_t>(method_code(f.vbr_mode));
    tag[130] = static_cast<uint8_t>(std::clamp(round_even(f.lowpass_hz * 0.01 + 0.5), 0, 255));
    tag[139] = static_cast<uint8_t>((f.ath_formula & 0x0F) + 16 * f.tuned_model.enabled +
                                    32 * f.tuned_model.safe_joint);
    tag[140] = static_cast<uint8_t>(std::clamp(f.vbr_mode == Abr ? f.abr_kbps : f.bitrate_kbps, 0, 255));
    const int delay = f.delay_samples & 0xFFF;
    const int padding = f.padding_samples & 0xFFF;
    tag[141] = static_cast<uint8_t>(delay >> 4);
    tag[142] = static_cast<uint8_t>(((delay & 0x0F) << 4) | (padding >> 8));
    tag[143] = static_cast<uint8_t>(padding & 0xFF);
    tag[144] = static_cast<uint8_t>((config.shaping_mode & 3) + 4 * stereo_code(f) + 32 * unwise_settings(f) +
                                    64 * input_rate_code(f.input_rate_hz));
    put_u32(tag + 148, static_cast<uint32_t>(file.stream_bytes()));
    tag[152] = static_cast<uint8_t>(output.music_crc >> 8);
    tag[153] = static_cast<uint8_t>(output.music_crc & 0xFF);
    uint16_t tag_crc = crc16_arc_update(0, frame, static_cast<size_t>(tag + 154 - frame));
    tag[154] = static_cast<uint8_t>(tag_crc >> 8);
    tag[155] = static_cast<uint8_t>(tag_crc & 0xFF);
}

}  // namespace

int vbr_header_frame_bytes(const EncoderFlags& flags, const Configuration& config) {
    const long long bytes = frame_bytes_at(flags, reserving_kbps(flags, config));
    if (bytes < config.side_info_bytes + VBR_TAG_BYTES || bytes > VBR_HEADER_MAX_BYTES) return 0;
    return static_cast<int>(bytes);
}

void reserve_vbr_header(EncoderFlags& flags, const Configuration& config, StreamOutput& output, TagState& tags) {
    restart_frame_log(flags, output, tags);
    const long long bytes = frame_bytes_at(flags, reserving_kbps(flags, config));
    flags.header_frame_bytes = static_cast<int>(std::clamp<long long>(bytes, 0, INT_MAX));
    if (vbr_header_frame_bytes(flags, config) == 0 || bytes > raw_byte_room(output)) {
        flags.write_vbr_header = 0;
        return;
    }
    for (long long i = 0; i < bytes; ++i) append_raw_byte(config, output, 0);
}

void log_vbr_frame(EncoderFlags& flags, const Configuration& config, TagState& tags, int bitrate_index) {
    // A free-format frame has no table bitrate; its rate is the CBR bitrate.
    int kbps = bitrate_index == 0 ? flags.bitrate_kbps : bitrate_table[flags.mpeg_version][bitrate_index];
    if (!tags.frame_log) {
        tags.log_step = 1;
        tags.log_count = 0;
        tags.log_pending = 0;
        tags.log_sum = 0;
        tags.frame_log.reset(new (std::nothrow) int64_t[VBR_LOG_ENTRIES]());
        if (!tags.frame_log) {
            tags.log_size = 0;
            report_error(config, "Error: can't allocate VbrFrames buffer\n");
            return;
        }
        tags.log_size = VBR_LOG_ENTRIES;
    }
    tags.log_sum += kbps;
    tags.log_pending += 1;
    if (tags.log_pending >= tags.log_step) {
        if (tags.log_count < tags.log_size) {
            tags.frame_log[tags.log_count] = tags.log_sum;
            tags.log_pending = 0;
            tags.log_count += 1;
        }
        // A full log keeps every second entry and samples half as often.
        if (tags.log_count == tags.log_size) {
            for (int i = 1; i < tags.log_size; i += 2) tags.frame_log[i / 2] = tags.frame_log[i];
            tags.log_step *= 2;
            tags.log_count /= 2;
        }
    }
    flags.frames_logged += 1;
}

int build_vbr_header_frame(const EncoderFlags& flags, const Configuration& config, const StreamOutput& output,
                           const TagState& tags, const uint8_t first_header[4], const StreamPlacement& placement,
                           uint8_t* frame) {
    if (!flags.write_vbr_header) return -1;
    const int length = flags.header_frame_bytes;
    if (tags.log_count <= 0 || !tags.frame_log) return -1;
    if (length < config.side_info_bytes + VBR_TAG_BYTES || length > VBR_HEADER_MAX_BYTES) return -1;
    if (placement.audio_start != placement.id3_v2_bytes + length ||
        placement.audio_start + 4 + placement.id3_v1_bytes > placement.size)
        return -1;
    fill_frame(flags, config, output, tags, first_header, placement, frame);
    return 0;
}

int write_vbr_header_frame(const EncoderFlags& flags, const Configuration& config, const StreamOutput& output,
                           const TagState& tags, FILE* file) {
    if (!flags.write_vbr_header) return 0;
    if (!file || std::fseek(file, 0, SEEK_SET) != 0) return -1;
    const int length = flags.header_frame_bytes;
    if (tags.log_count <= 0 || !tags.frame_log) return -1;
    if (length < 0 || length > VBR_HEADER_MAX_BYTES) return -1;

    StreamPlacement placement{0, 0, 0, id3_v1_wanted(tags.id3) ? 128 : 0};
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    placement.size = std::ftell(file);
    if (placement.size <= 0) return -1;

    uint8_t head[10];
    if (!read_at(file, 0, head, sizeof head)) return -1;
    if (std::memcmp(head, "ID3", 3) == 0) {
        long tag_size = 0;
        for (int i = 6; i < 10; ++i) tag_size = (tag_size << 7) | (head[i] & 0x7F);
        placement.id3_v2_bytes = tag_size + 10;
    }
    // The size in the file is not trusted: header frame and first audio
    // header must lie inside the file.
    placement.audio_start = placement.id3_v2_bytes + length;
    if (placement.audio_start + 4 + placement.id3_v1_bytes > placement.size) return -1;
    uint8_t first_header[4];
    if (!read_at(file, placement.audio_start, first_header, sizeof first_header)) return -1;

    std::array<uint8_t, VBR_HEADER_MAX_BYTES> frame;
    if (build_vbr_header_frame(flags, config, output, tags, first_header, placement, frame.data()) != 0) return -1;

    if (std::fseek(file, placement.id3_v2_bytes, SEEK_SET) != 0) return -1;
    if (std::fwrite(frame.data(), static_cast<size_t>(length), 1, file) != 1) return -1;
    return std::fflush(file) == 0 ? 0 : -1;
}

}  // namespace korb
