#include "cuesheet_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "audio/input.h"
#include "cuesheet_jobs.h"
#include "cuesheet_names.h"
#include "cover_art.h"
#include "cuesheet_tags.h"
#include "encode_file.h"
#include "frontend_options.h"
#include "korb.h"

namespace korb {

void EncoderRecordCloser::operator()(EncoderFlags* flags) const { encoder_close(flags); }

namespace {

// A track result that ends the run with the status.
TrackResult ended(TrackResult result, int status) {
    result.status = status;
    result.ends_run = true;
    return result;
}

// The encoder reads the track's samples only: from its start, and no further
// than its end whatever kind of input holds it.
FileStatus position_input(EncoderFlags& flags, const FrontEndOptions& fe, InputSource& source, const TrackSpan& span,
                          uint32_t total_samples) {
    return place_input(flags, fe, source, span.start, std::min(span.end - span.start, total_samples));
}

// Each track's file is taken as an input name is: as the kind an input
// option gave, else as the kind its name tells, else by its header.
InputFormat track_input_kind(const CuesheetRun& run, const std::string& file) {
    return run.input_kind != INPUT_NONE ? run.input_kind : input_kind_from_name(file.c_str());
}

// The folders that a track's output name asks for. One that cannot be made
// leaves the output to fail when it is created.
void make_output_folders(const std::string& out_name) {
    const std::filesystem::path folder = std::filesystem::path(out_name).parent_path();
    std::error_code error;
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
}

// Opens track k's input and, in the folders its name asks for, its output.
FileStatus open_track_files(EncoderFlags& flags, FrontEndOptions& fe, const CuesheetRun& run, int k,
                            const std::string& out_name, OpenFile& file) {
    const std::string& name = run.sheet->entries[k].file;
    make_output_folders(out_name);
    return open_files(flags, fe, track_input_kind(run, name), name, out_name, file);
}

// "mm:ss:ff" of a sample count at the rate, as a sheet writes times.
std::string samples_time_text(uint32_t samples, int rate_hz) {
    const uint32_t rate = static_cast<uint32_t>(rate_hz);
    const uint32_t seconds = samples / rate;
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 60, seconds % 60,
                  samples % rate / (rate / CUE_FRAMES_PER_SECOND));
    return text;
}

// True, after a message naming the track, its start and the length of its
// file, when track k starts at or after the end of its open input; false
// when it starts inside or the length is not known.
bool starts_past_end(const CuesheetRun& run, int k, const InputSource& source) {
    const int start_time = cuesheet_track_start(*run.sheet, k, run.args.gap_removal);
    const uint32_t length = stated_sample_count(source);
    const int rate_hz = source.rate_hz;
    if (start_time == CUE_NO_TIME || length == LENGTH_UNKNOWN || rate_hz < CUE_FRAMES_PER_SECOND) return false;
    if (cue_time_to_samples(start_time, rate_hz) < length) return false;
    std::fprintf(stderr, "Error: track %d starts at %s, past the end of %s at %s (mm:ss:ff)\n", k,
                 cue_time_text(start_time).c_str(), run.sheet->entries[k].file.c_str(),
                 samples_time_text(length, rate_hz).c_str());
    return true;
}

// What the tracks of a run share.
struct TrackContext {
    const CuesheetRun& run;
    // The front end's settings as the first track's input left them; each
    // track works on its own copy.
    FrontEndOptions options;
};

// The result of a track that is given up at this step.
TrackResult given_up(TrackResult result, OpenFile& file, int status) {
    abandon_file(file);
    return ended(result, status);
}

// One track of a run without --gapless, as a stream of its own: a fresh
// encoder with the run's settings, the tags the serial run would have set by
// then, its own input and output.
TrackResult encode_fresh_track(const TrackContext& context, int k, bool quiet) {
    const CuesheetRun& run = context.run;
    const CuesheetArgs& args = run.args;
    const Cuesheet& sheet = *run.sheet;
    FrontEndOptions fe = context.options;
    if (quiet) fe.silent_level = std::max(fe.silent_level, 10);

    TrackResult result;
    result.out_name = cuesheet_output_name(args, sheet, k);
    EncoderRecord encoder(encoder_new());
    if (!encoder || encoder_copy_settings(*encoder, *run.settings) != 0) {
        std::fputs("fatal error during initialization\n", stderr);
        return ended(result, 1);
    }
    EncoderFlags& flags = *encoder;
    // The tag setters keep a field that a track lacks, so the fields are those
    // of the earlier tracks of the run where this one has none.
    if (args.tagging)
        for (int j = args.first_track; j <= k; ++j) cuesheet_tag_track(flags, sheet, j);

    OpenFile file;
    FileStatus opened = open_track_files(flags, fe, run, k, result.out_name, file);
    if (opened.status != 0) return given_up(result, file, opened.ends_run ? opened.status : -1);
    // Tracks of the first track's file were checked before the run began.
    if (starts_past_end(run, k, *file.source)) return given_up(result, file, 1);
    // Before the configuration, which starts the stream with its version 2 tag.
    take_input_tags(flags, fe, *file.source);
    uint32_t total = get_sample_count(flags);
    int configured = configure_encoder(flags, *file.source);
    if (configured < 0) return given_up(result, file, configured);
    TrackSpan span;
    if (!cuesheet_track_span(sheet, k, args.gap_removal, get_input_rate_hz(flags), total, span))
        return given_up(result, file, -1);
    result.label = span.label;
    FileStatus placed = position_input(flags, fe, *file.source, span, total);
    if (placed.ends_run) return given_up(result, file, placed.status);
    // The console display belongs to one track at a time.
    if (!quiet) start_display(flags, fe);
    FileStatus encoded = encode_stream(flags, fe, file, false, span.label, result.out_name);
    if (encoded.ends_run) return given_up(result, file, encoded.status);
    result.status = encoded.status;
    result.measured.path = result.out_name;
    FileStatus finished = finish_file(flags, fe, file, &result.measured);
    if (finished.ends_run) return ended(result, finished.status);
    if (finished.status != 0) result.status = 1;
    return result;
}

// With --replaygain, once every track is done: the album gain over the
// tracks of the sheet, written into their files. A range that leaves tracks
// out is not the album. The status is that of the first failed track, or of
// the writing.
int finish_album(const EncoderFlags& flags, const CuesheetRun& run, int silent_level,
                 std::vector<TrackResult> results) {
    const int status = first_failure(results);
    if (!get_replay_gain(flags)) return status;
    if (run.args.first_track != 1 || run.args.last_track != run.sheet->track_count()) {
        std::fputs("Note: no album gain, since --track leaves tracks of the sheet out\n", stderr);
        return status;
    }
    std::vector<MeasuredFile> album;
    for (TrackResult& result : results) {
        if (result.status != 0) result.measured.finished = false;
        album.push_back(std::move(result.measured));
    }
    const int written = write_album_gain(album, silent_level);
    return status != 0 ? status : written;
}

// Every output name of the range once, and none is standard output: only
// then can the tracks be written side by side as the serial run writes them.
bool names_allow_side_by_side(const CuesheetRun& run) {
    std::set<std::string> names;
    for (int k = run.args.first_track; k <= run.args.last_track; ++k) {
        std::string name = cuesheet_output_name(run.args, *run.sheet, k);
        if (name == "-" || !names.insert(name).second) return false;
    }
    return true;
}

int encode_fresh_tracks(EncoderFlags& flags, const FrontEndOptions& fe, CuesheetRun& run, OpenFile& first) {
    // The first track's files were opened for the configuration; each track
    // opens its own.
    abandon_file(first);
    const CuesheetArgs& args = run.args;
    TrackContext context{run, fe};
    int jobs = std::min(args.jobs, args.last_track - args.first_track + 1);
    if (jobs > 1 && !names_allow_side_by_side(run)) {
        std::fputs("Note: the tracks are encoded one at a time, since two of them have the same output name\n",
                   stderr);
        jobs = 1;
    }
    if (jobs == 1) {
        auto encode = [&](int k) { return encode_fresh_track(context, k, false); };
        return finish_album(flags, run, fe.silent_level,
                            encode_tracks_in_turn(args.first_track, args.last_track, encode));
    }

    if (fe.silent_level < 10) {
        // Every track's own file, as the naming rule makes it.
        std::vector<EncodingTarget> targets;
        for (int k = args.first_track; k <= args.last_track; ++k)
            targets.push_back({run.sheet->entries[k].file + " track " + std::to_string(k),
                               cuesheet_output_name(args, *run.sheet, k)});
        print_encoding_report(flags, targets);
        std::fflush(stderr);
    }
    auto started = std::chrono::steady_clock::now();
    auto encode = [&](int k) { return encode_fresh_track(context, k, true); };
    std::vector<TrackResult> results = encode_tracks_side_by_side(
        args.first_track, args.last_track, jobs, fe.silent_level >= 10, encode);
    if (fe.silent_level < 1) {
        std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
        auto encoded = std::count_if(results.begin(), results.end(), [](const TrackResult& result) {
            return result.status == 0 && !result.out_name.empty();
        });
        std::fprintf(stderr, "%d of %d tracks encoded in %.1f s, %d at a time\n", static_cast<int>(encoded),
                     static_cast<int>(results.size()), seconds.count(), jobs);
        std::fflush(stderr);
    }
    return finish_album(flags, run, fe.silent_level, std::move(results));
}

// Whether track k can take over the samples that the track before leaves in
// the encoder: it has a start, its input can be read and its output created.
// If not, the track before is finished as the last of the stream, so that no
// audio is lost when the run ends at track k.
bool can_continue_into(const CuesheetRun& run, int k) {
    const CuesheetArgs& args = run.args;
    const Cuesheet& sheet = *run.sheet;
    if (cuesheet_track_start(sheet, k, args.gap_removal) == CUE_NO_TIME) return false;
    const std::string& input_name = sheet.entries[k].file;
    if (input_name != "-") {
        FILE* input = std::fopen(input_name.c_str(), "rb");
        if (!input) return false;
        std::fclose(input);
    }
    const std::string output_name = cuesheet_output_name(args, sheet, k);
    if (output_name == "-") return true;
    make_output_folders(output_name);
    std::error_code error;
    const bool existed = std::filesystem::exists(output_name, error);
    FILE* output = std::fopen(output_name.c_str(), "ab");
    if (!output) return false;
    std::fclose(output);
    if (!existed) std::remove(output_name.c_str());
    return true;
}

// --gapless: one encoder for the whole range; the samples that a track leaves
// in the encoder start the next track's file.
int encode_gapless(EncoderFlags& flags, FrontEndOptions& fe, CuesheetRun& run, OpenFile& file,
                   std::string& out_path) {
    const CuesheetArgs& args = run.args;
    const Cuesheet& sheet = *run.sheet;
    if (args.jobs > 1)
        std::fputs("Note: --gapless encodes the tracks as one stream, one at a time\n", stderr);
    uint32_t total = get_sample_count(flags);
    auto encode = [&](int k) -> TrackResult {
        TrackResult result;
        if (k > args.first_track) {
            if (args.tagging) cuesheet_tag_track(flags, sheet, k);
            out_path = cuesheet_output_name(args, sheet, k);
            FileStatus opened = open_track_files(flags, fe, run, k, out_path, file);
            if (opened.ends_run) return given_up(result, file, opened.status);
            total = get_sample_count(flags);
            if (opened.status == 0) take_input_tags(flags, fe, *file.source);
            restart_bitstream(flags);
            if (opened.status != 0) return given_up(result, file, -1);
            if (starts_past_end(run, k, *file.source)) return given_up(result, file, 1);
        }
        TrackSpan span;
        if (!cuesheet_track_span(sheet, k, args.gap_removal, get_input_rate_hz(flags), total, span))
            return given_up(result, file, -1);
        FileStatus placed = position_input(flags, fe, *file.source, span, total);
        if (placed.ends_run) return given_up(result, file, placed.status);
        start_display(flags, fe);
        bool continuation = k != args.last_track && can_continue_into(run, k + 1);
        FileStatus encoded = encode_stream(flags, fe, file, continuation, span.label, out_path);
        if (encoded.ends_run) return given_up(result, file, encoded.status);
        result.status = encoded.status;
        result.measured.path = out_path;
        FileStatus finished = finish_file(flags, fe, file, &result.measured);
        if (finished.ends_run) return ended(result, finished.status);
        if (finished.status != 0) result.status = 1;
        return result;
    };
    return finish_album(flags, run, fe.silent_level,
                        encode_tracks_in_turn(args.first_track, args.last_track, encode));
}

}  // namespace

