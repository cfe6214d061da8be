// Cuesheets without encoding: words, lines and index times as the reader
// takes them, track starts and ends, sample positions, output names, the
// cuesheet options and where the word CUESHEET counts.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "captured_stream.h"
#include "cuesheet.h"
#include "cuesheet_args.h"
#include "cuesheet_names.h"
#include "korb.h"
#include "options.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb {
namespace {

// The reader gets the text as a stream and the name as a plain string, so a case can use the path
// of a sheet that is not on disk. The length comes from text.size(), which lets zero bytes in the
// middle of the text reach the reader. The stream is closed here, after the read, so the returned
// sheet has to stand without it.
std::unique_ptr<Cuesheet> parse(const std::string& text, const std::string& name = "cd.cue",
                                bool same_folder = false) {
    FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    std::unique_ptr<Cuesheet> sheet = cuesheet_read(stream, name, same_folder);
    std::fclose(stream);
    return sheet;
}

// Minutes sit above bit 15, seconds in bits 8 to 15 and frames in the low eight bits, so 03:10:20
// is 196608 + 2560 + 20 = 199188. Seconds and frames must stay within 0 to 255, or they carry into
// the field above.
int packed(int minutes, int seconds, int frames) { return minutes * 65536 + seconds * 256 + frames; }

// The last line gets a line end too, so a sheet that must stop without one has to be written out
// by hand.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Walks one line word by word. The loop takes an empty word as the end of the line, so a case
// cannot expect an empty word with others after it.
TEST(CueWords, SplitAsTheSheetWritesThem) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    };
    // Quotes may open in the middle of a word and only keep spaces from splitting it: a"b c"d is
    // the one word "ab cd". A backslash counts as an escape before a quote but stays as text
    // elsewhere, which keeps Windows paths whole. A CR at the end of the line is dropped, even
    // inside a quote that was never closed.
    const std::vector<Case> cases = {
        {"TRACK 01 AUDIO", {"TRACK", "01", "AUDIO"}},
        {"    INDEX 01 00:00:00", {"INDEX", "01", "00:00:00"}},
        {"TITLE \"two words\"", {"TITLE", "two words"}},
        {"TITLE \"say \\\"hi\\\"\"", {"TITLE", "say \"hi\""}},
        {"TITLE \\\"quoted\\\"", {"TITLE", "\"quoted\""}},
        {"FILE C:\\rips\\cd.wav WAVE", {"FILE", "C:\\rips\\cd.wav", "WAVE"}},
        {"TITLE a\"b c\"d e", {"TITLE", "ab cd", "e"}},
        {"\tTRACK 01 AUDIO", {"\tTRACK", "01", "AUDIO"}},  // only spaces separate words
        {"TITLE x\r", {"TITLE", "x"}},
        {"TITLE \"open quote\r", {"TITLE", "open quote"}},
        {"TITLE  two  spaces ", {"TITLE", "two", "spaces"}},
    };
    for (const Case& c : cases) {
        const char* cursor = c.line.data();
        const char* end = cursor + c.line.size();
        std::vector<std::string> words;
        // Each call moves the cursor past the word it returns; the loop relies on that to get to
        // the end.
        for (std::string w = cue_next_word(cursor, end); !w.empty(); w = cue_next_word(cursor, end))
            words.push_back(w);
        EXPECT_EQ(words, c.words) << c.line;
    }
}

