// The program as a user runs it: texts and exit statuses, presets and tags,
// the start-of-file report, the progress display and the names of the outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "captured_stream.h"
#include "concat.h"
#include "driver.h"
#include "help_texts.h"
#include "korb.h"
#include "lossless_fixtures.h"
#include "mp3_decode.h"
#include "run_on_terminal.h"
#include "run_program.h"
#include "run_python.h"
#include "signals.h"
#include "temp_dir.h"
#include "text_search.h"

namespace korb {
namespace {

using test::concat;
using test::contains;
using test::run_korb;
using test::TempDir;
using test::written;

// Both lines open standard error in a run that is not quiet. Tests compare them as a prefix, and
// the help test adds the address line to get the full text of a run that reports nothing else.
const std::string START_LINES =
    "+ Modification for Cuesheet Support Version 0.5.3\n"
    "+ Modification for Monkey's Audio (APE) Support.\n";

// The size check must come first: with a text shorter than the end, the unsigned subtraction would
// wrap around and compare() would throw instead of giving false.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}


// 4410 samples at 44100 Hz make a tenth of a second, enough for tests that look at texts, names
// and tags rather than at the sound.
void write_short_wav(const std::string& path) {
    test::write_wav(path, test::sine(44100, 2, 440, -12, 4410));
}

TEST(Program, WithoutArgumentsPrintsTheShortUsage) {
    test::RunResult r = run_korb({});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
    // and text printed ahead of the start lines fails the check.
    EXPECT_EQ(r.err.rfind(START_LINES, 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "\n\nKORB version ")) << r.err;
    EXPECT_TRUE(contains(r.err, " [options] <infile> [outfile]\n")) << r.err;
    EXPECT_TRUE(contains(r.err, " -?\"              for a complete options list\n\n")) << r.err;
    EXPECT_EQ(r.out, "");
}

// --quiet and --silent print nothing but errors: not the start lines either,
// whether the option stands on the command line or in KORBOPT.
TEST(Program, AQuietRunPrintsNoStartLines) {
    TempDir dir;
    write_short_wav(dir / "a.wav");
    // Encoded once up front because the --decode case below reads a.mp3. Without it that case
    // would fail for a missing input and not for its output.
    ASSERT_EQ(run_korb({"-S", "a.wav", "a.mp3"}, dir.path).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool start_lines;
    };
    // The cases vary where the option stands, its letter case and its source. KORBOPT counts as
    // given before the command line, so --brief there overrides --quiet from the variable. In the
    // --tt case, --quiet is the title and must not silence the run.
    const std::vector<Case> cases = {
        {{"--quiet", "a.wav", "b.mp3"}, {}, false},
        {{"--silent", "a.wav", "b.mp3"}, {}, false},
        {{"a.wav", "b.mp3", "--QUIET"}, {}, false},
        {{"a.wav", "b.mp3"}, {"KORBOPT=--quiet"}, false},
        {{"a.wav", "b.mp3"}, {"KORBOPT=-b 160 --silent"}, false},
        {{"--quiet", "--decode", "a.mp3", "b.wav"}, {}, false},
        // The verbosity given last counts; a value is no option.
        {{"--quiet", "--verbose", "a.wav", "b.mp3"}, {}, true},
        {{"--brief", "a.wav", "b.mp3"}, {"KORBOPT=--quiet"}, true},
        {{"--quiet", "-S", "a.wav", "b.mp3"}, {}, true},
        {{"--tt", "--quiet", "a.wav", "b.mp3"}, {}, true},
        {{"a.wav", "b.mp3"}, {}, true},
    };
    for (const Case& c : cases) {
        // Reads args[0] and args[1] unchecked, so a new case needs at least two arguments.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.env.empty() ? "" : " " + c.env[0]));
        test::RunResult r = run_korb(c.args, dir.path, c.env);
        EXPECT_EQ(r.status, 0) << r.err;
        // The quiet branch compares the whole stream with an empty string, so a single stray line
        // of any kind fails it, not just the start lines.
        if (c.start_lines)
            EXPECT_EQ(r.err.rfind(START_LINES, 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
    // Errors still show.
    test::RunResult missing = run_korb({"--quiet", "missing.wav", "b.mp3"}, dir.path);
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "missing.wav")) << missing.err;
    // "Modification" stands in both start lines, so its absence shows that the error came without
    // either of them.
    EXPECT_FALSE(contains(missing.err, "Modification")) << missing.err;
}

TEST(Program, HelpTextsEndTheRun) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        // Each is a fragment to look for in its stream. An empty one is a stricter demand, not a
        // skipped check: that stream must then hold nothing of its own.
        std::string out, err;  // expected in the streams
    };
    // Options take effect in order, so --help shows the VBR quality set before it: 4 by default, 2
    // after "-V 2", 3 from KORBOPT. Status 0 goes with help, version and genre list; "-?", the
    // preset help and the mistakes end with 1. The stream is a separate matter: the preset help
    // ends with 1 yet writes to standard output.
    const std::vector<Case> cases = {
        {{"--help"}, {}, 0, "    -V n            quality setting for VBR.  default n=4\n", ""},
        {{"-V", "2", "--help"}, {}, 0, "default n=2\n", ""},
        {{"--help"}, {"KORBOPT=-V 3"}, 0, "default n=3\n", ""},
        {{"--longhelp"}, {}, 0, "  Input options:\n", ""},
        {{"--version"}, {}, 0, "GNU Lesser General Public", ""},
        {{"-?"}, {}, 1, "", "  Input options:\n"},
        {{"-b", "128"}, {}, 1, "", "usage: "},
        {{"--preset", "help"}, {}, 1, "cd => 192kbps               studio => 256kbps", ""},
        {{"--preset", "nonsense", "a.wav"},
         {},
         1,
         "",
         "Error: You did not enter a valid profile and/or options with --preset\n"},
        {{"--preset", "5", "a.wav"}, {}, 1, "", "out of the valid range for this preset\n"},
        {{"--tg", "Nonsense", "a.wav"},
         {},
         1,
         "",
         "Unknown genre: Nonsense.  Specify genre name or number\n"},
        {{"--genre-list"}, {}, 0, "123 A Cappella\n", ""},
    };
    // What every run writes to standard error first.
    const std::string start_lines =
        START_LINES + "    Available at " + project_address() + "\n\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // No directory is given and no a.wav is created for these runs. The cases that name one
        // expect the complaint about the option, so options must be judged before the input is
        // opened.
        test::RunResult r = run_korb(c.args, "", c.env);
        EXPECT_EQ(r.status, c.status);
        // An empty expectation: nothing written (beyond the start lines on standard error).
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_TRUE(contains(r.out, c.out)) << r.out;
        }
        if (c.err.empty()) {
            // An exact match, unlike the fragment search below, so a warning or usage text added
            // to a successful help run is caught here.
            EXPECT_EQ(r.err, start_lines);
        } else {
            EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        }
    }
}

