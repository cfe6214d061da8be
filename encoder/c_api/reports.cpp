// What the `korb` program shows of an encoding through the C interface: the
// settled input, the estimate of the frames, the bitrate histogram, the
// configuration report and the ReplayGain of the files; and the per-file
// sample count and the copy of an encoder's settings.
#include "c_api/handle.h"
#include "state.h"
#include "tables/stream_tables.h"

using korb::EncoderFlags;
using korb::c_api::read_settled;

namespace {

// The measured files, or the error that keeps their gains from being read.
int check_gain(const korb_encoder* enc, const korb_replay_gain* gain) {
    // The order decides which error is told: a measurement that was never asked for is reported
    // before one that failed, and only then does an empty list mean that no file has ended yet.
    // KORB_OK therefore promises at least one entry in measured.
    if (!enc || !gain) return KORB_ERR_NULL_POINTER;
    if (!enc->settings.replay_gain) return KORB_ERR_NO_REPLAY_GAIN;
    if (enc->measure_failed) return KORB_ERR_OUT_OF_MEMORY;
    return enc->measured.empty() ? KORB_ERR_NOT_FLUSHED : KORB_OK;
}

// The values are matched by position, so their order must stay that of the fields in
// korb_replay_gain.
void give_gain(const korb::ReplayGain& from, korb_replay_gain& to) {
    to = korb_replay_gain{from.track_known, from.track_gain_db, from.track_peak,
                          from.album_known, from.album_gain_db, from.album_peak};
}

}  // namespace

extern "C" {

// Goes through change_tags and not change_settings, because the count may still change after
// korb_encoder_configure, up to the start of the stream.
int korb_encoder_set_sample_count(korb_encoder* enc, int64_t samples) {
    return korb::c_api::change_tags(enc, [&](EncoderFlags& f) -> int {
        // -1 means that the count is not known. SAMPLES_UNSET is the record's own mark for that,
        // so a real count has to stay below it; this also keeps the cast to 32 bits exact.
        if (samples < -1 || samples >= korb::SAMPLES_UNSET) return KORB_ERR_INVALID_SAMPLE_COUNT;
        const uint32_t count = samples < 0 ? korb::SAMPLES_UNSET : static_cast<uint32_t>(samples);
        korb::set_sample_count(f, count);
        // The configured encoder works on its own copy of the settings, which would otherwise keep
        // the old count.
        if (enc->coder) korb::set_sample_count(*enc->coder, count);
        return KORB_OK;
    });
}

// The new handle takes over settings, not progress: it is unconfigured, with no stream begun and
// no files measured. The caller owns it and frees it with korb_encoder_free. Null comes back for a
// null source or when making the copy fails, and then nothing is left allocated.
korb_encoder* korb_encoder_clone(const korb_encoder* from) {
    if (!from) return nullptr;
    korb_encoder* enc = korb_encoder_new();
    if (!enc) return nullptr;
    if (korb::encoder_copy_settings(enc->settings, from->settings) != 0) {
        korb_encoder_free(enc);
        return nullptr;
    }
    // This switch lies in the handle and not in the settings record, so encoder_copy_settings
    // cannot bring it along.
    enc->tags_in_stream = from->tags_in_stream;
    return enc;
}

// read_settled is noexcept and does not go through guarded, so a read passed to it must not throw:
// an exception would end the program.
int korb_encoder_get_input_rate(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.input_rate_hz; });
}

int korb_encoder_get_channels(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.input_channels; });
}

int korb_encoder_get_mid_side_forced(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.force_mid_side; });
}

int korb_encoder_get_compression_ratio(const korb_encoder* enc, double* ratio) {
    return read_settled(enc, [&](const EncoderFlags& f) -> int {
        // Tested inside the read, so a handle that is not configured yet is reported first,
        // whatever ratio is.
        if (!ratio) return KORB_ERR_NULL_POINTER;
        *ratio = f.compression_target;
        return KORB_OK;
    });
}