// Checks the step from packed time to sample position, and the text form of the same packed time.
TEST(CueTimes, BecomeSamplePositions) {
    struct Case {
        int time;
        int rate;
        uint32_t position;
        const char* text;
    };
    // The position is whole seconds times the rate plus the frames at 75 to a second, rounded
    // down. For 03:10:20 at 44100 that is 190 * 44100 + 20 * 588 = 8390760, and one frame at 32000
    // is 426.67, taken as 426. Fields up to 255 are converted as they stand, without a limit of 59
    // seconds or 74 frames. At a rate of INT_MAX the result would not fit 32 bits and stops at
    // UINT32_MAX.
    const std::vector<Case> cases = {
        {packed(0, 0, 0), 44100, 0, "00:00:00"},
        {packed(3, 10, 20), 44100, 8390760, "03:10:20"},  // 190 s and 20 frames of 588
        {packed(7, 0, 0), 44100, 18522000, "07:00:00"},
        {packed(0, 0, 1), 32000, 426, "00:00:01"},  // 32000 / 75 is not whole
        {packed(0, 1, 74), 48000, 48000 + 74 * 640, "00:01:74"},
        {packed(255, 255, 255), 44100, 44100u * (255 + 60 * 255) + 255 * 588, "255:255:255"},
        {packed(255, 255, 255), INT_MAX, UINT32_MAX, "255:255:255"},  // saturates
        {packed(1, 0, 0), 0, 0, "01:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cue_time_to_samples(c.time, c.rate), c.position) << c.text << " at " << c.rate;
        // The text pads each field to two digits and lets it grow to three, as in 255:255:255.
        EXPECT_EQ(cue_time_text(c.time), c.text);
    }
}

// Reads one sheet with most kinds of line in it. Texts ahead of the first TRACK belong to the
// disc, later ones to the track they follow.
TEST(CueSheet, ReadsTracksIndexesAndTexts) {
    auto sheet = parse(joined({
        "REM GENRE \"Hard Rock\"",
        "REM DATE 1999",
        "REM COMMENT \"ExactAudioCopy v1.0\"",
        "CATALOG 0000000000000",
        "PERFORMER \"The Band\"",
        "TITLE \"An Album\"",
        "FILE \"CD Image.wav\" WAVE",
        "  TRACK 01 AUDIO",
        "    TITLE \"First\"",
        "    FLAGS DCP",
        "    ISRC USABC0000001",
        "    INDEX 01 00:00:00",
        "  TRACK 02 AUDIO",
        "    TITLE \"Second\"",
        "    PERFORMER \"Guest\"",
        "    PREGAP 00:02:00",
        "    INDEX 00 03:08:00",
        "    INDEX 01 03:10:20",
        "    POSTGAP 00:01:00",
        "  TRACK 03 MODE1/2352",
        "    INDEX 01 05:00:00",
        "  TRACK 07 AUDIO",
        "    REM DATE 2001",
        "    INDEX 01 07:00:00",
    }));
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->track_count(), 3);  // the data track counts as none
    // Entry 0 is the disc itself, so tracks are reached from index 1 and track_count() leaves the
    // disc out.
    const CueTrack& disc = sheet->entries[0];
    EXPECT_EQ(disc.title, "An Album");
    EXPECT_EQ(disc.performer, "The Band");
    EXPECT_EQ(disc.genre, "Hard Rock");
    EXPECT_EQ(disc.date, "1999");
    EXPECT_EQ(sheet->entries[1].title, "First");
    // A track without its own PERFORMER keeps the field unset; the reader does not copy the disc's
    // performer into it.
    EXPECT_FALSE(sheet->entries[1].performer);
    EXPECT_EQ(sheet->entries[2].performer, "Guest");
    // Entries are placed by their order in the sheet, while the number comes from the TRACK line:
    // the third audio track is entry 3 but has number 7.
    EXPECT_EQ(sheet->entries[3].number, 7);
    EXPECT_EQ(sheet->entries[3].date, "2001");
    // One FILE line holds for the tracks after it until another FILE line comes.
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(sheet->entries[k].file, "CD Image.wav");
    // The INDEX 01 of the data track went to track 2, the entry it stood in.
    EXPECT_EQ(sheet->entries[2].index_times[1], packed(5, 0, 0));
    // The REM COMMENT, CATALOG, FLAGS, ISRC, PREGAP and POSTGAP lines and the data track are
    // passed over without a warning.
    EXPECT_TRUE(sheet->warnings.empty());
}

