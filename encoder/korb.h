// KORB encoder library: the public settings record and the entry points.
//
// Calling order: encoder_new (or encoder_init) -> setters -> derive_configuration
// -> encode_samples_* any number of times -> flush_final or flush_continuing ->
// encoder_close. Between output files of one run: restart_bitstream, and
// reset_sample_intake when the next file starts a fresh stream.
//
// Results are integers: byte counts or 0 for success; -1 output buffer too
// small, an invalid rate or bitrate, or a failed file operation; -2 memory
// exhausted; -3 encoder not configured; -4 psychoacoustic model failure.
#pragma once
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace korb {

// VbrSearch (--vbr-old) searches each granule's fewest bits with the outer
// loop; VbrDirect (--vbr-new) quantizes with the direct quantizer;
// VbrDirectAlias is taken as VbrDirect.
enum VbrMode : int { Cbr = 0, VbrDirectAlias = 1, VbrSearch = 2, Abr = 3, VbrDirect = 4 };

// How the outer loop compares a quantization of a granule with the best one
// so far (noise in dB: the peak over the bands, the total, and the sum over
// the distorted bands). Other values compare as FewestDistortedBands.
enum NoiseComparison : int {
    FewestDistortedBands = 0,  // then the least distortion, then the least total noise
    LowestPeakNoise = 1,
    LowestTotalNoise = 2,
    LowerTotalAndPeak = 3,     // both lower, by the preset tuning's allowances for short blocks
    WeighedPeakAndDistortion = 4,
    LeastDistortion = 5,       // then the least total noise
    LeastDistortionThenPeak = 6,  // then the lowest peak, then the least total noise
    FewerBandsOrLessDistortion = 7,
    LowestPerceptualNoise = 8,
    // The least noise over the masks, the bands' ratios summed as powers: a
    // band far below its mask adds next to nothing, one above it much. The
    // constant and average bitrates with the default model compare so where
    // FewestDistortedBands is set; no option selects it.
    LeastMaskedNoise = 9,
};

// Also the two-bit mode field of the frame header; NotSet never reaches a header.
enum ChannelMode : int { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3, NotSet = 4 };

enum ShortBlockMode : int {
    ShortBlocksNotSet = -1,
    ShortBlocksAllowed = 0,
    ShortBlocksCoupled = 1,    // both channels switch together
    ShortBlocksDispensed = 2,  // long blocks only
    ShortBlocksForced = 3,     // short blocks only
};

enum PaddingMode : int { PaddingOff = 0, PaddingAll = 1, PaddingAuto = 2 };

constexpr uint32_t SAMPLES_UNSET = 0xFFFFFFFFu;

// Receives a printf format and its arguments; null means standard error.
using MessageSink = void (*)(const char* format, va_list args);

// The tuned psychoacoustic model, its safe joint stereo, and its masking
// adjustments: signed steps of 0.25 dB, -32..31, of the bass, alto and
// treble bands and of scalefactor band 21 (on top of the treble).
struct TunedModelSettings {
    int enabled = 0;
    int safe_joint = 0;
    int bass_step = 0;
    int alto_step = 0;
    int treble_step = 0;
    int band21_step = 0;
};
enum TunedMaskBand : int { TunedBass = 0, TunedAlto = 1, TunedTreble = 2, TunedBand21 = 3 };

struct EncoderState;
struct EncoderStateDeleter {
    void operator()(EncoderState* state) const;
};

// The settings a client chooses; derive_configuration settles them (fills in
// what was left unset and resolves what conflicts) and the encoder's stages
// read the settled values from their configuration.
struct EncoderSettings {
    uint32_t sample_count = 0;
    int input_channels = 0;
    int input_rate_hz = 0;
    int output_rate_hz = 0;
    float input_gain = 0;
    float input_gain_left = 0;
    float input_gain_right = 0;
    int write_vbr_header = 0;
    int decode_mode = 0;
    int quality_level = 0;
    int channel_mode = 0;
    int auto_mid_side = 0;
    int force_mid_side = 0;
    int free_format_stream = 0;
    int bitrate_kbps = 0;
    float compression_target = 0;
    int copyright_bit = 0;
    int original_bit = 0;
    int crc_protected = 0;
    int padding_mode = 0;
    int iso_limits = 0;
    int no_reservoir = 0;
    int noise_comparison = 0;      // NoiseComparison
    int ignore_top_band = 0;       // the variable-bitrate modes leave the top scalefactor band unmeasured
    int strong_noise_shaping = 0;  // odd: the strongest noise shaping at every quality level
    TunedModelSettings tuned_model;
    int preset_tuning = 0;
    int vbr_mode = 0;
    int vbr_quality = 0;
    int abr_kbps = 0;
    int vbr_min_kbps = 0;
    int vbr_max_kbps = 0;
    int vbr_min_strict = 0;
    int lowpass_hz = 0;
    int highpass_hz = 0;
    int lowpass_width_hz = 0;
    int highpass_width_hz = 0;
    int ath_alone = 0;
    int ath_alone_short = 0;
    int ath_off = 0;
    int ath_formula = 0;
    float ath_drop_db = 0;
    int ath_adjust_type = 0;
    int ath_loudness_approx = 0;
    float ath_adjust_sensitivity_db = 0;
    int tonality_limit_hz = 0;
    int short_block_mode = 0;
    int temporal_masking = 0;
    float interchannel_ratio = 0;
    int emphasis_code = 0;
    float ms_mask_fix = 0;
    int tune_enabled = 0;
    float tune_value = 0;
    int replay_gain = 0;
    MessageSink message_sink = nullptr;
    MessageSink debug_sink = nullptr;
    MessageSink error_sink = nullptr;
};

struct EncoderFlags : EncoderSettings {
    // Results, valid after derive_configuration.
    int mpeg_version = 0;  // 1 MPEG-1, 0 MPEG-2 or MPEG-2.5
    int delay_samples = 0;
    int padding_samples = 0;
    int samples_per_frame = 0;
    int frames_done = 0;
    int header_frame_bytes = 0;
    int frames_logged = 0;

    int library_owned = 0;
    std::unique_ptr<EncoderState, EncoderStateDeleter> state;
    std::array<FILE*, 4> psy_tune_files{};
    int cpu_switch_mmx = 0;
    int cpu_switch_3dnow = 0;
    int cpu_switch_sse = 0;
};

// Life cycle.
int encoder_init(EncoderFlags& flags);
EncoderFlags* encoder_new();
int encoder_close(EncoderFlags* flags);
// Copies every setting of an unconfigured record (its fields, the preset
// tuning, the ID3 fields and switches) into another unconfigured record, which
// is then configured on its own. -1 when either has no state or is configured.
int encoder_copy_settings(EncoderFlags& to, const EncoderFlags& from);

// Setters return 0, or -1 when the value is out of range (the field is then
// unchanged). Getters return the value.
int set_sample_count(EncoderFlags& f, uint32_t v);
uint32_t get_sample_count(const EncoderFlags& f);
int set_input_channels(EncoderFlags& f, int v);
int get_input_channels(const EncoderFlags& f);
int set_input_rate_hz(EncoderFlags& f, int v);
int get_input_rate_hz(const EncoderFlags& f);
int set_output_rate_hz(EncoderFlags& f, int v);
int get_output_rate_hz(const EncoderFlags& f);
int set_input_gain(EncoderFlags& f, float v);
int set_input_gain_left(EncoderFlags& f, float v);
int set_input_gain_right(EncoderFlags& f, float v);
int set_write_vbr_header(EncoderFlags& f, int v);
int get_write_vbr_header(const EncoderFlags& f);
int set_decode_mode(EncoderFlags& f, int v);
int get_decode_mode(const EncoderFlags& f);
int set_quality_level(EncoderFlags& f, int v);
int get_quality_level(const EncoderFlags& f);
int set_channel_mode(EncoderFlags& f, int v);
int get_channel_mode(const EncoderFlags& f);
int set_auto_mid_side(EncoderFlags& f, int v);
int set_force_mid_side(EncoderFlags& f, int v);
int get_force_mid_side(const EncoderFlags& f);
int set_free_format_stream(EncoderFlags& f, int v);
int get_free_format_stream(const EncoderFlags& f);
int set_bitrate_kbps(EncoderFlags& f, int v);
int get_bitrate_kbps(const EncoderFlags& f);
int set_compression_target(EncoderFlags& f, float v);
float get_compression_target(const EncoderFlags& f);
int set_copyright_bit(EncoderFlags& f, int v);
int set_original_bit(EncoderFlags& f, int v);
int set_crc_protected(EncoderFlags& f, int v);
int set_padding_mode(EncoderFlags& f, int v);
int set_iso_limits(EncoderFlags& f, int v);
int set_no_reservoir(EncoderFlags& f, int v);
int set_noise_comparison(EncoderFlags& f, int v);
int set_ignore_top_band(EncoderFlags& f, int v);
int set_strong_noise_shaping(EncoderFlags& f, int v);  // adds its argument
int set_tuned_model(EncoderFlags& f, int v);
int set_tuned_safe_joint(EncoderFlags& f, int v);
// Combines a step of -32..31 with the band's step so far as six-bit two's
// complements, bit by bit (or), as the options and presets that adjust one
// band have always combined; -1 for another step or band.
int add_tuned_mask_step(EncoderFlags& f, int band, int step);
int set_vbr_mode(EncoderFlags& f, int v);
int get_vbr_mode(const EncoderFlags& f);
int set_vbr_quality(EncoderFlags& f, int v);
int get_vbr_quality(const EncoderFlags& f);
int set_abr_kbps(EncoderFlags& f, int v);
int get_abr_kbps(const EncoderFlags& f);
int set_vbr_min_kbps(EncoderFlags& f, int v);
int get_vbr_min_kbps(const EncoderFlags& f);
int set_vbr_max_kbps(EncoderFlags& f, int v);
int get_vbr_max_kbps(const EncoderFlags& f);
int set_vbr_min_strict(EncoderFlags& f, int v);
int set_lowpass_hz(EncoderFlags& f, int v);
int set_lowpass_width_hz(EncoderFlags& f, int v);
int set_highpass_hz(EncoderFlags& f, int v);
int set_highpass_width_hz(EncoderFlags& f, int v);
int set_ath_alone(EncoderFlags& f, int v);
int set_ath_alone_short(EncoderFlags& f, int v);
int set_ath_off(EncoderFlags& f, int v);
int set_ath_formula(EncoderFlags& f, int v);
int set_ath_drop_db(EncoderFlags& f, float v);
int set_ath_adjust_type(EncoderFlags& f, int v);
int set_ath_loudness_approx(EncoderFlags& f, int v);
int set_ath_adjust_sensitivity_db(EncoderFlags& f, float v);
int set_tonality_limit_hz(EncoderFlags& f, int v);
int set_no_short_blocks(EncoderFlags& f, int v);   // 1 Dispensed, 0 Allowed
int set_all_short_blocks(EncoderFlags& f, int v);  // 1 Forced, 0 undoes Forced only
int set_temporal_masking(EncoderFlags& f, int v);
int set_interchannel_ratio(EncoderFlags& f, float v);
int set_emphasis_code(EncoderFlags& f, int v);
int set_ms_mask_fix(EncoderFlags& f, double v);
int set_tune(EncoderFlags& f, float v);
FILE* set_psy_tune_file(EncoderFlags& f, int slot, FILE* file);  // returns the previous handle
int set_cpu_switch(EncoderFlags& f, int which, int v);           // 1 MMX, 2 3DNow!, 3 SSE
// 1: one thread; 2 (the default): the analysis on a second thread where the
// process may use two processors. Any other count is refused (-1).
int set_thread_count(EncoderFlags& f, int v);
// Measures the loudness of what is coded, for ReplayGain (below); off by default.
int set_replay_gain(EncoderFlags& f, int v);
int get_replay_gain(const EncoderFlags& f);

// Read-only results.
int get_mpeg_version(const EncoderFlags& f);
int get_delay_samples(const EncoderFlags& f);
int get_padding_samples(const EncoderFlags& f);
int get_samples_per_frame(const EncoderFlags& f);
int get_frames_done(const EncoderFlags& f);
int estimate_total_frames(const EncoderFlags& f);

// Turns the settings into the encoder's configuration and starts the bitstream.
int derive_configuration(EncoderFlags& flags);

// Sample intake. Capacity 0 means the caller guarantees room.
// The caller's arrays are never written.
int encode_samples_float(EncoderFlags& flags, const float* left, const float* right, int count, uint8_t* out,
                         int capacity);
int encode_samples_int32(EncoderFlags& flags, const int32_t* left, const int32_t* right, int count,
                         uint8_t* out, int capacity);
int flush_final(EncoderFlags& flags, uint8_t* out, int capacity);
int flush_continuing(EncoderFlags& flags, uint8_t* out, int capacity);
int restart_bitstream(EncoderFlags& flags);
int reset_sample_intake(EncoderFlags& flags);

// Bitrate histogram of the frames since the bitstream (re)started; each is a
// no-op when the record, its state or the destination is null.
void histogram_bitrate_counts(const EncoderFlags* flags, int counts[14]);
void histogram_bitrates(const EncoderFlags* flags, int kbps[14]);
void histogram_mode_totals(const EncoderFlags* flags, int totals[4]);
void histogram_mode_counts(const EncoderFlags* flags, int counts[14][4]);

// Presets: apply_preset takes a preset number (1000.. named presets, 8..320
// average bitrates; other numbers change nothing) and returns it;
// apply_preset_tuning sets the preset tuning of kind 1..3 and returns 0.
int apply_preset(EncoderFlags& flags, int number);
int apply_preset_tuning(EncoderFlags& flags, int kind);
// The number of the preset a `--preset` word names ("medium", "standard",
// "extreme", their fast forms, "insane" or "320"), 0 for another word.
int preset_number_for_name(std::string_view name, bool fast);
// A name that stands for an average bitrate ("phone" .. "studio"): its
// bitrate, and whether it also makes the stream mono; false for another name.
bool preset_bitrate_for_name(std::string_view name, int& kbps, bool& mono);
// Constant-bitrate frames come in the standard's bitrates only (MPEG-1's from
// 32 kbps on, MPEG-2's below): kbps itself, or the nearest of them.
int frame_bitrate_nearest(int kbps);

// ID3 tags. Fields are set before derive_configuration; the texts are UTF-8
// and are copied. A version 1.1 tag (Latin-1) is written at the end once a
// field is set, a version 2.3 tag at the start on request or when a text does
// not fit version 1: too long, or with characters Latin-1 lacks.
using Id3GenreCallback = void (*)(int index, const char* name, void* user);
void id3_init(EncoderFlags& flags);
void id3_list_genres(Id3GenreCallback callback, void* user);  // alphabetical order
void id3_add_v2(EncoderFlags& flags);
void id3_v1_only(EncoderFlags& flags);
void id3_v2_only(EncoderFlags& flags);
void id3_space_v1(EncoderFlags& flags);  // pad version 1 fields with spaces
void id3_pad_v2(EncoderFlags& flags);    // 128 bytes of padding in the version 2 tag
int id3_set_title(EncoderFlags& flags, const char* text);
int id3_set_artist(EncoderFlags& flags, const char* text);
int id3_set_album(EncoderFlags& flags, const char* text);
int id3_set_comment(EncoderFlags& flags, const char* text);
// The album artist (TPE2), which only the version 2 tag holds; it adds one.
int id3_set_album_artist(EncoderFlags& flags, const char* text);
int id3_set_year(EncoderFlags& flags, const char* text);   // 1..9999
int id3_set_track(EncoderFlags& flags, const char* text);  // 1..255
// The number of tracks, 1..255 (0 for none; -1 for other numbers). Only the
// version 2 tag holds it ("3/12"), so a total adds one.
int id3_set_track_total(EncoderFlags& flags, int total);
// A genre number 0..147 or a name (case ignored); -1 when it is neither.
int id3_set_genre(EncoderFlags& flags, const char* text);
// The front cover, a JPEG or PNG picture of at most 16 MiB (bytes copied), as
// an APIC frame of the version 2 tag, which it adds. -1 when the bytes are
// neither kind, -2 when there are more; the picture is then unchanged. No
// bytes (size 0) take the picture away.
int id3_set_picture(EncoderFlags& flags, const uint8_t* bytes, size_t size);
// "image/jpeg" or "image/png" by the bytes' signature, null for anything else.
const char* id3_picture_mime(const uint8_t* bytes, size_t size);
// Bytes an output buffer must hold so that no call is refused for lack of
// room: 16384, more while a version 2 tag with a picture is waiting to go
// out. Valid after derive_configuration and restart_bitstream.
int output_buffer_bytes(const EncoderFlags& flags);

// The VBR header frame: after the final flush the client rewrites the frame
// reserved at the start of the file (opened for reading and writing).
// Returns 0 (also when the header is off), or -1 when no frame was logged, the
// file does not hold the reserved frame or a file operation fails.
int write_vbr_header_to_file(EncoderFlags& flags, FILE* file);
// "Writing KORB Tag..." (start non-zero) or "done\n", when the header is on.
void vbr_header_notice(const EncoderFlags& flags, int start);

// ReplayGain 2.0. With set_replay_gain the encoder measures the EBU R128
// loudness of the samples it codes (after resampling and the input gains)
// and their sample peak, and the version 2 tag at the start of each file
// gets room for the ReplayGain frames (unless only a version 1 tag is
// wanted). After the final flush and write_vbr_header_to_file, the client
// takes the file's measurement, and writes the gains into the finished file;
// an album's gain is written into its files once the last one is measured.
//
// The measurement of one file: the energies of its 400 ms gating blocks
// (75 % overlap) summed in bins of 0.1 LU from -70 LUFS up, and its peak.
constexpr int LOUDNESS_BINS = 1000;
struct TrackLoudness {
    std::vector<double> bin_energy;  // LOUDNESS_BINS sums of block energies
    std::vector<int64_t> bin_blocks; // LOUDNESS_BINS block counts
    double peak = 0;                 // largest sample magnitude, 1.0 = full scale
};
// Gains in dB relative to -18 LUFS; a part that is not known is not written.
struct ReplayGain {
    bool track_known = false;
    double track_gain_db = 0;
    double track_peak = 0;
    bool album_known = false;
    double album_gain_db = 0;
    double album_peak = 0;
};
// Moves the measurement of the samples taken in since the configuration or
// the last call into `loudness` and starts a new one. -1 when the encoder is
// not configured or does not measure.
int take_track_loudness(EncoderFlags& flags, TrackLoudness& loudness);
// The track part of a file's ReplayGain; track_known stays false when no
// block reaches the gates (silence, or less than 0.4 s).
ReplayGain track_replay_gain(const TrackLoudness& track);
// The album part over the tracks: their blocks gated together, the largest peak.
ReplayGain album_replay_gain(const std::vector<TrackLoudness>& tracks);
// Writes the known parts into a finished file (opened for reading and
// writing): the TXXX frames REPLAYGAIN_TRACK_GAIN, _TRACK_PEAK, _ALBUM_GAIN
// and _ALBUM_PEAK into the room of its version 2 tag (frames of the same
// names are replaced), and, when it starts with a header frame of this
// encoder, the radio (track) and audiophile (album) replay gain and the peak
// of the encoder tag, whose CRC is renewed. Nothing moves in the file. 0, or
// -1 when the tag has no room or a file operation fails.
int write_replay_gain_to_file(FILE* file, const ReplayGain& gain);

// Version strings and reports.
const char* version_full();
const char* version_short();
const char* version_tag();
const char* project_address();
void print_config(const EncoderFlags& flags);
void print_internals(const EncoderFlags& flags);

}  // namespace korb