int korb_encoder_get_estimated_frames(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int {
        // An unknown sample count gives 0 frames, so a caller has to read 0 as no estimate.
        return f.sample_count == korb::SAMPLES_UNSET ? 0 : korb::estimate_total_frames(f);
    });
}

// The encoder's table rows: 0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5.
int korb_mpeg_bitrate(int mpeg_version, int index) {
    // The version is given times ten, so 25 is MPEG-2.5 and picks row 2. Any other number gives -1
    // and is refused below.
    const int row = mpeg_version == 10 ? 1 : mpeg_version == 20 ? 0 : mpeg_version == 25 ? 2 : -1;
    // Index 0 is free format and 15 is not allowed in an MPEG header, which leaves 1 to 14 as
    // indexes with a bitrate.
    if (row < 0 || index < 1 || index > 14) return KORB_ERR_INVALID_BITRATE;
    return korb::bitrate_table[row][index];
}

int korb_encoder_get_histogram(const korb_encoder* enc, int* kbps, int* frames, int* mode_frames,
                               int* mode_totals) {
    return read_settled(enc, [&](const EncoderFlags& f) -> int {
        int counts[KORB_HISTOGRAM_BITRATES][4];
        korb::histogram_bitrates(&f, kbps);
        korb::histogram_bitrate_counts(&f, frames);
        korb::histogram_mode_totals(&f, mode_totals);
        // The C side has one flat array of KORB_HISTOGRAM_BITRATES * 4 numbers, while the encoder
        // fills rows of four, hence the copy through counts. Row 2, mode 3 lands at 2 * 4 + 3 =
        // 11. A null mode_frames skips this part only.
        if (mode_frames) {
            korb::histogram_mode_counts(&f, counts);
            for (int i = 0; i < KORB_HISTOGRAM_BITRATES; ++i)
                for (int m = 0; m < 4; ++m) mode_frames[i * 4 + m] = counts[i][m];
        }
        return KORB_OK;
    });
}

int korb_encoder_print_configuration(const korb_encoder* enc, int verbose) {
    return read_settled(enc, [&](const EncoderFlags& f) -> int {
        // Checked before anything is printed, so a refused call shows no half report.
        if (verbose != 0 && verbose != 1) return KORB_ERR_INVALID_SWITCH;
        korb::print_config(f);
        if (verbose) korb::print_internals(f);
        return KORB_OK;
    });
}

const char* korb_project_address(void) { return korb::project_address(); }

int korb_encoder_get_track_gain(const korb_encoder* enc, korb_replay_gain* gain) {
    if (const int check = check_gain(enc, gain); check != KORB_OK) return check;
    return korb::c_api::guarded([&]() -> int {
        // The last entry is the file that ended most recently. check_gain has ruled out an empty
        // list, without which back() would be undefined.
        give_gain(korb::track_replay_gain(enc->measured.back()), *gain);
        return KORB_OK;
    });
}

int korb_encoder_get_album_gain(const korb_encoder* enc, korb_replay_gain* gain) {
    if (const int check = check_gain(enc, gain); check != KORB_OK) return check;
    return korb::c_api::guarded([&]() -> int {
        // The album is worked out from every file measured so far, so the answer can change after
        // each further file.
        give_gain(korb::album_replay_gain(enc->measured), *gain);
        return KORB_OK;
    });
}

// Needs no encoder: the gains come from the caller, for instance as one of the two calls above
// gave them.
int korb_write_replay_gain_to_file(FILE* file, const korb_replay_gain* gain) {
    if (!file || !gain) return KORB_ERR_NULL_POINTER;
    return korb::c_api::guarded([&]() -> int {
        korb::ReplayGain g;
        // Any nonzero flag from C counts as known.
        g.track_known = gain->track_known != 0;
        g.track_gain_db = gain->track_gain_db;
        g.track_peak = gain->track_peak;
        g.album_known = gain->album_known != 0;
        g.album_gain_db = gain->album_gain_db;
        g.album_peak = gain->album_peak;
        return korb::write_replay_gain_to_file(file, g) == 0 ? KORB_OK : KORB_ERR_FILE;
    });
}

}  // extern "C"