// The tracks of a ten-minute image and of sheets like it: where each
// starts and ends, with and without gap removal.
TEST(CueSheet, PlacesTrackStartsAndEnds) {
    // Packed times, counted from the start of the file the track is in. A plain 0 in the table is
    // the same value as packed(0, 0, 0).
    struct Span {
        int start, end;
    };
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<Span> spans;          // without gap removal
        std::vector<Span> spans_no_gaps;  // with gap removal
    };
    // The end of a track that has no later track in its own file, either because it is the last
    // one or because the next one starts another file.
    const int LAST = CUE_END_OF_FILE;
    // Stands where the sheet gives no index to take the time from, which differs from a time of
    // zero.
    const int NONE = CUE_NO_TIME;
    // A track ends where the next one in the same file starts. In the second case track 1 runs to
    // INDEX 01 of track 2, 03:10:20, and so keeps the gap; with gap removal it stops at INDEX 00,
    // 03:08:00. An INDEX 00 read before the FILE line changes is a time in the previous file, so
    // it can shorten the previous track but never moves the start of its own. One that opens a
    // file is the start of its track, unless gaps are removed.
    const std::vector<Case> cases = {
        {"one image",
         {"FILE \"CD.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO",
          "INDEX 01 03:10:20", "TRACK 03 AUDIO", "INDEX 01 07:00:00"},
         {{packed(0, 0, 0), packed(3, 10, 20)}, {packed(3, 10, 20), packed(7, 0, 0)}, {packed(7, 0, 0), LAST}},
         {{packed(0, 0, 0), packed(3, 10, 20)}, {packed(3, 10, 20), packed(7, 0, 0)}, {packed(7, 0, 0), LAST}}},
        {"a gap before track 2",
         {"FILE \"CD.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO",
          "INDEX 00 03:08:00", "INDEX 01 03:10:20"},
         {{packed(0, 0, 0), packed(3, 10, 20)}, {packed(3, 10, 20), LAST}},
         {{packed(0, 0, 0), packed(3, 8, 0)}, {packed(3, 10, 20), LAST}}},
        {"two FILE sections",
         {"FILE \"a.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO",
          "INDEX 01 00:30:00", "FILE \"b.wav\" WAVE", "TRACK 03 AUDIO", "INDEX 01 00:00:00",
          "TRACK 04 AUDIO", "INDEX 01 00:20:00"},
         {{packed(0, 0, 0), packed(0, 30, 0)}, {packed(0, 30, 0), LAST}, {0, packed(0, 20, 0)}, {packed(0, 20, 0), LAST}},
         {{packed(0, 0, 0), packed(0, 30, 0)}, {packed(0, 30, 0), LAST}, {0, packed(0, 20, 0)}, {packed(0, 20, 0), LAST}}},
        {"one file per track, gaps at the end of the previous file",
         {"FILE \"01.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO",
          "INDEX 00 00:40:00", "FILE \"02.wav\" WAVE", "INDEX 01 00:00:00", "TRACK 03 AUDIO",
          "INDEX 00 00:50:10", "FILE \"03.wav\" WAVE", "INDEX 01 00:00:00"},
         {{0, LAST}, {0, LAST}, {0, LAST}},
         {{0, packed(0, 40, 0)}, {0, packed(0, 50, 10)}, {0, LAST}}},
        {"one file per track, gaps at the start of the next file",
         {"FILE \"01.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "FILE \"02.wav\" WAVE",
          "TRACK 02 AUDIO", "INDEX 00 00:00:00", "INDEX 01 00:02:00"},
         {{0, LAST}, {0, LAST}},
         {{0, LAST}, {packed(0, 2, 0), LAST}}},
        {"a hidden first track",
         {"FILE \"CD.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 00 00:00:00", "INDEX 01 00:30:00",
          "TRACK 02 AUDIO", "INDEX 01 04:00:00"},
         {{0, packed(4, 0, 0)}, {packed(4, 0, 0), LAST}},
         {{packed(0, 30, 0), packed(4, 0, 0)}, {packed(4, 0, 0), LAST}}},
        {"a track without INDEX 01",
         {"FILE \"CD.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO",
          "INDEX 00 01:00:00", "TRACK 03 AUDIO", "INDEX 01 02:00:00"},
         {{0, NONE}, {NONE, packed(2, 0, 0)}, {packed(2, 0, 0), LAST}},
         {{0, packed(1, 0, 0)}, {NONE, packed(2, 0, 0)}, {packed(2, 0, 0), LAST}}},
    };
    for (const Case& c : cases) {
        auto sheet = parse(joined(c.lines));
        ASSERT_TRUE(sheet) << c.what;
        // The loop below indexes the expected spans by track, so a wrong count must end the test
        // here. Only the length of spans is compared; a new case has to give spans_no_gaps as many
        // entries.
        ASSERT_EQ(sheet->track_count(), static_cast<int>(c.spans.size())) << c.what;
        for (int k = 1; k <= sheet->track_count(); ++k) {
            EXPECT_EQ(cuesheet_track_start(*sheet, k, false), c.spans[k - 1].start) << c.what << ", track " << k;
            EXPECT_EQ(cuesheet_track_end(*sheet, k, false), c.spans[k - 1].end) << c.what << ", track " << k;
            EXPECT_EQ(cuesheet_track_start(*sheet, k, true), c.spans_no_gaps[k - 1].start)
                << c.what << ", track " << k << " without gaps";
            EXPECT_EQ(cuesheet_track_end(*sheet, k, true), c.spans_no_gaps[k - 1].end)
                << c.what << ", track " << k << " without gaps";
        }
        // Numbers outside the tracks are answered with CUE_NO_TIME: 0 is the disc entry, and one
        // past the count has no entry.
        EXPECT_EQ(cuesheet_track_start(*sheet, 0, false), NONE);
        EXPECT_EQ(cuesheet_track_end(*sheet, sheet->track_count() + 1, false), NONE);
    }
}