TEST(Program, PresetTextsNameTheProgram) {
    test::RunResult r = run_korb({"--preset", "help"});
    EXPECT_EQ(r.status, 1);
    // written() supplies the text of the function itself, and the whole of standard output must
    // equal it.
    EXPECT_EQ(r.out, written(print_preset_help));  // no usage text after it
    r = run_korb({"--preset", "fast", "192", "a.wav"});
    // The match begins at the slash before the program name, so the directory the program is run
    // from does not matter. For "fast 192" the suggested replacement is preset 172.
    EXPECT_TRUE(contains(r.err, "/korb --preset 172 <input file> <output file>\"\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "usage: ")) << r.err;
}

TEST(Program, GenreListPrintsEveryGenreOnce) {
    test::RunResult r = run_korb({"--genre-list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, written(print_genre_list));
    EXPECT_EQ(r.err.find("usage"), std::string::npos);
    // One line for each genre number from 0 to 147 makes 148. The comparison with print_genre_list
    // alone would still pass if the list itself lost an entry.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 148);
}

TEST(Program, LongHelpWithPausesWaitsForAKeyAfterEachSection) {
    test::RunOptions keys;
    // All the key presses are ready before the program asks for them, so the test does not depend
    // on timing.
    keys.stdin_bytes = "\n\n\n\n\n\n\n";  // typed one after the other on a pipe
    test::RunResult r = run_korb({"--?"}, keys);
    EXPECT_EQ(r.status, 0);
    // The expected text spans the border between two sections, so anything the pause itself wrote
    // to standard output there would break the match.
    EXPECT_TRUE(contains(r.out, "(must precede --nogap)\n\n  Operational options:\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "default automatic\n\n  ID3 tag options:\n")) << r.out;
}

TEST(Program, MissingInputFileEndsWithStatus1) {
    TempDir dir;
    test::RunResult r = run_korb({"missing.wav"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Could not find \"missing.wav\".\n")) << r.err;
}

TEST(Program, RefusesToWriteOverItsInput) {
    TempDir dir;
    write_short_wav(dir / "a.wav");
    std::vector<uint8_t> before = test::read_file(dir / "a.wav");
    // The second spelling differs as a string but names the same file, so a refusal that only
    // compared the two arguments would miss it.
    for (const char* output : {"a.wav", "./a.wav"}) {
        SCOPED_TRACE(output);
        test::RunResult r = run_korb({"a.wav", output}, dir.path);
        // An exit status keeps only the low 8 bits, so -1 arrives as 255.
        EXPECT_EQ(r.status, 255);  // -1
        EXPECT_TRUE(ends_with(r.err, "Input file and Output file are the same. Abort.\n")) << r.err;
        // The message alone is not enough: opening the output for writing before the check would
        // already have emptied the input.
        EXPECT_EQ(test::read_file(dir / "a.wav"), before);
    }
}

TEST(Program, RefusedConfigurationPrintsTheBitrateTable) {
    TempDir dir;
    write_short_wav(dir / "a.wav");
    // 100 kbps falls between the valid rates 96 and 112, so the encoder refuses to start.
    test::RunResult r = run_korb({"-b", "100", "a.wav", "a.mp3"}, dir.path);
    EXPECT_EQ(r.status, 255);  // -1 from the encoder
    // Only the end of the output is compared: the last of the tables and the failure line that
    // must follow it.
    EXPECT_TRUE(ends_with(r.err,
                          "\nMPEG-2.5 layer III sample frequencies (kHz):   8  12  11.025\n"
                          "bitrates (kbps):  8 16 24 32 40 48 56 64 80 96 112 128 144 160\n\n"
                          "fatal error during initialization\n"))
        << r.err;
}

TEST(Program, StartOfFileReportNamesInputAndOutput) {
    TempDir dir;
    // The lengths probe where the report breaks into two lines. The input name has 36 + 4 = 40
    // characters and the output 22 + 4 = 26, together 66, which breaks. Dropping one character
    // with substr(1) gives 65, which stays on one line.
    std::string in40 = std::string(36, 'i') + ".wav";
    std::string out26 = std::string(22, 'o') + ".mp3";
    write_short_wav(dir / in40);
    struct Case {
        std::vector<std::string> args;
        bool piped;  // the input file comes on standard input, a pipe
        std::string line;
    };
    // The report appears with -S as well, so that option does not silence it. A lone "-" reads
    // standard input and, with no output named, writes to standard output. The last line stops at
    // "qval=" to leave the quality value open; its 11x is the 1411.2 kbps of 16-bit stereo at 44.1
    // kHz divided by 128.
    const std::vector<Case> cases = {
        {{"-S", in40, out26}, false, "Encoding " + in40 + "\n      to " + out26 + "\n"},
        {{"-S", in40, out26.substr(1)}, false, "Encoding " + in40 + " to " + out26.substr(1) + "\n"},
        {{"-"}, true, "Encoding <stdin> to <stdout>\n"},
        {{"-S", in40, "cbr.mp3"},
         false,
         "Encoding as 44.1 kHz 128 kbps j-stereo MPEG-1 Layer III (11x) qval="},
    };
    // Read once for the piped case, which sends the same WAV bytes through standard input that the
    // other cases read by name.
    const std::vector<uint8_t> input = test::read_file(dir / in40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::RunOptions options;
        options.dir = dir.path;
        if (c.piped) options.stdin_bytes = std::string(input.begin(), input.end());
        test::RunResult r = run_korb(c.args, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, c.line)) << r.err;
    }
}

// Prints the version 2 tag of the file (or "no v2") and the version 1 tag in
// its last 128 bytes (or "no v1"), one "ID=text" line per frame.
constexpr const char* tag_reader = R"(
import sys
from mutagen.id3 import ID3, ID3NoHeaderError, ParseID3v1
path = sys.argv[1]
try:
    tag = ID3(path, translate=False, load_v1=False)
    print('v2.%d size=%d' % (tag.version[1], tag.size))
    for frame in tag.values():
        print('%s=%s' % (frame.FrameID, frame.text[0]))
except ID3NoHeaderError:
    print('no v2')
v1 = ParseID3v1(open(path, 'rb').read()[-128:], v2_version=3)
if v1 is None:
    print('no v1')
else:
    print('v1')
    for frame in v1.values():
        print('%s=%s' % (frame.FrameID, frame.text[0]))
)";

// Returns all that the script prints, and callers compare it whole. An unexpected extra frame or a
// different frame order therefore fails too, and Python needs the mutagen module.
std::string read_tags(const TempDir& dir, const std::string& name) {
    return test::run_python(tag_reader, {dir / name});
}

TEST(Program, TagOptionsReachTheTags) {
    TempDir dir;
    write_short_wav(dir / "a.wav");
    const std::vector<std::string> fields = {"--tt",  "Title", "--ta", "Artist", "--tl",
                                             "Album", "--ty",  "2004", "--tc",   "Comment",
                                             "--tn",  "5",     "--tg", "Jazz"};
    // Version 1 stores the genre as a number, so Jazz reads back as 8. The version 2 frame holds
    // the same number in parentheses, "(8)", left as it is because the script turns translation
    // off.
    const std::string v1_fields =
        "v1\nTIT2=Title\nTPE1=Artist\nTALB=Album\nTYER=2004\nCOMM=Comment\nTRCK=5\nTCON=8\n";
    // 10 bytes of tag header and 10 of frame header, 1 encoding byte and the
    // text per frame, 4 more for the comment's language and description: 145.
    const std::string v2_frames =
        "TSSE=KORB v3.90.3\nTIT2=Title\nTPE1=Artist\nTALB=Album\nTYER=2004\nCOMM=Comment\n"
        "TRCK=5\nTCON=(8)\n";
    // One character more than the 30 bytes of the version 1 title field, so that tag keeps the
    // first 30. The version 2 tag holds it in full: 10 for the header, 11 + 12 for the TSSE frame
    // and 11 + 31 for the title give the size of 75.
    const std::string title31 = std::string(31, 't');
    struct Case {
        std::vector<std::string> options;
        std::string tags;
    };
    // Genre 0 shows that a zero is not mistaken for "no genre", and Synthpop is 147, the last
    // number in the list. The empty case shows that without tag options neither tag is written.
    const std::vector<Case> cases = {
        {fields, "no v2\n" + v1_fields},
        {{"--tg", "Synthpop"}, "no v2\nv1\nTCON=147\n"},
        {{"--tg", "0"}, "no v2\nv1\nTCON=0\n"},
        {concat(fields, {"--add-id3v2"}), "v2.3 size=145\n" + v2_frames + v1_fields},
        {concat(fields, {"--add-id3v2", "--pad-id3v2"}),
         "v2.3 size=273\n" + v2_frames + v1_fields},  // 128 bytes of padding
        {concat(fields, {"--id3v2-only"}), "v2.3 size=145\n" + v2_frames + "no v1\n"},
        // A title too long for version 1 adds a version 2 tag, unless --id3v1-only.
        {{"--tt", title31},
         "v2.3 size=75\nTSSE=KORB v3.90.3\nTIT2=" + title31 +
             "\nv1\nTIT2=" + title31.substr(0, 30) + "\n"},
        {{"--tt", title31, "--id3v1-only"}, "no v2\nv1\nTIT2=" + title31.substr(0, 30) + "\n"},
        // The number of tracks needs version 2; version 1 keeps the track.
        {{"--tn", "3/12"}, "v2.3 size=48\nTSSE=KORB v3.90.3\nTRCK=3/12\nv1\nTRCK=3\n"},
        {{"--tn", "3/12", "--id3v1-only"}, "no v2\nv1\nTRCK=3\n"},
        {{}, "no v2\nno v1\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-S"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The file names go last, and each round writes a.mp3 anew, so tags left from the round
        // before would show up as a mismatch.
        args.insert(args.end(), {"a.wav", "a.mp3"});
        // Without options there are exactly three arguments: -S and the two file names. With
        // options the last of them sits just before the file names, at size - 3. For "--tg 0" that
        // is args[2], so the 0 is shown twice.
        SCOPED_TRACE(args.size() > 3 ? args[1] + " " + args[2] + " ... " + args[args.size() - 3]
                                     : "no tags");
        test::RunResult r = run_korb(args, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_tags(dir, "a.mp3"), c.tags);
        // The audio is still there after the tags.
        EXPECT_GT(test::decode_mpg123(test::read_file(dir / "a.mp3")).frames, 0);
    }
}

TEST(Program, SpacePadsTheVersion1Fields) {
    TempDir dir;
    write_short_wav(dir / "a.wav");
    for (bool spaces : {false, true}) {
        std::vector<std::string> args = {"-S", "--tt", "Short", "a.wav", "a.mp3"};
        // Put in front, so the options and file names after it keep their order.
        if (spaces) args.insert(args.begin(), "--space-id3v1");
        ASSERT_EQ(run_korb(args, dir.path).status, 0);
        std::vector<uint8_t> bytes = test::read_file(dir / "a.mp3");
        // Must stop the test when it fails, as the next line steps back 128 bytes from the end and
        // would leave a shorter vector.
        ASSERT_GE(bytes.size(), 128u);
        std::string tag(bytes.end() - 128, bytes.end());
        EXPECT_EQ(tag.substr(0, 8), "TAGShort");
        // The title field covers bytes 3 to 32, after "TAG". "Short" fills 3 to 7, which leaves 25
        // bytes of padding from byte 8 on.
        EXPECT_EQ(tag.substr(8, 25), std::string(25, spaces ? ' ' : '\0'));
    }
}

// The trailing space is part of the text. Tests add the line ends themselves, as a terminal shows
// "\r\n" where a log has "\n".
const std::string PROGRESS_HEADER =
    "    Frame          |  CPU time/estim | REAL time/estim | play/CPU |    ETA ";

TEST(Progress, RedrawsTheStatusLineOnATerminal) {
    TempDir dir;
    // Three seconds are 132300 samples, about 115 frames of 1152, so the display passes frames 50
    // and 100, which the checks below look for.
    test::write_wav(dir / "a.wav", test::sine(44100, 2, 440, -12, 44100 * 3));
    test::RunResult r = test::run_korb_on_terminal({"a.wav", "a.mp3"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.out;
    // The first status line is drawn before the total is known and leaves that column blank. What
    // a plain run writes to standard error is found in r.out here.
    EXPECT_TRUE(contains(r.out, "\r" + PROGRESS_HEADER + "\r\n     0/       ( 0%)|")) << r.out;
    EXPECT_TRUE(contains(r.out, "\r    50/")) << r.out;
    EXPECT_TRUE(contains(r.out, "\r   100/")) << r.out;
    EXPECT_TRUE(contains(r.out, "\r\naverage: 128.0 kbps   LR: ")) << r.out;
    EXPECT_TRUE(ends_with(r.out, "\r\n\r\nWriting KORB Tag...done\r\n")) << r.out;
}

TEST(Progress, VariableBitrateRedrawsTheHistogramOnATerminal) {
    TempDir dir;
    test::write_wav(dir / "a.wav", test::music_like(44100, 2, 44100 * 3));
    test::RunResult r = test::run_korb_on_terminal({"-V", "4", "a.wav", "a.mp3"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "\r" + PROGRESS_HEADER + "\r\n")) << r.out;
    // The status line, then one histogram row per bitrate, and back up over them.
    EXPECT_TRUE(contains(r.out, "\r\n 32 [")) << r.out;
    EXPECT_TRUE(contains(r.out, "\r\n320 [")) << r.out;
    // The escape moves the cursor up 14 rows, one for each MPEG-1 Layer III bitrate from 32 to
    // 320, which brings it back to the status line for the redraw.
    EXPECT_TRUE(contains(r.out, "\033[14A\r    50/")) << r.out;
    EXPECT_TRUE(contains(r.out, "\r\naverage: ")) << r.out;

    test::RunResult in_file = run_korb({"-V", "4", "a.wav", "b.mp3"}, dir.path);
    EXPECT_EQ(in_file.status, 0) << in_file.err;
    // The same encoding with standard error captured rather than shown on a terminal must not
    // contain a single escape sequence, though the histogram and the summary are still printed.
    EXPECT_EQ(in_file.err.find('\033'), std::string::npos) << in_file.err;
    EXPECT_TRUE(contains(in_file.err, "\n320 [")) << in_file.err;
    EXPECT_TRUE(contains(in_file.err, "\naverage: ")) << in_file.err;
}

TEST(Progress, OnATerminalComesByFramesOrByTime) {
    TempDir dir;
    test::write_wav(dir / "a.wav", test::sine(44100, 2, 440, -12, 44100 * 3));
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> shown, not_shown;
    };
    // Frame numbers are right-aligned to six places. With the leading "\r" and the padding, a part
    // such as "\r     9/" matches only a status line for frame 9 and not one for 109. An interval
    // of 1000 seconds is far longer than the run, so neither frame 10 nor frame 50 may show.
    const std::vector<Case> cases = {
        {{},
         {"\r" + PROGRESS_HEADER + "\r\n", "\r    50/", "\r   100/", "\naverage: 128.0 kbps"},
         {"\r     9/"}},
        // By time: frames 0 and 9 always, then not before the interval has passed.
        {{"--disptime", "1000"},
         {"\r" + PROGRESS_HEADER + "\r\n", "\r     9/", "\naverage: "},
         {"\r    50/", "\r    10/"}},
        {{"-S"}, {}, {"Frame", "average"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"a.wav", "a.mp3"});
        test::RunResult r = test::run_korb_on_terminal(args, dir.path);
        EXPECT_EQ(r.status, 0) << r.out;
        for (const std::string& part : c.shown) EXPECT_TRUE(contains(r.out, part)) << part << r.out;
        for (const std::string& part : c.not_shown)
            EXPECT_FALSE(contains(r.out, part)) << part << r.out;
    }
}

// A reader's warning that comes while the status line (and the histogram
// under it) is shown starts a line of its own, and the next status line is
// drawn under it rather than over it.
TEST(Progress, AWarningStandsOnALineOfItsOwn) {
    TempDir dir;
    test::FlacLayout layout;
    layout.samples = test::music_at_width(2, 16, 44100 * 3);
    layout.block_size = 1024;
    test::Bytes flac = test::flac_bytes(layout);
    // Each FLAC frame carries checksums, so a single flipped bit is enough to be noticed. The
    // place is late enough for the display to be up: about 97 of 129 blocks of 1024 samples, or
    // roughly MP3 frame 86, with the status line for frame 100 still to come.
    flac[flac.size() * 3 / 4] ^= 0x10;  // in a frame some 100 frames in
    test::write_file(dir / "damaged.flac", flac);
    const std::string warning = "Warning: damaged FLAC data in damaged.flac";
    // The three runs cover a status line alone, a status line with the histogram under it, and the
    // decoder's own display. The first entry spells out its type because the loop takes the
    // element type from it.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-b", "128"}, {"-V", "4"}, {"--decode"}}) {
        SCOPED_TRACE(options[0]);
        std::vector<std::string> args = concat(options, {"damaged.flac", "out"});
        test::RunResult r = test::run_korb_on_terminal(args, dir.path);
        // Damaged data in the middle of a file is a warning and does not make the run fail.
        EXPECT_EQ(r.status, 0) << r.out;
        size_t at = r.out.find(warning);
        ASSERT_NE(at, std::string::npos) << r.out;
        // Guards the step back of two characters in the next line, which would wrap around for a
        // warning at the very start.
        ASSERT_GT(at, 2u);
        EXPECT_EQ(r.out.substr(at - 2, 2), "\r\n") << r.out.substr(0, at + warning.size());
        // After it the display goes on below: a status line comes before the
        // cursor moves up again.
        const std::string after = r.out.substr(at);
        // The encoder's next line is for a frame from 100 on, whose number starts with 1 after
        // three spaces. The decoder's line is known by its "Frame#".
        const std::string next_line = options[0] == "--decode" ? "\rFrame#" : "\r   1";
        size_t next = after.find(next_line);
        EXPECT_NE(next, std::string::npos) << after;
        // Without any later escape sequence find() gives npos, the largest size_t, so the check
        // holds for displays that never move the cursor up. Where there is one, the new status
        // line must come before it.
        EXPECT_LT(next, after.find('\033')) << after;
    }
}

// The search resumes one character after each match, not after its end. Parts here begin and end
// with a newline, and two headings in a row share the one between them; skipping the whole match
// would miss the second.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A log (a file, a pipe) gets no redrawn lines: after the start-of-file
// report, the headings, the last status line and the histogram once, then the
// summary, each on a line of its own.
TEST(Progress, ALogGetsTheLastStatusLineOnce) {
    TempDir dir;
    // Ten seconds are about 383 frames, enough for several updates at the usual 50-frame step, so
    // finding one status line is not just the effect of a short file.
    test::write_wav(dir / "a.wav", test::music_like(44100, 2, 44100 * 10));
    struct Case {
        std::vector<std::string> options;
        bool histogram;
    };
    // The interval of 0.001 seconds asks for updates nearly all the time, and the log must still
    // get one line. The histogram belongs to the variable and average bitrate runs only.
    for (const Case& c : {Case{{}, false}, Case{{"--disptime", "0.001"}, false}, Case{{"-V", "4"}, true},
                          Case{{"--abr", "160"}, true}}) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"a.wav", "a.mp3"});
        test::RunResult r = run_korb(args, dir.path);
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\033'), std::string::npos) << r.err;
        EXPECT_EQ(count_of(r.err, "\n" + PROGRESS_HEADER + "\n"), 1u) << r.err;
        // The pattern wants digits on both sides of the slash, so it counts lines with a known
        // total. An opening line with a blank total would not match.
        static const std::regex status_line(R"(\n +[0-9]+/[0-9]+ +\( *[0-9]+%\)\|)");
        EXPECT_EQ(std::distance(std::sregex_iterator(r.err.begin(), r.err.end(), status_line),
                                std::sregex_iterator()),
                  1)
            << r.err;
        EXPECT_EQ(count_of(r.err, "\n320 ["), c.histogram ? 1u : 0u) << r.err;
        EXPECT_EQ(count_of(r.err, "\naverage: "), 1u) << r.err;
        // The report, the headings, the status line, the histogram, the
        // summary, an empty line and the header frame's notice.
        EXPECT_TRUE(contains(r.err, "Encoding a.wav to a.mp3\n")) << r.err;
        // The summary may end with the average bitrate or with percentages after it, so both
        // endings are accepted before the empty line and the notice.
        EXPECT_TRUE(ends_with(r.err, " kbps\n\nWriting KORB Tag...done\n") ||
                    ends_with(r.err, "%)\n\nWriting KORB Tag...done\n"))
            << r.err;
    }
    test::RunResult quiet = run_korb({"-S", "a.wav", "a.mp3"}, dir.path);
    EXPECT_FALSE(contains(quiet.err, "Frame")) << quiet.err;
    EXPECT_FALSE(contains(quiet.err, "average")) << quiet.err;
}

TEST(NogapNames, FollowTheInputOrTheOutputDirectory) {
    struct Case {
        bool use_directory;
        const char* input;
        const char* directory;
        const char* output;
    };
    // With a directory, the input's own path is dropped and a slash is added only where the
    // directory lacks one. Just a lower-case ".wav" is replaced by ".mp3"; "two.WAV", "song.flac"
    // and the bare "wav" keep their whole name and get ".mp3" added.
    for (Case c : {
             Case{true, "x/one.wav", "out", "out/one.mp3"},
             Case{true, "two.WAV", "out", "out/two.WAV.mp3"},
             Case{true, "x/one.wav", "out/", "out/one.mp3"},
             Case{true, "two.wav", "out/", "out/two.mp3"},
             Case{false, "x/one.wav", "", "x/one.mp3"},
             Case{false, "song.flac", "", "song.flac.mp3"},
             Case{false, "wav", "", "wav.mp3"},
         }) {
        SCOPED_TRACE(c.input);
        // Filled beforehand to show that the function replaces the old content and does not append
        // to it.
        std::string output = "stale";
        make_nogap_output_name(c.use_directory, c.input, output, c.directory);
        EXPECT_EQ(output, c.output);
    }
}

TEST(Program, NogapListWritesOneOutputPerInput) {
    TempDir dir;
    std::filesystem::create_directories(dir / "x");
    std::filesystem::create_directories(dir / "out");
    write_short_wav(dir / "x/one.wav");
    write_short_wav(dir / "two.WAV");
    // The output directory has to be given before --nogap, as the long help says. The names after
    // --nogap are all inputs, so none of them is taken as an output file.
    test::RunResult r =
        run_korb({"-S", "--nogapout", "out", "--nogap", "x/one.wav", "two.WAV"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        contains(r.err, "Note: Disabling VBR Xing/Info tag since it interferes with --nogap\n"))
        << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out/one.mp3"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out/two.WAV.mp3"));

    // Without --nogapout each output lands beside its input, so the first goes to x and not to the
    // working directory.
    r = run_korb({"-S", "--nogap", "x/one.wav", "two.WAV"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "x/one.mp3"));
    EXPECT_TRUE(std::filesystem::exists(dir / "two.WAV.mp3"));
}

// An input of the list that cannot be read ends the run with its message and
// status: the files before it stay, its own output and the one opened for the
// file after it are removed, and no later file is started.
TEST(Program, NogapListEndsAtAnInputThatCannotBeRead) {
    TempDir dir;
    write_short_wav(dir / "one.wav");
    write_short_wav(dir / "three.wav");
    std::vector<uint8_t> bad = test::read_file(dir / "one.wav");
    // In the plain 44-byte WAV header the bits per sample are a little-endian 16-bit number at
    // offset 34, so changing its low byte is enough to give 12.
    bad[34] = 12;  // a sample width no reader takes: the first read fails
    test::write_file(dir / "two.wav", bad);
    test::RunResult r = run_korb({"-S", "--nogap", "one.wav", "two.wav", "three.wav"}, dir.path);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string message = "Only 8, 16, 24 and 32 bit input files supported \n";
    // Keeps the subtraction in the next line from wrapping around when the output is shorter than
    // the message.
    ASSERT_GE(r.err.size(), message.size()) << r.err;
    // The message must be the very last text, so nothing about the third file may follow it.
    EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << r.err;
    EXPECT_FALSE(contains(r.err, "ended after")) << r.err;  // the failure alone is told
    EXPECT_TRUE(std::filesystem::exists(dir / "one.mp3"));
    EXPECT_FALSE(std::filesystem::exists(dir / "two.mp3"));
    EXPECT_FALSE(std::filesystem::exists(dir / "three.mp3"));
}

}  // namespace
}  // namespace korb
