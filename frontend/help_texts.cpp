/*
 * Holds the front end's help, licence and preset texts as constants and writes them to a stream
 * that the caller picks. Each full screen starts with the banner and then writes its constants in
 * order; the bitrate table and the genre list go out bare, and the long help ends with that table.
 * Five constants are printf formats whose places take the program name, the input kinds or the
 * current -V default, while the others are written as they stand, so the call that writes a
 * constant must match its kind. Nothing is kept between calls, and write errors are not reported.
 */
#include "help_texts.h"

#include <cstring>

#include "korb.h"
#include "tables/stream_tables.h"

namespace korb {

namespace {

// Columns that the banner may fill. It governs the banner alone: the texts below are broken by
// hand, so changing it does not rewrap them.
constexpr int SCREEN_WIDTH = 80;

// A format with one place, for the program name as the caller passes it. The short usage, the
// usage help and the long help write it directly after the banner; its closing empty line
// separates it from what follows.
constexpr const char* USAGE_HEAD =
    "usage: %s [options] <infile> [outfile]\n"
    "\n"
    "    <infile> and/or <outfile> can be \"-\", which means stdin/stdout.\n"
    "\n";

// Written with fputs, so the example command reads "korb" whatever program name the caller passes.
// It ends on the OPTIONS heading, so option rows have to follow at once.
constexpr const char* RECOMMENDED =
    "RECOMMENDED:\n"
    "    korb -h input.wav output.mp3\n"
    "\n"
    "OPTIONS:\n";

// Shared by the usage help and the long help, so a change shows in both. Descriptions of options
// start after 20 columns: here 4 blanks, the 13 characters of "--preset type" and 3 more blanks.
constexpr const char* PRESET_ROW =
    "    --preset type   type must be \"standard\", \"extreme\", \"insane\",\n"
    "                    or a value for an average desired bitrate and depending on\n"
    "                    the value specified, appropriate quality settings will be used.\n"
    "                    \"--preset help\" gives some more infos on these\n";

// A format whose one place takes supported_input_kinds(). The list starts after 20 columns and a
// semicolon follows it, so it can have up to 59 characters before the row passes 80 columns; it
// now has 54. A literal percent sign in this text would have to be doubled.
constexpr const char* INPUT_OPTIONS =
    "  Input options:\n"
    "    <infile>        %s;\n"
    "                    the kind comes from the file's header, its name or an option\n"
    "    -r              input is raw PCM without a header\n"
    "    -x              swap the bytes of the input samples\n"
    "    -s sfreq        sampling frequency of the input in kHz, default 44.1 kHz\n"
    "    --bitwidth w    bit width of raw PCM input, default 16\n"
    "    --mp1input      input is an MPEG Layer I file\n"
    "    --mp2input      input is an MPEG Layer II file\n"
    "    --mp3input      input is an MPEG Layer III file\n"
    "    --apeinput      input is a Monkey's Audio file\n"
    "    --ogginput      input is an Ogg Vorbis file\n"
    "    --nogap <file1> <file2> <...>\n"
    "                    gapless encoding of a set of contiguous files\n"
    "    --nogapout <dir>\n"
    "                    output directory for gapless encoding (must precede --nogap)\n";

// Has no closing empty line because print_long_help puts PRESET_ROW and TARVO_ROW directly under
// it, as further rows of the same group. The -t row is no duplicate of the one in
// RATE_CONTROL_OPTIONS: this one describes the option together with --decode.
constexpr const char* OPERATIONAL_OPTIONS =
    "  Operational options:\n"
    "    -m <mode>       (s)tereo, (j)oint, (f)orce, (m)ono or (a)uto\n"
    "                    default is (s) or (j) depending on the bitrate\n"
    "                    force: mid/side stereo on all frames\n"
    "                    auto: joint stereo with a variable mid/side threshold\n"
    "    -a              downmix a stereo input to mono\n"
    "    --freeformat    write a free format bitstream\n"
    "    --decode        input is an MP3 file, output is a WAVE file\n"
    "    -t              with --decode: write bare PCM without a WAVE header\n"
    "    --comp  <arg>   choose the bitrate for a compression ratio of <arg>\n"
    "    --scale <arg>   multiply the input samples by <arg>\n"
    "    --scale-l <arg> multiply the left channel by <arg>\n"
    "    --scale-r <arg> multiply the right channel by <arg>\n"
    "    --threads <n>   1: code on one thread; 2: analyse the next frame on a\n"
    "                    second thread (the default where the process may use\n"
    "                    two processors or more; the same stream either way)\n";

// Kept apart from PRESET_ROW because the usage help shows that row without this one.
constexpr const char* TARVO_ROW = "    --tarvo         use the VBR preset \"tarvo\"\n";

// Two headed groups in one constant, so no break comes between them and a pausing reader gets them
// as one piece. "--disptime <arg>" has 16 characters, which with the indent of 4 use up the 20
// columns before the description; that is why no blank is left between them.
constexpr const char* VERBOSITY_AND_NOISE_SHAPING =
    "  Verbosity:\n"
    "    --disptime <arg>print a progress line every <arg> seconds\n"
    "    -S              no progress lines and no VBR histogram\n"
    "    --nohist        no VBR histogram\n"
    "    --silent        print nothing but errors\n"
    "    --quiet         same as --silent\n"
    "    --brief         print some more information\n"
    "    --verbose       print a lot of information\n"
    "\n"
    "  Noise shaping & psycho acoustic algorithms:\n"
    "    -q <arg>        <arg> = 0...9, default 5\n"
    "                    0: highest quality, very slow\n"
    "                    9: poor quality, but fast\n"
    "    -h              same as -q 2, recommended\n"
    "    -f              same as -q 7\n";

// Holds the one %i of the long help: the current default of -V.
constexpr const char* RATE_CONTROL_OPTIONS =
    "\n"
    "  CBR (constant bitrate, the default) options:\n"
    "    -b <bitrate>    set the bitrate in kbps, default 128 kbps\n"
    "    --cbr           encode at a constant bitrate\n"
    "\n"
    "  ABR options:\n"
    "    --abr <bitrate> aim at an average bitrate of <bitrate> kbps\n"
    "\n"
    "  VBR options:\n"
    "    -v              same as --vbr-old\n"
    "    --vbr-old       use the older variable-bitrate routine\n"
    "    --vbr-new       use the newer, faster variable-bitrate routine\n"
    "    -V n            quality setting for VBR, default n=%i\n"
    "                    0: high quality, bigger files; 9: smaller files\n"
    "    -b <bitrate>    minimum bitrate, default 32 kbps\n"
    "    -B <bitrate>    maximum bitrate, default 320 kbps\n"
    "    -F              enforce the minimum bitrate strictly, for players\n"
    "                    that cannot play frames of a low bitrate\n"
    "    -t              do not write the KORB Tag\n";

// Option names such as "--athaa-sensitivity x" do not fit into the 20 columns before the
// descriptions, so their description moves to the next line behind 20 blanks. New rows need the
// same pattern to keep the column straight.
constexpr const char* ATH_AND_PSY_OPTIONS =
    "  ATH related:\n"
    "    --noath         do not use the absolute threshold of hearing (ATH)\n"
    "    --athshort      ignore VOXMASK for short blocks, use the ATH only\n"
    "    --athonly       ignore VOXMASK completely, use the ATH only\n"
    "    --athtype n     ATH formula, types 0 to 5\n"
    "    --athlower x    lower the ATH by x dB\n"
    "    --athaa-type n  automatic ATH adjustment, types 1 to 3, else none\n"
    "    --athaa-loudapprox n\n"
    "                    loudness approximation: 1 total energy,\n"
    "                    2 equal-loudness curve\n"
    "    --athaa-sensitivity x\n"
    "                    activation offset of the ATH adjustment in dB\n"
    "  PSY related:\n"
    "    --short         use short blocks where the signal needs them\n"
    "    --noshort       do not use short blocks\n"
    "    --allshort      use short blocks only\n"
    "    --cwlimit <freq>\n"
    "                    compute the tonality up to <freq> kHz, default 8.8717\n"
    "    --notemp        no temporal masking\n"
    "    --xtpsytune     experimental tunings of the psychoacoustic model\n"
    "    --xtsafejoint   safer joint stereo decisions (experimental)\n"
    "    --xtmsfix <arg> mid/side masking fix, effective range 0 to 3.5\n"
    "    --interch x     interchannel masking ratio, 0 to 1\n"
    "    --xt-bass x     adjust the masking of bands 0 to 6 (long) and\n"
    "                    0 to 5 (short) by x dB\n"
    "    --xt-alto x     adjust the masking of bands 7 to 13 (long) and\n"
    "                    6 to 10 (short) by x dB\n"
    "    --xt-treble x   adjust the masking of bands 14 to 21 (long) and\n"
    "                    11 to 12 (short) by x dB\n"
    "    --xt-sfb21 x    change the treble adjustment by x dB for sfb21\n";

// A piece of its own in the long help, with a break before and after it, so a pausing reader
// presses Enter again after these few rows.
constexpr const char* EXPERIMENTAL_SWITCHES =
    "  experimental switches:\n"
    "    -X n            how the quantization loop compares noise, n = 0...7\n"
    "    -Y              ignore the noise in sfb21, as in CBR\n";

// Contains literal percent signs ("15% of"), so it must be written with fputs. As a printf format,
// "% o" would be read as a conversion without an argument, which is undefined behaviour. The
// --lowpass and --highpass rows are indented by 2 blanks instead of 4 and still line up: 2, the 16
// characters of "--lowpass <freq>" and 2 more make 20.
constexpr const char* STREAM_AND_FILTER_OPTIONS =
    "  MP3 header/stream options:\n"
    "    -e <emp>        de-emphasis n/5/c (obsolete)\n"
    "    -c              mark the stream as copyrighted\n"
    "    -o              mark the stream as a copy, not the original\n"
    "    -p              error protection: adds a 16-bit checksum to every frame\n"
    "    --nores         do not use the bit reservoir\n"
    "    --strictly-enforce-ISO\n"
    "                    keep strictly to the limits of the ISO standard\n"
    "  Filter options:\n"
    "    -k              keep ALL frequencies (disables all filters)\n"
    "                    Can cause ringing and twinkling\n"
    "  --lowpass <freq>  frequency in kHz (or Hz) above which the lowpass cuts\n"
    "  --lowpass-width <freq>\n"
    "                    width of the lowpass transition band in kHz,\n"
    "                    default 15% of the lowpass frequency\n"
    "  --highpass <freq> frequency in kHz (or Hz) below which the highpass cuts\n"
    "  --highpass-width <freq>\n"
    "                    width of the highpass transition band in kHz,\n"
    "                    default 15% of the highpass frequency\n"
    "  --resample <sfreq>\n"
    "                    output sampling frequency in kHz, default automatic\n";

// The last block of option rows in the long help. No break follows it, because print_bitrate_table
// comes next and opens with an empty line itself.
constexpr const char* ID3_OPTIONS =
    "  ID3 tag options:\n"
    "    --tt <title>    title of the song (at most 30 characters in a version 1 tag)\n"
    "    --ta <artist>   artist (at most 30 characters in a version 1 tag)\n"
    "    --tl <album>    album (at most 30 characters in a version 1 tag)\n"
    "    --ty <year>     year of issue, 1 to 9999\n"
    "    --tc <comment>  comment (30 characters in version 1, 28 in version 1.1)\n"
    "    --tn <track>    track number, 1 to 255, or track/total as 3/12; makes a\n"
    "                    version 1.1 tag (a total needs a version 2 tag too)\n"
    "    --tg <genre>    genre, by name or number\n"
    "    --ti <file>     front cover, a JPEG or PNG picture of at most 16 MiB; makes\n"
    "                    a version 2 tag\n"
    "    --add-id3v2     always add a version 2 tag\n"
    "    --id3v1-only    add a version 1 tag only\n"
    "    --id3v2-only    add a version 2 tag only\n"
    "    --space-id3v1   pad the fields of the version 1 tag with blanks\n"
    "    --pad-id3v2     add 128 extra bytes of padding to the version 2 tag\n"
    "    --genre-list    print an alphabetically sorted list of genres, then exit\n"
    "    --tag-by-input  copy the tags of an APE, FLAC or Ogg Vorbis input, or the ID3\n"
    "                    tags of an MPEG input (whose fields the command line's\n"
    "                    win), with the front cover, into the ID3 tags\n"
    "    --replaygain    measure the loudness (EBU R128) and the sample peak of what\n"
    "                    is coded, and write the track gain (to -18 LUFS) and peak\n"
    "                    as ReplayGain 2.0 TXXX frames and into the KORB tag; a\n"
    "                    --nogap list and a cuesheet's tracks also get the album\n"
    "                    gain, written into each file in place after the last one\n"
    "\n"
    "    Note: a version 2 tag is added only when a field does not fit in a\n"
    "    version 1 tag, with --add-id3v2, --id3v2-only or --replaygain, or when\n"
    "    the output goes to standard output.\n";

// Ends with an empty line, so whatever is printed next on the same stream stands clear of it;
// PRESET_HELP, by contrast, leaves its last line open.
constexpr const char* LICENCE_TEXT =
    "This program is free software. Its encoder library may be used in other\n"
    "programs, free or not, under the terms of the GNU Lesser General Public\n"
    "License (LGPL), version 2 or any later version:\n"
    "\n"
    "  - Every program that uses the library must say so in its documentation\n"
    "    and keep this notice and the copyright notices intact.\n"
    "  - Changes made to the library itself must be published as source code,\n"
    "    under the same licence, to everyone who receives the changed library.\n"
    "  - A copy of the GNU Lesser General Public License must accompany every\n"
    "    copy of the library; write to the Free Software Foundation, Inc.,\n"
    "    51 Franklin Street, Fifth Floor, Boston, MA 02110-1301, USA, if you\n"
    "    did not receive one.\n"
    "  - Patents may cover some of the methods used in MPEG audio coding. The\n"
    "    licence grants no patent rights; obtaining any patent licence that\n"
    "    may be needed where you use or sell the library is up to you.\n"
    "\n"
    "The library is distributed in the hope that it will be useful, but WITHOUT\n"
    "ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or\n"
    "FITNESS FOR A PARTICULAR PURPOSE. See the licence for more details.\n"
    "\n"
    "The decoding part of the program (MPEG input and --decode) is built on a\n"
    "decoder that falls under the GNU General Public License (GPL); a program\n"
    "that includes the decoding part is therefore covered by the GPL as a whole.\n"
    "\n";

// Written without a final line end.
constexpr const char* PRESET_HELP =
    "The presets are meant to give the highest quality that can be had at their\n"
    "size. Each of them bundles the settings that came out best in blind listening\n"
    "tests, in which listeners compared the encoded music with the original\n"
    "without knowing which was which, and the settings were tuned until the\n"
    "differences they could still hear were as small as possible.\n"
    "\n"
    "A preset sets many options at once: the rate control, the quality of the\n"
    "search for the best coding, the lowpass filter, the stereo coding and the\n"
    "tuning of the psychoacoustic model. Options that follow the preset on the\n"
    "command line change its settings again, so a preset can be used as the\n"
    "starting point for one's own experiments. Without good reason, though, it\n"
    "is best to use a preset alone: the settings it chooses belong together,\n"
    "and changing one of them can easily lower the quality instead of raising\n"
    "it. Problems heard with a preset are worth reporting, so that it can be\n"
    "improved for everyone.\n"
    "\n"
    "How to use them:\n"
    "\n"
    "   For variable bitrates (VBR), choose one of:\n"
    "\n"
    "      \"--preset standard\"  should be transparent to most people on most\n"
    "                           music; a good choice for everyday listening.\n"
    "\n"
    "      \"--preset extreme\"   for listeners with very good hearing and good\n"
    "                           equipment; gives a little higher quality than\n"
    "                           \"standard\" at a somewhat higher bitrate.\n"
    "\n"
    "   For a constant bitrate of 320 kbps (CBR), the highest bitrate there is:\n"
    "\n"
    "      \"--preset insane\"    more than most people will ever need; meant for\n"
    "                           those to whom the file size does not matter.\n"
    "\n"
    "   For an average bitrate (ABR), give the bitrate in kbps:\n"
    "\n"
    "      \"--preset <kbps>\"    aims at that average bitrate while keeping the\n"
    "                           quality settings tuned for it. Any bitrate that\n"
    "                           the encoder supports may be given, not just the\n"
    "                           usual steps.\n"
    "\n"
    "Two modifiers may stand in front of the name:\n"
    "\n"
    "   \"fast\"  with \"standard\" and \"extreme\" selects the newer, much faster\n"
    "           variable-bitrate routine. Its quality is about the same, but the\n"
    "           bitrate may come out somewhat higher than without \"fast\", and in\n"
    "           rare cases the quality may be a little lower; be warned.\n"
    "\n"
    "   \"cbr\"   with the average-bitrate form encodes at a constant bitrate\n"
    "           instead, with the same tuned settings. Use it with one of the\n"
    "           common bitrates 80, 96, 112, 128, 160, 192, 224, 256 or 320;\n"
    "           other values work too, but the frames are then coded at the\n"
    "           nearest bitrate the stream format allows.\n"
    "\n"
    "Some examples:\n"
    "\n"
    "   korb --preset fast standard <input file> <output file>\n"
    "   korb --preset extreme <input file> <output file>\n"
    "   korb --preset 185 <input file> <output file>\n"
    "   korb --preset cbr 192 <input file> <output file>\n"
    "\n"
    "A few names stand for average bitrates, and some of them for mono output:\n"
    "\n"
    "phone => 16kbps/mono        phon+/lw/mw-eu/sw => 24kbps/mono\n"
    "mw-us => 40kbps/mono        voice => 56kbps/mono\n"
    "fm/radio/tape => 112kbps    hifi => 160kbps\n"
    "cd => 192kbps               studio => 256kbps";

// The program name fills all five places.
constexpr const char* INVALID_PROFILE =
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
    " or \"%s --preset fast standard <input file> <output file>\"\n"
    " or \"%s --preset cbr 192 <input file> <output file>\"\n"
    " or \"%s --preset 172 <input file> <output file>\"\n"
    " or \"%s --preset extreme <input file> <output file>\"\n"
    "\n"
    "For further information try: \"%s --preset help\"\n";

// Names 32 as the lowest bitrate although the presets accept values from 8.
constexpr const char* PRESET_OUT_OF_RANGE =
    "Error: The bitrate specified is out of the valid range for this preset\n"
    "\n"
    "When using this mode you must enter a value between \"32\" and \"320\"\n"
    "\n"
    "For further information try: \"%s --preset help\"\n";

// Between the pieces of the long help: with pauses the reader presses Enter
// to see the next piece.
void section_break(FILE* stream, bool pause) {
    // Nothing here tests whether a person is at a terminal; the caller decides that through the
    // flag.
    if (pause) {
        // The stream may be buffered and getchar blocks, so without the flush the piece to be read
        // could still sit in the buffer while the program waits. At the end of input getchar
        // returns at once, so an exhausted standard input runs through the pauses instead of
        // hanging. The character read is dropped, whatever it is.
        std::fflush(stream);
        (void)std::getchar();
        // On a terminal the Enter just typed is normally echoed and already ends a line, so a
        // single line end here gives about the same gap as the two that are written without a
        // pause.
        std::fputs("\n", stream);
    } else {
        std::fputs("\n\n", stream);
    }
}

}  // namespace

// Puts version and address on one line if they fit, else the address on a second line pushed to
// the right edge; an empty line follows in both cases. Both strings are measured with strlen and
// so must not be null. The layout depends on the arguments alone; print_banner supplies the
// program's own.
void write_banner(FILE* stream, const char* version, const char* address) {
    // Bytes are counted as screen columns, which holds for ASCII text. The lengths become int
    // because the "*" in the format below takes its width as an int argument.
    int version_length = static_cast<int>(std::strlen(version));
    int address_length = static_cast<int>(std::strlen(address));
    // The 16 are the fixed characters of the one-line form: 13 for "KORB version ", 2 for " (" and
    // 1 for ")". A version of 5 and an address of 59 characters give exactly 80 and stay on one
    // line. An address of 60 gives 81 and moves down behind 80 - 2 - 60 = 18 blanks, so its
    // closing bracket lands in column 80. The second test keeps an address above 78 characters on
    // the first line, since its padding would be negative and printf would take that as a
    // left-justified width, adding blanks.
    if (version_length + address_length + 16 <= SCREEN_WIDTH || address_length + 2 > SCREEN_WIDTH)
        std::fprintf(stream, "KORB version %s (%s)\n\n", version, address);
    else
        std::fprintf(stream, "KORB version %s\n%*s(%s)\n\n", version,
                     SCREEN_WIDTH - 2 - address_length, "", address);
}

// Goes to the same stream as the text that follows it, so the two stay in order when output is
// redirected.
void print_banner(FILE* stream) { write_banner(stream, version_full(), project_address()); }

// Lists no options, only the commands that lead to the longer screens.
void print_short_usage(FILE* stream, const char* program_name) {
    print_banner(stream);
    std::fprintf(stream, USAGE_HEAD, program_name);
    // printf takes one argument for each %s, so another command line in this text needs another
    // program_name at the end of the call.
    std::fprintf(stream,
                 "Try:\n"
                 "     \"%s --help\"           for general usage information\n"
                 " or:\n"
                 "     \"%s --preset help\"    for information on suggested predefined settings\n"
                 " or:\n"
                 "     \"%s --longhelp\"\n"
                 "  or \"%s -?\"              for a complete options list\n\n",
                 program_name, program_name, program_name, program_name);
}

// The flags are read for one number only, the -V default; apart from the program name the rest of
// the screen is fixed.
void print_usage_help(const EncoderFlags& flags, FILE* stream, const char* program_name) {
    print_banner(stream);
    std::fprintf(stream, USAGE_HEAD, program_name);
    std::fputs(RECOMMENDED, stream);
    // These rows are a shorter wording of options that the long help describes in its own blocks,
    // so a changed option has to be updated in both places. The %i shows what the flags hold at
    // the moment of the call.
    std::fprintf(stream,
                 "    -b bitrate      set the bitrate, default 128 kbps\n"
                 "    -f              fast mode (lower quality)\n"
                 "    -h              higher quality, but a little slower.  Recommended.\n"
                 "    -k              keep ALL frequencies (disables all filters)\n"
                 "                    Can cause ringing and twinkling\n"
                 "    -m mode         (s)tereo, (j)oint, (m)ono or (a)uto\n"
                 "                    default is (j) or (s) depending on bitrate\n"
                 "    -V n            quality setting for VBR.  default n=%i\n"
                 "\n",
                 get_vbr_quality(flags));
    std::fputs(PRESET_ROW, stream);
    std::fputs(
        "\n"
        "    --longhelp      full list of options\n"
        "\n",
        stream);
    // The label takes 19 columns and the list 54, together 73, so the row stays within 80. A
    // longer list has to fit here and in INPUT_OPTIONS.
    std::fprintf(stream, "    Input formats: %s\n\n", supported_input_kinds());
}

// Writes the option blocks piece by piece, with seven breaks between them and none after the last
// piece, so the reader is not asked for Enter once everything has been shown. With pause each
// break reads from standard input; set it only when someone can answer.
void print_long_help(const EncoderFlags& flags, FILE* stream, const char* program_name,
                     bool pause) {
    print_banner(stream);
    std::fprintf(stream, USAGE_HEAD, program_name);
    std::fputs(RECOMMENDED, stream);
    // This block and RATE_CONTROL_OPTIONS go through fprintf because each has a place to fill; the
    // other option blocks go through fputs, which leaves percent signs alone.
    std::fprintf(stream, INPUT_OPTIONS, supported_input_kinds());
    section_break(stream, pause);
    std::fputs(OPERATIONAL_OPTIONS, stream);
    std::fputs(PRESET_ROW, stream);
    std::fputs(TARVO_ROW, stream);
    section_break(stream, pause);
    std::fputs(VERBOSITY_AND_NOISE_SHAPING, stream);
    section_break(stream, pause);
    std::fprintf(stream, RATE_CONTROL_OPTIONS, get_vbr_quality(flags));
    section_break(stream, pause);
    std::fputs(ATH_AND_PSY_OPTIONS, stream);
    section_break(stream, pause);
    std::fputs(EXPERIMENTAL_SWITCHES, stream);
    section_break(stream, pause);
    std::fputs(STREAM_AND_FILTER_OPTIONS, stream);
    section_break(stream, pause);
    std::fputs(ID3_OPTIONS, stream);
    // Also flushes the stream when it is done, which pushes out the help text written before it.
    print_bitrate_table(stream);
}

// Short enough for a row of the long help.
const char* supported_input_kinds() { return "WAVE, AIFF, raw PCM, MPEG audio, APE, FLAC, Ogg Vorbis"; }

void print_licence_text(FILE* stream) {
    print_banner(stream);
    std::fputs(LICENCE_TEXT, stream);
}

// Writes two lines for each MPEG version: its sampling frequencies, then its bitrates. The
// bitrates are read from bitrate_table instead of being typed into the text, so a change of the
// table shows here by itself.
void print_bitrate_table(FILE* stream) {
    struct Version {
        const char* name;
        int table_row;  // row of bitrate_table
        // In the order of printing, not by size: for MPEG-1 they are 32, 48 and 44.1. The last one
        // is a double because it has a fraction in all three versions, while the other two are
        // whole numbers.
        int low_khz, mid_khz;
        double high_khz;
    };
    // The order here is the order on the screen and differs from that of the table: MPEG-1 uses
    // row 1, MPEG-2 row 0 and MPEG-2.5 row 2. The frequencies halve from one version to the next,
    // as in 44.1, 22.05 and 11.025.
    static constexpr Version versions[] = {
        {"1", 1, 32, 48, 44.1}, {"2", 0, 16, 24, 22.05}, {"2.5", 2, 8, 12, 11.025}};
    for (const Version& v : versions) {
        // The leading line end gives an empty line before each version. %-3s pads "1" and "2" to
        // the width of "2.5" so that the columns agree, and %g prints 44.1 without trailing zeros.
        // The text stops after "bitrates (kbps):" because the loop below continues that line.
        std::fprintf(
            stream,
            "\nMPEG-%-3s layer III sample frequencies (kHz):  %2d  %2d  %g\nbitrates (kbps):",
            v.name, v.low_khz, v.mid_khz, v.high_khz);
        // The bitrate index of an MPEG frame header runs from 0 to 15, but 0 means free format and
        // 15 is not allowed, so only 1 to 14 name a bitrate. The width of 2 is a minimum:
        // three-digit bitrates simply take more room.
        for (int index = 1; index <= 14; ++index)
            std::fprintf(stream, " %2i", bitrate_table[v.table_row][index]);
        std::fputs("\n", stream);
    }
    std::fputs("\n", stream);
    std::fflush(stream);
}

// The text has no final line end, so the output stops right behind "256kbps"; a caller that writes
// more to the stream must end the line first.
void print_preset_help(FILE* stream) {
    print_banner(stream);
    std::fputs(PRESET_HELP, stream);
}

// Only prints: it neither ends the program nor returns a status, so the caller has to act on the
// bad option itself.
void print_invalid_profile(FILE* stream, const char* program_name) {
    print_banner(stream);
    std::fprintf(stream, INVALID_PROFILE, program_name, program_name, program_name, program_name,
                 program_name);
}

// The range check lies with the caller. The limits in the message are fixed words, so they do not
// follow a change of that check.
void print_preset_out_of_range(FILE* stream, const char* program_name) {
    print_banner(stream);
    std::fprintf(stream, PRESET_OUT_OF_RANGE, program_name);
}

// Writes no banner, just one line per genre with the number right-aligned in three columns, in the
// order in which id3_list_genres makes its calls.
void print_genre_list(FILE* stream) {
    // The lambda captures nothing, which lets it convert to a plain function pointer. The stream
    // therefore travels as the user pointer and is cast back inside, so the last argument must
    // stay a FILE*.
    id3_list_genres(
        [](int index, const char* name, void* user) {
            std::fprintf(static_cast<FILE*>(user), "%3d %s\n", index, name);
        },
        stream);
}

}  // namespace korb
