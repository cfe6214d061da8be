// Cuesheet mode in the driver: loading the sheet and opening the first
// track's files, then the loop that encodes each track into its own file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cuesheet.h"
#include "cuesheet_args.h"
#include "encode_file.h"
#include "frontend_options.h"

namespace korb {

struct EncoderFlags;

struct EncoderRecordCloser {
    void operator()(EncoderFlags* flags) const;
};
using EncoderRecord = std::unique_ptr<EncoderFlags, EncoderRecordCloser>;

struct CuesheetRun {
    CuesheetArgs args;
    std::unique_ptr<Cuesheet> sheet;
    // The input kind that the options gave (INPUT_NONE when none did).
    InputFormat input_kind = INPUT_NONE;
    // The settings as parsed, never configured: without --gapless every track
    // is a fresh stream of its own encoder with these settings.
    EncoderRecord settings;
};

// After the options are parsed: refuses a nogap list, loads the sheet,
// clamps the track range, tags and names the first track and opens its
// files, and refuses the run (status 1) when a track of the first track's
// file starts past that file's end. file.out stays null when the run ends
// here; the result is then its status.
int cuesheet_open_first(EncoderFlags& flags, FrontEndOptions& fe, CuesheetRun& run, bool nogap_list_given,
                        std::string& out_path, OpenFile& file);

// After the configuration is derived from the first track's input: encodes
// every track of the range. The status is that of the first track that
// failed; a track that cannot be opened or placed ends the run.
int cuesheet_encode_tracks(EncoderFlags& flags, FrontEndOptions& fe, CuesheetRun& run, OpenFile& file,
                           std::string& out_path);

// Where track k's samples lie in its input, at the input's rate and with its
// sample count (SAMPLES_UNSET when unknown), and its label "file [start, end)".
struct TrackSpan {
    uint32_t start = 0;
    uint32_t end = 0;
    std::string label;
};
// False, after "ERROR: fatal error in cuesheet." and the reason, when the
// track has no start or does not start before its end.
bool cuesheet_track_span(const Cuesheet& sheet, int k, bool gap_removal, int rate_hz,
                         uint32_t total_samples, TrackSpan& span);

}  // namespace korb