// Each case looks at track 1 alone, plus the number of tracks.
TEST(CueSheet, ReadsLineEndsMarksAndFolders) {
    struct Case {
        const char* what;
        std::string text;
        std::string sheet_name;
        bool same_folder;
        int tracks;
        std::string file, title;  // of track 1
    };
    // The tab stays part of the word, so "\tTRACK" is no TRACK line and the count stays at 1. With
    // same_folder the last part of the FILE name is put behind the folder of the sheet, whether
    // that is written with slashes or backslashes; a sheet name without a folder leaves the bare
    // file name. The T of TITLE ends the escape \xBF; a letter from A to F there would be read as
    // part of it.
    const std::vector<Case> cases = {
        {"byte-order mark and CR LF", "\xEF\xBB\xBFTITLE \"A\"\r\nFILE \"x.wav\" WAVE\r\nTRACK 01 AUDIO\r\n"
                                      "TITLE \"T\"\r\nINDEX 01 00:01:00\r\n",
         "cd.cue", false, 1, "x.wav", "T"},
        {"a TRACK line started by a tab", "FILE \"x.wav\" WAVE\nTRACK 01 AUDIO\n\tTRACK 02 AUDIO\n", "cd.cue",
         false, 1, "x.wav", ""},
        {"same folder, Windows names", "FILE \"C:\\old\\cd.wav\" WAVE\nTRACK 01 AUDIO\n", "D:\\rips\\cd.cue", true,
         1, "D:\\rips\\cd.wav", ""},
        {"same folder", "FILE \"/old/cd.wav\" WAVE\nTRACK 01 AUDIO\n", "/rips/a/cd.cue", true, 1,
         "/rips/a/cd.wav", ""},
        {"same folder, sheet without folder", "FILE \"/old/cd.wav\" WAVE\nTRACK 01 AUDIO\n", "cd.cue", true, 1,
         "cd.wav", ""},
        {"a FILE name cut at 259 characters", "FILE \"" + std::string(300, 'n') + "\" WAVE\nTRACK 01 AUDIO\n",
         "cd.cue", false, 1, std::string(259, 'n'), ""},
        {"the last line without a line end", "FILE x.wav WAVE\nTRACK 01 AUDIO\nTITLE end", "cd.cue", false, 1,
         "x.wav", "end"},
    };
    for (const Case& c : cases) {
        auto sheet = parse(c.text, c.sheet_name, c.same_folder);
        ASSERT_TRUE(sheet) << c.what;
        ASSERT_EQ(sheet->track_count(), c.tracks) << c.what;
        EXPECT_EQ(sheet->entries[1].file, c.file) << c.what;
        // An unset title and an empty one look the same here.
        EXPECT_EQ(sheet->entries[1].title.value_or(""), c.title) << c.what;
    }
}

