// The arguments of cuesheet mode: the sheet, the output name and the options
// after it, and the usage text of the mode.
#pragma once
#include <climits>
#include <cstdio>
#include <string>

namespace korb {

constexpr const char* CUESHEET_WORD = "CUESHEET";
constexpr int MAX_CUESHEET_JOBS = 64;

struct CuesheetArgs {
    std::string cuesheet_name;
    std::string output_name;  // a base name, or a naming rule with --naming-rule
    bool gap_removal = false;  // --nogap: a track ends where the next track's gap begins
    bool gapless = false;      // --gapless: the tracks are one continuous stream
    bool tagging = false;      // --tag: ID3 fields from the sheet
    bool same_folder = false;  // --same-folder: audio files are next to the sheet
    bool base_name_mode = true;  // false after --naming-rule
    int first_track = 1;
    int last_track = INT_MAX;
    int jobs = 1;  // --jobs: tracks encoded at a time
};

// Reads the options after the output name, argv[from] on. -1, after the
// message and the usage text, on a word that is no option or a bad value.
int read_cuesheet_options(CuesheetArgs& args, int argc, const char* const* argv, int from);

// The arguments from the word CUESHEET at argv[at] on: the sheet, the output
// name and the options. -1, after the message and the usage text, when they
// are missing or wrong.
int read_cuesheet_args(CuesheetArgs& args, int argc, const char* const* argv, int at);

void print_cuesheet_usage(FILE* stream);

}  // namespace korb
