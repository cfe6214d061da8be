// The fixed texts: banner layout, usage texts, long help, bitrate table,
// preset texts and the genre list.
#include "help_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "captured_stream.h"
#include "korb.h"

namespace korb {
namespace {

using korb::test::written;

// Owns the encoder's flags for one test and closes them when the scope ends, also when a failed
// ASSERT leaves the test early. Use it as a local variable and don't copy it: a copy would close
// the same flags a second time.
struct Encoder {
    EncoderFlags* flags = encoder_new();
    ~Encoder() { encoder_close(flags); }
};

// The program name "prog" is written into this text, so tests that compare with it must pass
// "prog" to the print functions.
const std::string USAGE_HEAD =
    "usage: prog [options] <infile> [outfile]\n"
    "\n"
    "    <infile> and/or <outfile> can be \"-\", which means stdin/stdout.\n"
    "\n";

// The other tests take the banner from here, so they don't depend on the version or on the length
// of the address. Only the Banner test checks what it looks like.
std::string banner() {
    return written([](FILE* s) { print_banner(s); });
}

TEST(Banner, MovesTheAddressToASecondLineOnlyWhenThatFits) {
    // A fixed version makes the border countable. "KORB version 3.90.3" has 19 characters, and a
    // space, two brackets and the address follow. An address of 58 fills exactly 80 columns on one
    // line, and 59 would need 81.
    const std::string version = "3.90.3";
    struct Case {
        size_t address_length;
        bool two_lines;
    };
    // A second line holds the address and its two brackets, so it has room for 78 characters. From
    // 79 on the address fits on neither line and the banner goes back to a single line.
    for (Case c : {Case{21, false}, Case{58, false}, Case{59, true}, Case{78, true},
                   Case{79, false}, Case{90, false}}) {
        SCOPED_TRACE(c.address_length);
        std::string address(c.address_length, 'a');
        std::string text =
            written([&](FILE* s) { write_banner(s, version.c_str(), address.c_str()); });
        if (c.two_lines) {
            // The address is set flush with column 80: for 59 characters there are 19 spaces
            // before the bracket. The subtraction is unsigned, so a case marked two_lines must not
            // have a length above 78.
            std::string second_line = std::string(78 - c.address_length, ' ') + "(" + address + ")";
            EXPECT_EQ(second_line.size(), 80u);
            EXPECT_EQ(text, "KORB version 3.90.3\n" + second_line + "\n\n");
        } else {
            EXPECT_EQ(text, "KORB version 3.90.3 (" + address + ")\n\n");
        }
    }
    // Ties the real banner, with the program's own version and address, to the one-line form. The
    // tests below build on it.
    EXPECT_EQ(banner(),
              std::string("KORB version ") + version_full() + " (" + project_address() + ")\n\n");
}

TEST(UsageTexts, ShortUsageNamesTheProgramEverywhere) {
    std::string text = written([](FILE* s) { print_short_usage(s, "prog"); });
    EXPECT_EQ(text, banner() + USAGE_HEAD +
                        "Try:\n"
                        "     \"prog --help\"           for general usage information\n"
                        " or:\n"
                        "     \"prog --preset help\"    for information on suggested predefined "
                        "settings\n"
                        " or:\n"
                        "     \"prog --longhelp\"\n"
                        "  or \"prog -?\"              for a complete options list\n\n");
}

TEST(UsageTexts, UsageHelpNamesTheCurrentVbrQuality) {
    Encoder e;
    std::string text = written([&](FILE* s) { print_usage_help(*e.flags, s, "prog"); });
    // rfind with position 0 looks only at the start of the text, so a result of 0 means that the
    // text begins with this string.
    EXPECT_EQ(
        text.rfind(banner() + USAGE_HEAD + "RECOMMENDED:\n    korb -h input.wav output.mp3\n", 0),
        0u);
    EXPECT_NE(
        text.find("    -V n            quality setting for VBR.  default n=4\n\n"
                  "    --preset type   type must be \"standard\", \"extreme\", \"insane\",\n"),
        std::string::npos);
    EXPECT_NE(text.find("\n    --longhelp      full list of options\n\n"), std::string::npos);

    // The same text is printed again after the setting has changed. With the default alone, a 4
    // written firmly into the text would pass as well.
    set_vbr_quality(*e.flags, 2);
    text = written([&](FILE* s) { print_usage_help(*e.flags, s, "prog"); });
    EXPECT_NE(text.find("default n=2\n"), std::string::npos);
}

TEST(LongHelp, BreaksBetweenItsSectionsAndEndsWithTheBitrateTable) {
    Encoder e;
    // A value other than the default 4, so that the "default n=7" looked for below can only come
    // from these flags.
    set_vbr_quality(*e.flags, 7);
    std::string text = written([&](FILE* s) { print_long_help(*e.flags, s, "prog", false); });
    EXPECT_EQ(text.rfind(banner() + USAGE_HEAD +
                             "RECOMMENDED:\n    korb -h input.wav output.mp3\n"
                             "\nOPTIONS:\n  Input options:\n",
                         0),
              0u);
    // The first seven pieces end in a section break: two more line ends.
    for (const char* boundary : {
             "(must precede --nogap)\n\n\n  Operational options:\n",
             "    --tarvo         use the VBR preset \"tarvo\"\n\n\n  Verbosity:\n",
             "-f              same as -q 7\n\n\n\n  CBR (constant bitrate, the default) options:\n",
             "    -t              do not write the KORB Tag\n\n\n  ATH related:\n",
             "for sfb21\n\n\n  experimental switches:\n",
             "as in CBR\n\n\n  MP3 header/stream options:\n",
             "default automatic\n\n\n  ID3 tag options:\n",
         }) {
        // Each string joins the last line of one section to the heading of the next, so a single
        // search checks the order of the sections and the empty lines between them.
        EXPECT_NE(text.find(boundary), std::string::npos) << boundary;
    }
    for (const char* heading :
         {"\n  Noise shaping & psycho acoustic algorithms:\n", "\n\n  ABR options:\n",
          "\n\n  VBR options:\n", "\n  PSY related:\n", "\n  Filter options:\n"})
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
    EXPECT_NE(text.find("    -V n            quality setting for VBR, default n=7\n"),
              std::string::npos);
    EXPECT_NE(text.find("    --disptime <arg>print"), std::string::npos);
    EXPECT_NE(text.find("default 15% of the lowpass frequency"), std::string::npos);
    // A doubled percent sign is how a printf format writes a single one. If it shows up in the
    // output, that piece was printed without being formatted. The 15% above is the matching
    // positive check.
    EXPECT_EQ(text.find("%%"), std::string::npos);
    std::string table = written([](FILE* s) { print_bitrate_table(s); });
    std::string end = "    the output goes to standard output.\n" + table;
    // Compares the end of the text with the last help line and the complete table, so nothing may
    // follow the table. The text must be at least as long as this ending: otherwise the unsigned
    // subtraction wraps and substr throws.
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST(InputKinds, TheUsageHelpAndTheLongHelpNameThem) {
    Encoder e;
    const std::string kinds = supported_input_kinds();
    // The names are checked once in the shared list. The searches further down then look for that
    // whole list in both help texts, so a text that kept a list of its own would be noticed when
    // the two drift apart.
    for (const char* kind : {"WAVE", "AIFF", "raw PCM", "MPEG audio", "APE", "FLAC", "Ogg Vorbis"})
        EXPECT_NE(kinds.find(kind), std::string::npos) << kind;
    std::string usage = written([&](FILE* s) { print_usage_help(*e.flags, s, "prog"); });
    EXPECT_NE(usage.find("    --longhelp      full list of options\n\n    Input formats: " + kinds + "\n\n"),
              std::string::npos);
    std::string help = written([&](FILE* s) { print_long_help(*e.flags, s, "prog", false); });
    // Here the list ends in a semicolon and stands behind the input file's entry, unlike in the
    // usage help, where it has a line of its own.
    EXPECT_NE(help.find("  Input options:\n    <infile>        " + kinds + ";\n"), std::string::npos);
    EXPECT_NE(help.find("    --apeinput      input is a Monkey's Audio file\n"
                        "    --ogginput      input is an Ogg Vorbis file\n"),
              std::string::npos);
    EXPECT_NE(help.find("    --tag-by-input  copy the tags of an APE, FLAC or Ogg Vorbis input"), std::string::npos);
}

TEST(BitrateTable, ListsTheThreeVersions) {
    std::string text = written([](FILE* s) { print_bitrate_table(s); });
    EXPECT_EQ(text,
              "\nMPEG-1   layer III sample frequencies (kHz):  32  48  44.1\n"
              "bitrates (kbps): 32 40 48 56 64 80 96 112 128 160 192 224 256 320\n"
              "\nMPEG-2   layer III sample frequencies (kHz):  16  24  22.05\n"
              "bitrates (kbps):  8 16 24 32 40 48 56 64 80 96 112 128 144 160\n"
              "\nMPEG-2.5 layer III sample frequencies (kHz):   8  12  11.025\n"
              "bitrates (kbps):  8 16 24 32 40 48 56 64 80 96 112 128 144 160\n"
              "\n");
}

TEST(LicenceText, FollowsTheBanner) {
    std::string text = written([](FILE* s) { print_licence_text(s); });
    // Only the beginning and one phrase are checked, so the wording of the rest can change without
    // touching this test.
    EXPECT_EQ(text.rfind(banner(), 0), 0u);
    EXPECT_NE(text.find("GNU Lesser General Public"), std::string::npos);
}

TEST(PresetTexts, HelpEndsWithTheAliasesAndNoLineEnd) {
    std::string text = written([](FILE* s) { print_preset_help(s); });
    EXPECT_EQ(text.rfind(banner(), 0), 0u);
    // The last line has no line end, and the comparison with the end of the text below would fail
    // if one were added.
    const std::string aliases =
        "phone => 16kbps/mono        phon+/lw/mw-eu/sw => 24kbps/mono\n"
        "mw-us => 40kbps/mono        voice => 56kbps/mono\n"
        "fm/radio/tape => 112kbps    hifi => 160kbps\n"
        "cd => 192kbps               studio => 256kbps";
    EXPECT_EQ(text.substr(text.size() - aliases.size()), aliases);
    // Activation, then the modifiers, then the examples.
    size_t standard = text.find("\"--preset standard\"");
    // find gives the first place where each quoted name occurs. A name that is missing gives npos,
    // the largest value, which can't be less than the position after it in the chain of
    // comparisons.
    size_t extreme = text.find("\"--preset extreme\"");
    size_t insane = text.find("\"--preset insane\"");
    size_t average = text.find("\"--preset <kbps>\"");
    size_t fast = text.find("\"fast\"");
    size_t cbr = text.find("\"cbr\"");
    size_t examples = text.find("korb --preset fast standard <input file> <output file>");
    EXPECT_LT(standard, extreme);
    EXPECT_LT(extreme, insane);
    EXPECT_LT(insane, average);
    EXPECT_LT(average, fast);
    EXPECT_LT(fast, cbr);
    EXPECT_LT(cbr, examples);
    EXPECT_NE(text.find("80, 96, 112, 128, 160, 192, 224, 256 or 320"), std::string::npos);
    EXPECT_EQ(text.find("medium"), std::string::npos);
    // The text explains no percentages, so any percent sign would be the remains of a format.
    EXPECT_EQ(text.find('%'), std::string::npos);
}

TEST(PresetTexts, InvalidProfileNamesTheProgramFiveTimes) {
    std::string text = written([](FILE* s) { print_invalid_profile(s, "prog"); });
    // Comparing the whole text pins down the five uses of the name: four in the examples and one
    // in the closing line.
    EXPECT_EQ(text, banner() +
                        "Error: You did not enter a valid profile and/or options with --preset\n"
                        "\n"
                        "Available profiles are:\n"
                        "\n"
                        "   <fast>        standard\n"
                        "   <fast>        extreme\n"
                        "                 insane\n"
                        "          <cbr> (ABR Mode) - The ABR Mode is implied. To use it,\n"
                        "                             simply specify a bitrate. For example:\n"
                        "                             \"--preset 185\" activates this\n"
                        "                             preset and uses 185 as an average kbps.\n"
                        "\n"
                        "    Some examples:\n"
                        "\n"
                        " or \"prog --preset fast standard <input file> <output file>\"\n"
                        " or \"prog --preset cbr 192 <input file> <output file>\"\n"
                        " or \"prog --preset 172 <input file> <output file>\"\n"
                        " or \"prog --preset extreme <input file> <output file>\"\n"
                        "\n"
                        "For further information try: \"prog --preset help\"\n");
}

TEST(PresetTexts, OutOfRangeNamesThirtyTwoAsTheLowestBitrate) {
    std::string text = written([](FILE* s) { print_preset_out_of_range(s, "prog"); });
    EXPECT_EQ(text, banner() +
                        "Error: The bitrate specified is out of the valid range for this preset\n"
                        "\n"
                        "When using this mode you must enter a value between \"32\" and \"320\"\n"
                        "\n"
                        "For further information try: \"prog --preset help\"\n");
}

TEST(GenreList, OneLinePerGenreInTheLibrarysOrder) {
    std::string expected;
    // The lambda captures nothing, so it can serve as a plain function pointer, and the string it
    // fills travels through the user argument.
    id3_list_genres(
        [](int index, const char* name, void* user) {
            char line[64];
            // The number is set to the right in three columns, as in "123 A Cappella" and " 34
            // Acid". A line longer than the buffer would be cut, not written past its end.
            std::snprintf(line, sizeof line, "%3d %s\n", index, name);
            *static_cast<std::string*>(user) += line;
        },
        &expected);
    std::string text = written([](FILE* s) { print_genre_list(s); });
    EXPECT_EQ(text, expected);
    // The expected list comes from the library as well, so a mistake there would show on both
    // sides. The fixed beginning and end below, and the count of 148 lines, check the order and
    // the size independently.
    EXPECT_EQ(text.rfind("123 A Cappella\n 34 Acid\n 74 Acid Jazz\n", 0), 0u);
    const std::string end = "\n 27 Trip-Hop\n 28 Vocal\n";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 148);
}

}  // namespace
}  // namespace korb