// A relative FILE name that is not there from the working directory is the
// one next to the sheet; an existing or absolute name stays as written.
TEST(CueSheet, FindsTheImageNextToTheSheet) {
    // This test needs real files, as the reader decides by whether the image exists.
    const std::string dir = test::temp_dir();
    std::filesystem::create_directories(dir + "/rip");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the sheet is loaded. One byte will do, because loading the sheet does not need
    // valid audio.
    std::ofstream(dir + "/rip/image.wav") << "x";
    const std::string sheet_text = "FILE \"image.wav\" WAVE\nTRACK 01 AUDIO\n";
    std::ofstream(dir + "/rip/cd.cue") << sheet_text;
    auto sheet = cuesheet_load(dir + "/rip/cd.cue", false);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->entries[1].file, dir + "/rip/image.wav");

    // The name puts the sheet in the rip folder, but gone.wav is not there either, so the reader
    // keeps the name as written instead of making up a path.
    auto missing = parse("FILE \"gone.wav\" WAVE\nTRACK 01 AUDIO\n", dir + "/rip/cd.cue");
    EXPECT_EQ(missing->entries[1].file, "gone.wav");
    // An image.wav does lie next to the sheet here, yet the absolute name wins although it leads
    // nowhere.
    auto absolute = parse("FILE \"/nowhere/image.wav\" WAVE\nTRACK 01 AUDIO\n", dir + "/rip/cd.cue");
    EXPECT_EQ(absolute->entries[1].file, "/nowhere/image.wav");
    // A sheet that cannot be opened gives a null pointer, unlike a damaged one, which still gives
    // a sheet.
    EXPECT_FALSE(cuesheet_load(dir + "/rip/none.cue", false));
    test::remove_temp_dir(dir);
}

// Damaged sheets: what can be read is kept, each fault is named with its line.
TEST(CueSheet, ReadsDamagedSheetsAsFarAsTheyGo) {
    struct Case {
        const char* what;
        std::string text;
        int tracks;
        std::vector<std::string> warnings;
    };
    // The TRACK text stands far behind the 4095 characters that are kept, and inside the quotes,
    // so it must not count as a track.
    const std::string long_title = "TITLE \"" + std::string(100000, 'a') + " TRACK 09 AUDIO\"";
    // "TITLE " is 6 characters and 4089 letters fill the line up to 4095, so the word TRACK is the
    // first thing cut off. A reader that took the rest for a new line would find two tracks
    // instead of one.
    const std::string cut_before_track = "TITLE " + std::string(4095 - 6, 'b') + "TRACK 09 AUDIO\n";
    // Line numbers in the warnings count from 1. A time needs two digits in each field and nothing
    // after them. A negative index number is dropped without a warning, while one above 99 gets
    // one. A sheet with no TRACK is still returned, with a count of 0.
    const std::vector<Case> cases = {
        {"no TRACK", "FILE x.wav WAVE\nTITLE \"x\"\n", 0, {}},
        {"INDEX before TRACK", "FILE x.wav WAVE\nINDEX 01 00:00:00\nTRACK 01 AUDIO\n", 1,
         {"line 2: INDEX before the first TRACK ignored"}},
        {"absurd times", "TRACK 01 AUDIO\nINDEX 01 999:00:00\nINDEX 02 1:2:3\nINDEX 03 00:00:00x\n", 1,
         {"line 2: INDEX time \"999:00:00\" is no mm:ss:ff time", "line 3: INDEX time \"1:2:3\" is no mm:ss:ff time",
          "line 4: INDEX time \"00:00:00x\" is no mm:ss:ff time"}},
        {"absurd index numbers", "TRACK 01 AUDIO\nINDEX 2000000000 00:00:00\nINDEX -1 00:00:00\n", 1,
         {"line 2: INDEX 2000000000 ignored (index numbers go up to 99)"}},
        {"a 100 KB line", long_title + "\nTRACK 01 AUDIO\n", 1,
         {"line 1: longer than 4095 characters, the rest of it is ignored"}},
        {"a line whose rest reads as a TRACK line", cut_before_track + "TRACK 01 AUDIO\n", 1,
         {"line 1: longer than 4095 characters, the rest of it is ignored"}},
    };
    for (const Case& c : cases) {
        auto sheet = parse(c.text);
        ASSERT_TRUE(sheet) << c.what;
        EXPECT_EQ(sheet->track_count(), c.tracks) << c.what;
        // Compares the whole list, so a missing, extra or reordered warning fails as well.
        EXPECT_EQ(sheet->warnings, c.warnings) << c.what;
    }
    // A refused time leaves the index unset; were it stored as 0, the track would seem to start at
    // the top of the file.
    auto absurd = parse("TRACK 01 AUDIO\nINDEX 01 999:00:00\n");
    EXPECT_EQ(cuesheet_track_start(*absurd, 1, false), CUE_NO_TIME);

    // The fixed seed gives the same bytes on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        // The length is 1 to 20000, so the stream is never opened on an empty buffer.
        std::string garbage(1 + random() % 20000, '\0');
        for (char& c : garbage) c = static_cast<char>(random());
        // Odd rounds end in a sound track. The leading line end closes whatever line the garbage
        // left open, so the reader has to find its footing again after it.
        if (round % 2) garbage += "\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
        auto sheet = parse(garbage);
        ASSERT_TRUE(sheet);
        if (round % 2) {
            // At least one, not exactly one, since nothing keeps the random bytes from forming a
            // TRACK line of their own.
            EXPECT_GE(sheet->track_count(), 1);
        }
    }
}

