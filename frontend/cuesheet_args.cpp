/*
 * Turns the command-line words from CUESHEET on into a CuesheetArgs record. read_cuesheet_args
 * resets the record, takes the two names by position and leaves the rest to read_cuesheet_options,
 * which stores each option as it meets it, so what came before a bad word stays set. Bad words and
 * values go through usage_error, whose -1 is handed up unchanged. Track numbers are checked for
 * form only; the run fits them to the sheet once it is loaded.
 */
#include "cuesheet_args.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace korb {

namespace {

// Printed as it stands (not as a format).
constexpr const char* CUESHEET_USAGE =
    "USAGE:\n"
    "  korb [korb-options] CUESHEET <cuesheet> <output-name> [cuesheet-options]\n"
    "\n"
    "[korb-options]     your favorite options for korb\n"
    "<cuesheet>         cuesheet filename to be processed\n"
    "<output-name>      base name or naming rule of output files\n"
    "[cuesheet-options]\n"
    "  --naming-rule    assume <output-name> to be a naming rule\n"
    "                   available rules (with a prefix % or $) for naming files:\n"
    "                      %t (title of the track);     %T (title of the album);\n"
    "                      %p (performer of the track); %P (performer of the album);\n"
    "                      %n (track number).\n"
    "                   by default, assume <output-name> to be a base name\n"
    "                      01<output-name>.mp3, 02<output-name>.mp3, ...\n"
    "  --track <tracks> specify tracks to be encoded\n"
    "                   <tracks> must be one of the following formats:\n"
    "                       1 (only track #1);   1-12 (from #1 to #12);\n"
    "                      -3 (from #1 to #3);     5- (from #5 to last).\n"
    "  --nogap          delete gap between tracks\n"
    "  --gapless        enable gapless encoding (same as \"--nogap\" of korb option)\n"
    "  --tag            add tag infomation from the cuesheet, and cover.jpg,\n"
    "                   folder.jpg or front.jpg beside it as the front cover\n"
    "                   (--ti before CUESHEET gives every track its picture)\n"
    "  --same-folder    ignore absolute path of audio source in the cuesheet\n"
    "  --jobs <n>       encode <n> tracks at a time (1 to 64; not with --gapless)\n"
    "\n"
    "EXAMPLE:\n"
    "  korb --preset standard CUESHEET CDImage.cue album --tag --track 3-4\n"
    "  korb --preset standard CUESHEET CDImage.cue %t.mp3 --naming-rule --tag\n"
    "\n";

// The format must hold exactly one %s. The user's word is passed as its argument, so a percent
// sign in it is printed as it stands.
int usage_error(const char* format, const char* value) {
    std::fprintf(stderr, format, value);
    print_cuesheet_usage(stderr);
    return -1;
}

// Also true for empty text, which the open side of "5-" relies on. Signs and spaces, which strtol
// would accept, fail here.
bool all_digits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only. strtol stops at LONG_MAX and min at INT_MAX, so 99999999999 becomes INT_MAX
// instead of wrapping in the cast.
int track_number(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::min<long>(value, INT_MAX));
}

// "3", "1-12", "-3", "5-" or "-"; false for anything else.
bool read_track_range(CuesheetArgs& args, const std::string& range) {
    size_t dash = range.find('-');
    if (dash == std::string::npos) {
        if (range.empty() || !all_digits(range)) return false;
        args.first_track = args.last_track = track_number(range);
        return true;
    }
    std::string before = range.substr(0, dash);
    std::string after = range.substr(dash + 1);
    // Both sides are checked before either is stored, so a refused range changes nothing. The
    // split is at the first dash: "1-2-3" leaves "2-3" after it, which fails.
    if (!all_digits(before) || !all_digits(after)) return false;
    // An open side keeps the value already in the record: from the defaults, "5-" gives 5 to
    // INT_MAX and "-3" gives 1 to 3.
    if (!before.empty()) args.first_track = track_number(before);
    if (!after.empty()) args.last_track = track_number(after);
    return true;
}

}  // namespace

int read_cuesheet_options(CuesheetArgs& args, int argc, const char* const* argv, int from) {
    for (int i = from; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "--gapless") == 0) {
            args.gapless = true;
            // The two modes exclude each other; the last one given wins.
            args.gap_removal = false;
        } else if (std::strcmp(word, "--nogap") == 0) {
            args.gap_removal = true;
            args.gapless = false;
        } else if (std::strcmp(word, "--tag") == 0) {
            args.tagging = true;
        } else if (std::strcmp(word, "--same-folder") == 0) {
            args.same_folder = true;
        } else if (std::strcmp(word, "--naming-rule") == 0) {
            args.base_name_mode = false;
        } else if (std::strcmp(word, "--track") == 0) {
            // Steps over the value, so the loop does not read it as an option.
            const char* range = i + 1 < argc ? argv[++i] : "";
            if (!read_track_range(args, range))
                return usage_error("Wrong format in option --track: %s\n\n", range);
        } else if (std::strcmp(word, "--jobs") == 0) {
            const char* count = i + 1 < argc ? argv[++i] : "";
            std::string text = count;
            // 0 stands for bad form and fails the range test below. At most two digits are taken,
            // so "08" is 8 but "008" is refused.
            long jobs = text.empty() || text.size() > 2 || !all_digits(text) ? 0 : std::strtol(count, nullptr, 10);
            if (jobs < 1 || jobs > MAX_CUESHEET_JOBS)
                return usage_error("Wrong format in option --jobs: %s\n\n", count);
            args.jobs = static_cast<int>(jobs);
        } else {
            return usage_error("An unrecognized option for cuesheet mode: %s\n\n", word);
        }
    }
    return 0;
}

int read_cuesheet_args(CuesheetArgs& args, int argc, const char* const* argv, int at) {
    args = CuesheetArgs{};
    // The count includes the word CUESHEET itself: with argc 5 and at 2, exactly the word and both
    // names are there and no options.
    if (argc - at < 3) {
        std::fputs("Insufficient arguments for cuesheet input.\n\n", stderr);
        print_cuesheet_usage(stderr);
        return -1;
    }
    args.cuesheet_name = argv[at + 1];
    args.output_name = argv[at + 2];
    return read_cuesheet_options(args, argc, argv, at + 3);
}

void print_cuesheet_usage(FILE* stream) { std::fputs(CUESHEET_USAGE, stream); }

}  // namespace korb
