// The streaming interface: samples in, MP3 bytes out, with the frame buffer
// holding each frame's look-ahead; flushing, restarting and resetting.
#include <algorithm>
#include <cmath>

#include "bitstream/bitstream.h"
#include "driver/frame_driver.h"
#include "driver/second_thread.h"
#include "intake/loudness_meter.h"
#include "intake/resample.h"
#include "state.h"
#include "tags/id3.h"
#include "tags/vbr_header.h"

namespace korb {

namespace {

constexpr int ENCODER_DELAY = 576;
constexpr int INITIAL_BUFFERED = 528;
constexpr int END_PADDING_BASE = 1152;  // what the last real granule still needs after it
constexpr int INITIAL_TO_ENCODE = ENCODER_DELAY + END_PADDING_BASE;

// Samples the frame buffer must hold before a frame can be coded: the frame
// itself and what the filterbank and the model look ahead.
int frames_needed(const EncoderFlags& f) {
    return std::max(576 * f.state->config.granules_per_frame + 862, f.samples_per_frame + 752);
}

// Capacity left for the next call: 0 stays "unlimited"; a bounded buffer that
// is full gets -1, which every copy-out refuses when bytes are pending.
int capacity_left(int capacity, int used) {
    if (capacity == 0) return 0;
    return capacity > used ? capacity - used : -1;
}

bool configured(const EncoderFlags& f) { return f.state && f.state->magic == ENCODER_STATE_MAGIC; }

// Output-rate samples that the first n input samples of a stream become: the
// converter places output k at input time k * input_rate / output_rate.
int64_t output_length(const EncoderFlags& f, int64_t n) {
    if (f.state->config.rate_ratio == 1.0f || f.input_rate_hz <= 0 || f.output_rate_hz <= 0) return n;
    return (n * f.output_rate_hz + f.input_rate_hz - 1) / f.input_rate_hz;
}

// Takes the frame at the start of the frame buffer and codes it; or, with
// the analysis on a second thread, hands it to the analysis and, once the
// analysis is as far ahead as it may be, codes the oldest frame waiting.
// Either way, of the frames taken only the last FRAME_BUFFERS - 1 can be
// waiting afterwards. frames_done counts the frames taken.
int next_frame(EncoderFlags& f, uint8_t* out, int capacity) {
    EncoderState& st = *f.state;
    if (!st.analysis.analysis_started && !st.second_thread && second_thread_possible(f)) second_thread_start(f);
    FrameBuffer& samples = frame_buffer(st.intake);
    if (!st.second_thread) return encode_frame(f, samples[0].data(), samples[1].data(), out, capacity);
    const bool full = second_thread_full(f);
    second_thread_submit(f, samples[0].data(), samples[1].data());
    return full ? second_thread_code_next(f, out, capacity) : 0;
}

// Codes the frames still waiting for their coding: bytes copied out, or the
// first negative result of the coding. A frame refused for lack of room (-1)
// waits in the bit buffer, so the frames after it are coded all the same.
int code_waiting_frames(EncoderFlags& f, uint8_t* out, int capacity) {
    int bytes = 0;
    bool refused = false;
    while (second_thread_pending(f)) {
        const int written = second_thread_code_next(f, out ? out + bytes : nullptr, capacity_left(capacity, bytes));
        if (written < 0 && written != -1) return written;
        if (written < 0)
            refused = true;
        else
            bytes += written;
    }
    return refused ? -1 : bytes;
}

// Float arrays of at least count samples for the intake, grown once. Samples
// already in them stay in place: they are at least count long by then.
void reserve_intake(EncoderState& st, int count) {
    if (static_cast<int>(st.intake.intake_left.size()) < count) {
        st.intake.intake_left.resize(count);
        st.intake.intake_right.resize(count);
    }
}

// The meter sees the real samples as they are coded, after the converter
// and the gains; the zeros that pad the end of the stream are left out.
void measure_real_samples(EncoderFlags& f, int start, int produced) {
    EncoderState& st = *f.state;
    const int64_t real = output_length(f, st.intake.input_samples_taken) - st.intake.measured_samples;
    const int n = static_cast<int>(std::clamp<int64_t>(real, 0, produced));
    const float* const channels[2] = {&frame_buffer(st.intake)[0][start], &frame_buffer(st.intake)[1][start]};
    loudness_measure(*st.intake.loudness, channels, n);
    st.intake.measured_samples += n;
}

// Runs the sample intake over count samples per channel of the float arrays.
// samples_to_encode grows by the output length of the real input; the zeros
// that pad the end of the stream (padding) add nothing and stop as soon as
// the frames cover every real sample, since one block of them can yield
// several frames when the converter raises the rate.
int intake(EncoderFlags& f, const float* left, const float* right, int count, uint8_t* out, int capacity,
           bool padding) {
    EncoderState& st = *f.state;
    int bytes = copy_out(st.output, out, capacity, false);
    if (bytes < 0) return bytes;
    const float* in[2] = {left, right};
    if (f.input_channels == 2 && st.config.coded_channels == 1) {
        // The mix goes into the encoder's own array (where the samples may
        // already be), never into the caller's.
        reserve_intake(st, count);
        float* mixed = st.intake.intake_left.data();
        for (int i = 0; i < count; ++i) mixed[i] = (left[i] + right[i]) * 0.5f;
        in[0] = mixed;
    }
    const int needed = frames_needed(f);
    int remaining = count;
    while (remaining > 0 && !(padding && st.intake.samples_to_encode <= 0)) {
        int consumed = 0, produced = 0;
        const int start = st.intake.buffered_samples;
        take_in_samples(f, st.config, st.intake, in, remaining, consumed, produced);
        if (consumed == 0 && produced == 0) break;
        in[0] += consumed;
        if (st.config.coded_channels == 2) in[1] += consumed;
        remaining -= consumed;
        st.intake.buffered_samples += produced;
        if (!padding) {
            const int64_t before = output_length(f, st.intake.input_samples_taken);
            st.intake.input_samples_taken += consumed;
            st.intake.samples_to_encode += static_cast<int>(output_length(f, st.intake.input_samples_taken) - before);
        }
        if (st.intake.loudness) measure_real_samples(f, start, produced);
        if (st.intake.buffered_samples < needed) continue;

        int written = next_frame(f, out ? out + bytes : nullptr, capacity_left(capacity, bytes));
        ++f.frames_done;
        // A frame refused only for lack of room (-1) is coded and waits in the
        // bit buffer, so its samples are used up like those of any other frame.
        if (written < 0 && written != -1) return written;
        if (written >= 0) bytes += written;
        st.intake.buffered_samples -= f.samples_per_frame;
        st.intake.samples_to_encode -= f.samples_per_frame;
        // The samples after the frame start the next buffer, whose frame has
        // been coded by now (next_frame); the analysis may still be reading
        // the frames taken from the others.
        const FrameBuffer& taken = frame_buffer(st.intake);
        st.intake.filling_buffer = (st.intake.filling_buffer + 1) % FRAME_BUFFERS;
        for (int ch = 0; ch < st.config.coded_channels; ++ch)
            std::copy_n(taken[ch].begin() + f.samples_per_frame, st.intake.buffered_samples,
                        frame_buffer(st.intake)[ch].begin());
        if (written < 0) return written;
    }
    return bytes;
}

}  // namespace

int encode_samples_float(EncoderFlags& f, const float* left, const float* right, int count, uint8_t* out,
                         int capacity) {
    if (!configured(f)) return -3;
    if (count <= 0) return 0;
    return intake(f, left, right, count, out, capacity, false);
}

int encode_samples_int32(EncoderFlags& f, const int32_t* left, const int32_t* right, int count,
                         uint8_t* out, int capacity) {
    if (!configured(f)) return -3;
    if (count <= 0) return 0;
    EncoderState& st = *f.state;
    reserve_intake(st, count);
    const float scale = 1.0f / 65536;
    for (int i = 0; i < count; ++i) st.intake.intake_left[i] = left[i] * scale;
    for (int i = 0; i < count; ++i) st.intake.intake_right[i] = f.input_channels == 2 ? right[i] * scale : 0.0f;
    return intake(f, st.intake.intake_left.data(), st.intake.intake_right.data(), count, out, capacity, false);
}

int flush_final(EncoderFlags& f, uint8_t* out, int capacity) {
    if (!configured(f)) return -3;
    EncoderState& st = *f.state;
    // Zero blocks of about a frame at the output rate each, until the frames
    // cover the delay, every real sample and the last granule's overlap.
    const int zeros =
        std::max(f.samples_per_frame,
                 static_cast<int>(std::ceil(f.samples_per_frame * static_cast<double>(st.config.rate_ratio))));
    int bytes = 0;
    while (st.intake.samples_to_encode > 0) {
        reserve_intake(st, zeros);
        std::fill_n(st.intake.intake_left.begin(), zeros, 0.0f);
        std::fill_n(st.intake.intake_right.begin(), zeros, 0.0f);
        int written = intake(f, st.intake.intake_left.data(), st.intake.intake_right.data(), zeros,
                             out ? out + bytes : nullptr, capacity_left(capacity, bytes), true);
        if (written < 0) return written;
        bytes += written;
    }
    int waiting = code_waiting_frames(f, out ? out + bytes : nullptr, capacity_left(capacity, bytes));
    if (waiting < 0) return waiting;
    bytes += waiting;
    // What the frames hold beyond the delay and the real samples, in samples
    // at the output rate.
    const int padding = END_PADDING_BASE - st.intake.samples_to_encode;
    finish_bitstream(f.state->config, f.state->coding, f.state->output);
    int written = copy_out(st.output, out ? out + bytes : nullptr, capacity_left(capacity, bytes), true);
    if (written < 0) return written;
    bytes += written;
    id3_write_v1(st.config, st.output, st.tags.id3);
    written = copy_out(st.output, out ? out + bytes : nullptr, capacity_left(capacity, bytes), false);
    if (written < 0) return written;
    bytes += written;
    f.padding_samples = padding;
    return bytes;
}

int flush_continuing(EncoderFlags& f, uint8_t* out, int capacity) {
    if (!configured(f)) return -3;
    const int waiting = code_waiting_frames(f, out, capacity);
    if (waiting < 0) return waiting;
    finish_bitstream(f.state->config, f.state->coding, f.state->output);
    id3_write_v1(f.state->config, f.state->output, f.state->tags.id3);
    const int written = copy_out(f.state->output, out ? out + waiting : nullptr, capacity_left(capacity, waiting), true);
    return written < 0 ? written : waiting + written;
}

int restart_bitstream(EncoderFlags& f) {
    f.frames_done = 0;
    EncoderState& st = *f.state;
    id3_write_v2(st.config, st.output, st.tags.id3);
    for (auto& row : st.bitrate_histogram) row.fill(0);
    if (f.write_vbr_header) reserve_vbr_header(f, st.config, st.output, st.tags);
    return 0;
}

int output_buffer_bytes(const EncoderFlags& f) {
    return f.state ? std::max(f.state->output.bit_buffer.capacity, BIT_BUFFER_BYTES) : BIT_BUFFER_BYTES;
}

int reset_sample_intake(EncoderFlags& f) {
    EncoderState& st = *f.state;
    st.intake.samples_to_encode = INITIAL_TO_ENCODE;
    st.intake.input_samples_taken = 0;
    st.intake.buffered_samples = INITIAL_BUFFERED;
    st.intake.measured_samples = 0;
    // The converter starts over too: its position and history belong to the
    // stream before and would shift the new one's samples.
    st.intake.resample_time = {0.0, 0.0};
    for (auto& history : st.intake.resample_history) std::fill(history.begin(), history.end(), 0.0f);
    f.padding_samples = 0;
    return 0;
}

int take_track_loudness(EncoderFlags& f, TrackLoudness& loudness) {
    if (!configured(f) || !f.state->intake.loudness) return -1;
    return loudness_take(*f.state->intake.loudness, loudness);
}

}  // namespace korb