// The sheet is built for names that are hard to use: slashes in texts, a track 2 with neither
// title nor performer, and titles made of dots.
TEST(CueNames, FollowTheBaseNameOrTheRule) {
    auto sheet = parse(joined({"TITLE \"AC/DC Live\"", "PERFORMER \"Disc \\ Band\"", "FILE x.wav WAVE",
                               "TRACK 01 AUDIO", "TITLE \"First\"", "PERFORMER \"One\"", "TRACK 02 AUDIO",
                               "TRACK 03 AUDIO", "TITLE \"../../x\"", "TRACK 04 AUDIO", "TITLE \"..\""}));
    ASSERT_EQ(sheet->track_count(), 4);
    struct Case {
        std::string output_name;
        bool rule;
        int k;
        std::string name;
    };
    // A base name gets the two-digit number in front of its last part, behind any folder. In a
    // rule, % and $ work alike, a doubled sign gives the sign itself, and an unknown letter or a
    // lone sign at the end gives nothing. Slashes and backslashes from the sheet's texts become
    // "-", and a title of ".." becomes "--", so only slashes in the rule make folders. A folder
    // left empty drops out, as %p does for track 2. The long name stops at 2 + 997 = 999
    // characters, which leaves no room for ".mp3".
    const std::vector<Case> cases = {
        {"album", false, 3, "03album.mp3"},
        {"album", false, 1, "01album.mp3"},
        {"out/album", false, 1, "out/01album.mp3"},
        {"/music/x/album", false, 2, "/music/x/02album.mp3"},
        {"out/", false, 1, "out/01.mp3"},
        {"%n - %t.mp3", true, 1, "01 - First.mp3"},
        // No title would make a hidden name.
        {"%t.mp3", true, 2, "02.mp3"},
        {"$n$$%x", true, 1, "01$"},
        {"%%t %n%", true, 1, "%t 01"},
        {"$p-$P-$T.mp3", true, 1, "One-Disc - Band-AC-DC Live.mp3"},
        {"%T/%n %t.mp3", true, 1, "AC-DC Live/01 First.mp3"},
        {"%n %t.mp3", true, 3, "03 ..-..-x.mp3"},
        {"%t/%n.mp3", true, 4, "--/04.mp3"},
        {"dir/%n.mp3", true, 4, "dir/04.mp3"},
        {"%p/%n.mp3", true, 2, "02.mp3"},
        {"%p/%p/%n.mp3", true, 2, "02.mp3"},
        {"/music/%p/%n.mp3", true, 2, "/music/02.mp3"},
        {std::string(1200, 'a'), false, 1, "01" + std::string(997, 'a')},
    };
    for (const Case& c : cases) {
        CuesheetArgs args;
        args.output_name = c.output_name;
        // The table says whether the name is a rule; the field holds the opposite.
        args.base_name_mode = !c.rule;
        EXPECT_EQ(cuesheet_output_name(args, *sheet, c.k), c.name) << c.output_name << " track " << c.k;
    }
}