bool cuesheet_track_span(const Cuesheet& sheet, int k, bool gap_removal, int rate_hz,
                         uint32_t total_samples, TrackSpan& span) {
    const CueTrack& track = sheet.entries[k];
    int start_time = cuesheet_track_start(sheet, k, gap_removal);
    int end_time = cuesheet_track_end(sheet, k, gap_removal);
    std::string end_text = "LAST";
    span.start = cue_time_to_samples(start_time, rate_hz);
    span.end = total_samples;
    if (end_time != CUE_END_OF_FILE && end_time != CUE_NO_TIME) {
        span.end = cue_time_to_samples(end_time, rate_hz);
        end_text = cue_time_text(end_time);
    }
    if (start_time == CUE_NO_TIME) {
        std::fprintf(stderr, "ERROR: fatal error in cuesheet.\n       Track %d has no INDEX 01.\n", k);
        return false;
    }
    span.label = track.file + " [" + cue_time_text(start_time) + ", " + end_text + ")";
    if (span.start >= span.end) {
        std::fprintf(stderr, "ERROR: fatal error in cuesheet.\n       Track %d does not start before its end: %s\n",
                     k, span.label.c_str());
        return false;
    }
    return true;
}

int cuesheet_open_first(EncoderFlags& flags, FrontEndOptions& fe, CuesheetRun& run, bool nogap_list_given,
                        std::string& out_path, OpenFile& file) {
    CuesheetArgs& args = run.args;
    if (nogap_list_given) {
        std::fputs("ERROR: Do not put \"--nogap\" in korb options when using cuesheet input mode.\n"
                   "       Try \"--gapless\" option instead in cuesheet options.\n",
                   stderr);
        return -1;
    }
    run.sheet = cuesheet_load(args.cuesheet_name, args.same_folder);
    if (!run.sheet) {
        std::fprintf(stderr, "ERROR: Cannot open %s\n", args.cuesheet_name.c_str());
        return -1;
    }
    const Cuesheet& sheet = *run.sheet;
    for (const std::string& warning : sheet.warnings)
        std::fprintf(stderr, "Warning: %s: %s\n", args.cuesheet_name.c_str(), warning.c_str());

    int n = sheet.track_count();
    args.first_track = std::max(args.first_track, 1);
    args.last_track = std::min(args.last_track, n);
    if (args.first_track > args.last_track) {
        if (n == 0)
            std::fprintf(stderr, "Warning: %s holds no TRACK of type AUDIO; nothing is encoded\n",
                         args.cuesheet_name.c_str());
        else
            std::fprintf(stderr, "Warning: no track of %s in the range given (it has %d); nothing is encoded\n",
                         args.cuesheet_name.c_str(), n);
        return 0;
    }

    // Standard output cannot be rewound to write the VBR header frame; a rule
    // without escapes sends every track there.
    if (cuesheet_output_name(args, sheet, args.first_track) == "-") set_write_vbr_header(flags, 0);
    // A track that continues the stream has no encoder delay of its own and
    // no padding, and its header frame would decode as a frame of silence
    // between the tracks.
    if (args.gapless && args.first_track < args.last_track && get_write_vbr_header(flags)) {
        std::fputs("Note: Disabling VBR Xing/Info tag since it interferes with --gapless\n", stderr);
        set_write_vbr_header(flags, 0);
    }
    // Without --ti, --tag takes the cover that lies beside the sheet for every track.
    if (args.tagging && !fe.picture_given) {
        const std::string cover = picture_beside(args.cuesheet_name);
        if (!cover.empty()) set_picture_file(flags, cover, "Warning");
    }
    // Taken before the first track's input and tags change the record.
    run.settings.reset(encoder_new());
    if (!run.settings || encoder_copy_settings(*run.settings, flags) != 0) {
        std::fputs("fatal error during initialization\n", stderr);
        return 1;
    }
    if (args.tagging) cuesheet_tag_track(flags, sheet, args.first_track);
    out_path = cuesheet_output_name(args, sheet, args.first_track);
    run.input_kind = fe.input_format;
    FileStatus opened = open_track_files(flags, fe, run, args.first_track, out_path, file);
    if (opened.status != 0) return opened.ends_run ? opened.status : -1;  // no output: the run ends here
    // Before anything is written: a track of this file that starts past its
    // end would be an empty file.
    const std::string& first_file = sheet.entries[args.first_track].file;
    bool past_end = false;
    for (int k = args.first_track; k <= args.last_track; ++k)
        if (sheet.entries[k].file == first_file && starts_past_end(run, k, *file.source)) past_end = true;
    if (past_end) {
        std::fputs("No track is encoded.\n", stderr);
        abandon_file(file);
        return 1;
    }
    return 0;
}

int cuesheet_encode_tracks(EncoderFlags& flags, FrontEndOptions& fe, CuesheetRun& run, OpenFile& file,
                           std::string& out_path) {
    if (run.args.gapless) return encode_gapless(flags, fe, run, file, out_path);
    return encode_fresh_tracks(flags, fe, run, file);
}

}  // namespace korb