// What one run of the option reader leaves behind: its return value, the settings and the text it
// wrote to standard error.
struct OptionsResult {
    int status;
    CuesheetArgs args;
    std::string err;
};

// Takes the words by value, so the insertion below does not touch the table of cases.
OptionsResult read_options(std::vector<const char*> words) {
    // These four words put CUESHEET at index 3, the position handed to the reader below; a change
    // here must change that 3 as well. The array has no null entry at its end, so the reader has
    // to stop by the count, also when an option lacks its value.
    words.insert(words.begin(), {"korb", "-V", "2", "CUESHEET"});
    OptionsResult r;
    testing::internal::CaptureStderr();
    r.status = read_cuesheet_args(r.args, static_cast<int>(words.size()), words.data(), 3);
    // Ends the capture begun above; the two calls must stay paired, or the next capture fails.
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Taken from the printer itself, so the tests of refused options need no second copy of the text.
std::string usage_text() { return test::written(print_cuesheet_usage); }

TEST(CueOptions, SetTheRunAndRefuseWhatTheyDoNotKnow) {
    struct Case {
        std::vector<const char*> words;  // after CUESHEET
        int status;
        std::string message;  // the whole of standard error before the usage text
        // Left empty for refused words, where only the status and the message are compared.
        std::function<void(const CuesheetArgs&)> check;
    };
    // Of --gapless and --nogap the later one wins and clears the other. First and last track are
    // checked as one number: 1-12 gives 1 * 100 + 12 = 112, and -3 gives 103, which also shows
    // that a value may begin with a dash. The open range 5- is compared field by field, because
    // adding to INT_MAX would overflow. Option names are case-sensitive, and encoder options such
    // as -V are refused once CUESHEET has been read. A missing value is reported as an empty one.
    const std::vector<Case> cases = {
        {{"cd.cue", "album"}, 0, "",
         [](const CuesheetArgs& a) {
             EXPECT_EQ(a.cuesheet_name, "cd.cue");
             EXPECT_EQ(a.output_name, "album");
             EXPECT_TRUE(a.base_name_mode);
             EXPECT_FALSE(a.gapless || a.gap_removal || a.tagging || a.same_folder);
             EXPECT_EQ(a.first_track, 1);
             EXPECT_EQ(a.last_track, INT_MAX);
             EXPECT_EQ(a.jobs, 1);
         }},
        {{"cd.cue", "%t.mp3", "--naming-rule", "--tag", "--same-folder"}, 0, "",
         [](const CuesheetArgs& a) { EXPECT_TRUE(!a.base_name_mode && a.tagging && a.same_folder); }},
        {{"cd.cue", "a", "--gapless", "--nogap"}, 0, "",
         [](const CuesheetArgs& a) { EXPECT_TRUE(a.gap_removal && !a.gapless); }},
        {{"cd.cue", "a", "--nogap", "--gapless"}, 0, "",
         [](const CuesheetArgs& a) { EXPECT_TRUE(!a.gap_removal && a.gapless); }},
        {{"cd.cue", "a", "--track", "3"}, 0, "",
         [](const CuesheetArgs& a) { EXPECT_EQ(a.first_track * 100 + a.last_track, 303); }},
        {{"cd.cue", "a", "--track", "1-12"}, 0, "",
         [](const CuesheetArgs& a) { EXPECT_EQ(a.first_track * 100 + a.last_track, 112); }},
        {{"cd.cue", "a", "--track", "-3"}, 0, "",
         [](const CuesheetArgs& a) { EXPECT_EQ(a.first_track * 100 + a.last_track, 103); }},
        {{"cd.cue", "a", "--track", "5-"}, 0, "",
         [](const CuesheetArgs& a) { EXPECT_TRUE(a.first_track == 5 && a.last_track == INT_MAX); }},
        {{"cd.cue", "a", "--jobs", "4"}, 0, "", [](const CuesheetArgs& a) { EXPECT_EQ(a.jobs, 4); }},
        {{"cd.cue"}, -1, "Insufficient arguments for cuesheet input.\n\n", {}},
        {{}, -1, "Insufficient arguments for cuesheet input.\n\n", {}},
        {{"cd.cue", "a", "--TAG"}, -1, "An unrecognized option for cuesheet mode: --TAG\n\n", {}},
        {{"cd.cue", "a", "-V", "2"}, -1, "An unrecognized option for cuesheet mode: -V\n\n", {}},
        {{"cd.cue", "a", "--track"}, -1, "Wrong format in option --track: \n\n", {}},
        {{"cd.cue", "a", "--track", "x"}, -1, "Wrong format in option --track: x\n\n", {}},
        {{"cd.cue", "a", "--track", "2-x"}, -1, "Wrong format in option --track: 2-x\n\n", {}},
        {{"cd.cue", "a", "--jobs"}, -1, "Wrong format in option --jobs: \n\n", {}},
        {{"cd.cue", "a", "--jobs", "0"}, -1, "Wrong format in option --jobs: 0\n\n", {}},
        {{"cd.cue", "a", "--jobs", "65"}, -1, "Wrong format in option --jobs: 65\n\n", {}},
        {{"cd.cue", "a", "--jobs", "4x"}, -1, "Wrong format in option --jobs: 4x\n\n", {}},
    };
    const std::string usage = usage_text();
    for (const Case& c : cases) {
        OptionsResult r = read_options(c.words);
        // back() must not be called on an empty list, and one case has no words.
        std::string what = c.words.empty() ? "(none)" : c.words.back();
        EXPECT_EQ(r.status, c.status) << what;
        // Success must leave standard error empty; a refusal prints its message and then the full
        // usage text.
        EXPECT_EQ(r.err, c.status == 0 ? std::string() : c.message + usage) << what;
        if (c.check) c.check(r.args);
    }
}

// Compares the text character by character, spaces and line ends included, so an edit to the
// printed usage has to be made here too.
TEST(CueOptions, UsageTextReadsAsTheUserSeesIt) {
    EXPECT_EQ(usage_text(),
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
              "\n");
}

// The word starts cuesheet mode only where the parser takes the input name.
TEST(CueOptions, InputNameStandsAfterTheOptionsAndTheirValues) {
    struct Case {
        std::vector<const char*> args;  // after the program name
        // Counts from the program name at 0, so 0 can also mean that no input name was found.
        int index;
    };
    // An option that takes a value swallows the next word, even if that is CUESHEET: after --tt
    // the input name is in.wav at index 3. In a group such as -hV the last letter may take the
    // following word, while a value written on, as in -V2, uses up none. A preset takes words up
    // to its name, so "fast cbr standard" moves the input to 5. A single dash is an input name
    // itself, and an unknown option is taken to have no value.
    const std::vector<Case> cases = {
        {{"CUESHEET", "cd.cue", "album"}, 1},
        {{"-V", "2", "CUESHEET"}, 3},
        {{"-V2", "CUESHEET"}, 2},
        {{"-hV", "2", "CUESHEET"}, 3},
        {{"-hS", "CUESHEET"}, 2},
        {{"--tt", "CUESHEET", "in.wav"}, 3},
        {{"--TT", "CUESHEET", "in.wav"}, 3},
        {{"--preset", "fast", "cbr", "standard", "CUESHEET"}, 5},
        {{"--alt-preset", "extreme", "CUESHEET"}, 3},
        {{"--nohist", "--nogap", "a.wav"}, 3},
        {{"-", "CUESHEET"}, 1},
        {{"--unknown", "CUESHEET"}, 2},
        {{"-V"}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        // The program name goes first, as in a real argv, so that the expected indexes line up.
        std::vector<const char*> argv{"korb"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(input_name_index(static_cast<int>(argv.size()), argv.data()), c.index)
            << (c.args.empty() ? "" : c.args[0]);
    }
}

}  // namespace
}  // namespace korb
