// Cuesheet mode as users run it: small generated images cut into tracks,
// each track file decoded and compared with its span of the image, the
// names, tags and messages of the run, damaged sheets, and tracks encoded
// side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ape_writer.h"
#include "concat.h"
#include "lossless_fixtures.h"
#include "mp3_decode.h"
#include "mp3val_check.h"
#include "run_program.h"
#include "run_python.h"
#include "signals.h"
#include "stream_check.h"
#include "temp_dir.h"
#include "text_search.h"

namespace korb {
namespace {

namespace fs = std::filesystem;
using test::concat;
using test::contains;
using test::Decoded;
using test::Pcm;
using test::run_korb;
using test::RunResult;
using test::TempDir;
using test::write_file;

// At this rate one second of image is 44100 samples per channel, and every sheet time is turned
// into samples from here. A change moves the expected cuts of all the cases together.
constexpr int RATE = 44100;
// The division is exact: 44100 / 75 = 588 samples per channel. A rate that is no multiple of 75
// would truncate here and put each expected boundary slightly off.
constexpr int CUE_FRAME = RATE / 75;  // samples of one cuesheet frame

// The line end also follows the last line, so more lines can be appended to the result directly,
// as the tag test does with its REM lines for track 3. An empty list gives an empty text.
std::string lines(const std::vector<std::string>& list, const char* end = "\n") {
    std::string text;
    for (const std::string& line : list) text += line + end;
    return text;
}

// The share of the span's energy that the decoded track misses, channel by channel.
double relative_error(const Decoded& d, const Pcm& image, size_t start, long shift = 0) {
    // Both sums run over the two channels together, so a quiet channel cannot dominate the ratio.
    // Image samples are scaled by 32768 to match the decoder's range.
    double error = 0, signal = 0;
    for (size_t i = 0; i < d.sample_frames(); ++i)
        for (int c = 0; c < 2; ++c) {
            // The position is signed because a shift can move it in front of the image: start 0
            // with a shift of -588 begins at -588, which an unsigned index would wrap to a huge
            // value.
            long at = static_cast<long>(start + i) + shift;
            // Positions before or after the image count as silence, so a shifted comparison at
            // either edge reads nothing outside the sample buffer.
            double x = at >= 0 && at < static_cast<long>(image.frames()) ? image.samples[at * 2 + c] / 32768.0 : 0;
            double diff = d.samples[i * 2 + c] - x;
            error += diff * diff;
            signal += x * x;
        }
    // Over a silent span the ratio has no denominator, so the plain error energy is returned
    // instead. Silence decoded as silence still gives 0.
    return signal > 0 ? error / signal : error;
}

// Decoded as a gapless player decodes it, the track file holds exactly the
// samples of its span of the image, in place.
void expect_track(const std::string& path, const Pcm& image, size_t start, size_t end) {
    // A failed ASSERT leaves only this helper. The caller goes on with its next track, so one bad
    // file does not hide the results of the others.
    ASSERT_TRUE(fs::exists(path)) << path;
    Decoded d = test::decode_mpg123_gapless(test::read_file(path));
    EXPECT_EQ(d.errors, 0) << path;
    // The length must match exactly, since the end of the span is checked nowhere else:
    // relative_error walks over as many samples as were decoded and would accept a track that
    // stops early.
    ASSERT_EQ(d.sample_frames(), end - start) << path;
    // The limit of 0.3 is wide because the track is lossy, and for an MP3 or Ogg image it has been
    // through two lossy coders. It shows that the right music is there, not that the cut is exact.
    double in_place = relative_error(d, image, start);
    EXPECT_LT(in_place, 0.3) << path;
    // This pins the position of the cut. If a track began one cuesheet frame late, the image
    // shifted by +588 samples would fit it better than the expected span, and the comparison would
    // fail.
    for (long shift : {-CUE_FRAME, CUE_FRAME}) EXPECT_LT(in_place, relative_error(d, image, start, shift)) << path;
}

// The kind decides how run_track_case writes the file. It defaults to Wave, so a case can give
// just a name and a length, counted in samples per channel.
struct Image {
    std::string name;
    size_t frames;
    enum Kind { Wave, Aiff, RawLittleEndian, Mp3, Flac, Ogg, Ape } kind = Wave;
};

// The span is half open, in samples per channel of the image: start belongs to the track and end
// to whatever follows. Track 2 of the usual album is [17640, 35280).
struct Track {
    std::string file;  // output file
    int image;         // index into the case's images
    size_t start, end;
};

// Cases fill this by position, so the order of the fields matters and a new one belongs at the end
// with a default. The first entry of cue_args serves twice, as the path where the sheet is written
// and as the argument that names it to the program.
struct TrackCase {
    const char* what;
    std::vector<Image> images;
    std::string sheet;  // cd.cue in the run's folder
    std::vector<std::string> options;      // before CUESHEET
    std::vector<std::string> cue_args;     // after CUESHEET: the sheet (written there), the output name, options
    std::vector<Track> tracks;             // written
    std::vector<std::string> not_written = {};  // names that must not exist afterwards
    std::string message = "";              // on standard error
};

// Builds the images, writes the sheet, runs the program once and checks the files. Each case has
// its own temporary folder, so a file left by one case can neither satisfy nor break the checks of
// another.
void run_track_case(const TrackCase& c) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // These folders are made for all cases, though few use them: "out" for a base name with a
    // folder in it, "rip" for a sheet that does not lie in the working folder.
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "rip");
    // Keeps the generated PCM of each image, in the order of the case, for the comparison at the
    // end. Tracks are measured against this and not against the encoded image, so errors in
    // reading the image count too.
    std::vector<Pcm> images;
    for (size_t i = 0; i < c.images.size(); ++i) {
        const Image& image = c.images[i];
        // The last argument changes with the index, so that the images of a sheet with several
        // FILE lines differ and a track cut from the wrong file does not pass.
        images.push_back(test::music_like(RATE, 2, image.frames, static_cast<uint32_t>(11 + i)));
        const std::string path = dir / image.name;
        if (image.kind == Image::Wave) test::write_wav(path, images.back());
        if (image.kind == Image::Aiff) test::write_aiff(path, images.back());
        if (image.kind == Image::RawLittleEndian) test::write_raw(path, images.back(), false);
        if (image.kind == Image::Flac) {
            test::FlacLayout flac;
            flac.samples.assign(images.back().samples.begin(), images.back().samples.end());
            write_file(path, test::flac_bytes(flac));
        }
        if (image.kind == Image::Ogg) {
            test::OggLayout ogg;
            // The Ogg writer is given floats, so 16-bit samples are scaled to the range from -1 to
            // just below 1.
            for (int16_t sample : images.back().samples) ogg.samples.push_back(sample / 32768.0f);
            ogg.quality = 0.6f;
            write_file(path, test::ogg_bytes(ogg));
        }
        if (image.kind == Image::Ape) {
            test::ApeSource ape;
            ape.samples.assign(images.back().samples.begin(), images.back().samples.end());
            test::ApeWriterOptions options;
            // With START_2 at 17640, track 2 begins 1256 samples into the fifth frame (4 * 4096 =
            // 16384), and track 3 at 35280 begins 2512 samples into the ninth.
            options.blocks_per_frame = 4096;  // tracks start inside frames
            write_file(path, test::write_ape(ape, options));
        }
        if (image.kind == Image::Mp3) {
            // The MP3 image is made by the program under test, from a WAV under another name. If
            // that run fails, the ASSERT ends the case before the sheet is tried.
            test::write_wav(dir / "source.wav", images.back());
            ASSERT_EQ(run_korb({"-S", "-b", "320", "source.wav", image.name}, dir.path).status, 0);
        }
    }
    write_file(dir / c.cue_args.at(0), c.sheet);
    // The order is part of what is tested: encoder options, the word CUESHEET, then the sheet, the
    // output name and the cuesheet options. The program runs inside the temporary folder, so the
    // relative names in the sheet and in the arguments resolve there.
    RunResult r = run_korb(concat(concat(c.options, {"CUESHEET"}), c.cue_args), dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    // Each track picks its reference by image index, so the images must stand in the case in the
    // order the tracks count them.
    for (const Track& t : c.tracks) expect_track(dir / t.file, images[t.image], t.start, t.end);
    for (const std::string& name : c.not_written) EXPECT_FALSE(fs::exists(dir / name)) << name;
}

// Index points of the three-track image of one second: track 2 has a gap
// (INDEX 00) of five cuesheet frames.
const size_t IMAGE = RATE;
// In samples per channel these are 14700, 17640 and 35280, all below the 44100 of the image. They
// repeat the INDEX times written in three_tracks, so the two must be changed together.
const size_t GAP_2 = 25 * CUE_FRAME, START_2 = 30 * CUE_FRAME, START_3 = 60 * CUE_FRAME;

// Only track 1 has a PERFORMER, and the titles hold a slash, escaped quotes and "..", which the
// naming and tag cases rely on. The indent of track 3 can be replaced to test how a TRACK line is
// recognised.
std::string three_tracks(const std::string& file = "CD.wav", const char* track_3_indent = "  ",
                         const char* end = "\n") {
    return lines({"PERFORMER \"Disc Performer\"", "TITLE \"Disc Title\"", "FILE \"" + file + "\" WAVE",
                  "  TRACK 01 AUDIO", "    TITLE \"AC/DC\"", "    PERFORMER \"One\"",
                  "    INDEX 01 00:00:00", "  TRACK 02 AUDIO", "    TITLE \"say \\\"hi\\\"\"", "    INDEX 00 00:00:25",
                  "    INDEX 01 00:00:30", std::string(track_3_indent) + "TRACK 03 AUDIO", "    TITLE \"../up\"",
                  "    INDEX 01 00:00:60"},
                 end);
}

// The default cut: the gap before track 2 stays at the end of track 1, which therefore runs to
// 17640 and not to 14700. Together the spans cover the whole image without a hole or an overlap.
const std::vector<Track> ALBUM = {{"01album.mp3", 0, 0, START_2},
                                  {"02album.mp3", 0, START_2, START_3},
                                  {"03album.mp3", 0, START_3, IMAGE}};

// One case for each way of choosing, naming or reading tracks. Most reuse the same album, so a
// difference in the expected files comes from the option or the image format alone.
TEST(CuesheetRun, CutsTheImageWhereTheSheetSays) {
    const std::vector<Image> cd = {{"CD.wav", IMAGE}};
    // Where a file ends, its last track ends, even between cuesheet frames: b.wav has 22050
    // samples, which is 37.5 frames, and track 4 must hold the half frame too. The --same-folder
    // case keeps only the last component of a Windows path. The cases with compressed images
    // expect the same spans as the WAV, so the seek to each start must be exact to the sample.
    const std::vector<TrackCase> cases = {
        {"base name", cd, three_tracks(), {}, {"cd.cue", "album"}, ALBUM},
        {"--nogap leaves the gap out", cd, three_tracks(), {}, {"cd.cue", "album", "--nogap"},
         {{"01album.mp3", 0, 0, GAP_2}, {"02album.mp3", 0, START_2, START_3}, {"03album.mp3", 0, START_3, IMAGE}}},
        {"--track 2", cd, three_tracks(), {}, {"cd.cue", "album", "--track", "2"}, {ALBUM[1]}, {"01album.mp3", "03album.mp3"}},
        {"--track 2-", cd, three_tracks(), {}, {"cd.cue", "album", "--track", "2-"}, {ALBUM[1], ALBUM[2]}, {"01album.mp3"}},
        {"--track -2", cd, three_tracks(), {}, {"cd.cue", "album", "--track", "-2"}, {ALBUM[0], ALBUM[1]}, {"03album.mp3"}},
        {"--track 5 of 3", cd, three_tracks(), {}, {"cd.cue", "album", "--track", "5"}, {},
         {"01album.mp3", "02album.mp3", "03album.mp3"}, "no track of cd.cue in the range given (it has 3)"},
        {"a naming rule with texts that hold folder names", cd, three_tracks(), {},
         {"cd.cue", "%n - %t.mp3", "--naming-rule"},
         {{"01 - AC-DC.mp3", 0, 0, START_2},
          {"02 - say \"hi\".mp3", 0, START_2, START_3},
          {"03 - ..-up.mp3", 0, START_3, IMAGE}},
         {"01 - AC"}},
        {"the number in front of the base name's last component", cd, three_tracks(), {}, {"cd.cue", "out/album"},
         {{"out/01album.mp3", 0, 0, START_2}}, {"01out"}},
        {"a TRACK line that starts with a tab is no track", cd, three_tracks("CD.wav", "\t"), {}, {"cd.cue", "album"},
         // Track 3's INDEX 01 falls to track 2, the last track read.
         {{"01album.mp3", 0, 0, START_3}, {"02album.mp3", 0, START_3, IMAGE}}, {"03album.mp3"}},
        {"--same-folder", cd, lines({"FILE \"C:\\old rips\\CD.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00"}),
         {}, {"cd.cue", "album", "--same-folder"}, {{"01album.mp3", 0, 0, IMAGE}}},
        {"the image next to the sheet", {{"rip/CD.wav", IMAGE}},
         lines({"FILE \"CD.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO", "INDEX 01 00:00:30"}),
         {}, {"rip/cd.cue", "album"}, {{"01album.mp3", 0, 0, START_2}, {"02album.mp3", 0, START_2, IMAGE}}},
        {"two FILE sections", {{"a.wav", 26460}, {"b.wav", 22050}},
         lines({"FILE \"a.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO", "INDEX 01 00:00:20",
                "FILE \"b.wav\" WAVE", "TRACK 03 AUDIO", "INDEX 01 00:00:00", "TRACK 04 AUDIO",
                "INDEX 01 00:00:15"}),
         {}, {"cd.cue", "album"},
         {{"01album.mp3", 0, 0, 20 * CUE_FRAME},
          {"02album.mp3", 0, 20 * CUE_FRAME, 26460},
          {"03album.mp3", 1, 0, 15 * CUE_FRAME},
          {"04album.mp3", 1, 15 * CUE_FRAME, 22050}},
         {}, "Encoding a.wav [00:00:20, LAST) to 02album.mp3"},
        {"an AIFF image", {{"CD.aif", IMAGE, Image::Aiff}}, three_tracks("CD.aif"), {}, {"cd.cue", "album"}, ALBUM},
        {"a Monkey's Audio image", {{"CD.ape", IMAGE, Image::Ape}}, three_tracks("CD.ape"), {}, {"cd.cue", "album"},
         ALBUM},
        {"a FLAC image", {{"CD.flac", IMAGE, Image::Flac}}, three_tracks("CD.flac"), {}, {"cd.cue", "album"}, ALBUM},
        {"an Ogg Vorbis image", {{"CD.ogg", IMAGE, Image::Ogg}}, three_tracks("CD.ogg"), {}, {"cd.cue", "album"},
         ALBUM},
        {"an MP3 image", {{"CD.mp3", IMAGE, Image::Mp3}}, three_tracks("CD.mp3"), {}, {"cd.cue", "album"}, ALBUM},
        {"a raw little-endian image", {{"CD.bin", IMAGE, Image::RawLittleEndian}}, three_tracks("CD.bin"), {"-x"},
         {"cd.cue", "album"}, ALBUM, {}, "Assuming raw pcm input file : Forcing byte-swapping\n"},
    };
    // The cases share nothing but constants, so their order is free. The trace set inside
    // run_track_case names the one that fails.
    for (const TrackCase& c : cases) run_track_case(c);
}

// Sheets as ripping programs write them.
TEST(CuesheetRun, ReadsSheetsOfRippingPrograms) {
    // Starts with a UTF-8 byte order mark and ends its lines with CR LF. PREGAP and POSTGAP ask
    // for silence that is not in the image, and the expected spans show that they neither lengthen
    // a track nor move a boundary.
    const std::string ripped_image = lines(
        {"\xEF\xBB\xBFREM GENRE \"Progressive Rock\"", "REM DATE 1973", "REM DISCID 8A0B6C0D",
         "REM COMMENT \"ExactAudioCopy v1.6\"", "CATALOG 0000000000000", "PERFORMER \"The Band\"",
         "TITLE \"The Album\"", "FILE \"CD Image.wav\" WAVE", "  TRACK 01 AUDIO", "    TITLE \"One\"",
         "    PERFORMER \"The Band\"", "    FLAGS DCP PRE", "    ISRC GBAYE0000001", "    INDEX 01 00:00:00",
         "  TRACK 02 AUDIO", "    TITLE \"Two\"", "    PREGAP 00:00:10", "    INDEX 00 00:00:25",
         "    INDEX 01 00:00:30", "    POSTGAP 00:00:05"},
        "\r\n");
    // The INDEX 00 of tracks 2 and 3 lies in the file of the track before, and INDEX 01 in a file
    // of its own. The gap thus sits at the end of the earlier file, and a track's start must be
    // taken from the FILE line that precedes its INDEX 01.
    const std::string file_per_track =
        lines({"TITLE \"Files\"", "FILE \"01 One.wav\" WAVE", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00",
               "  TRACK 02 AUDIO", "    INDEX 00 00:00:30", "FILE \"02 Two.wav\" WAVE", "    INDEX 01 00:00:00",
               "  TRACK 03 AUDIO", "    INDEX 00 00:00:25", "FILE \"03 Three.wav\" WAVE", "    INDEX 01 00:00:00"});
    // By default each file becomes one whole track. With --nogap the first stops at 30 * 588 =
    // 17640 of its 22050 samples and the second at 25 * 588 = 14700 of 17640, while the last has
    // no gap to lose.
    const std::vector<Image> files = {{"01 One.wav", 22050}, {"02 Two.wav", 17640}, {"03 Three.wav", 13230}};
    // Track 1 has ten cuesheet frames of sound before its INDEX 01. Nothing comes before it to
    // take that gap, so by default it starts at sample 0; with --nogap it starts at 5880.
    const std::string hidden_track = lines({"FILE \"CD.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 00 00:00:00",
                                            "INDEX 01 00:00:10", "TRACK 02 AUDIO", "INDEX 01 00:00:40"});
    const std::vector<TrackCase> cases = {
        {"an image with REM, CATALOG, FLAGS, ISRC, PREGAP and POSTGAP", {{"CD Image.wav", IMAGE}}, ripped_image,
         {}, {"cd.cue", "album", "--tag"}, {{"01album.mp3", 0, 0, START_2}, {"02album.mp3", 0, START_2, IMAGE}}},
        {"one file per track, the gaps at the end of the previous file", files, file_per_track, {}, {"cd.cue", "%n.mp3",
         "--naming-rule"},
         {{"01.mp3", 0, 0, 22050}, {"02.mp3", 1, 0, 17640}, {"03.mp3", 2, 0, 13230}}},
        {"one file per track, without the gaps", files, file_per_track, {}, {"cd.cue", "%n.mp3", "--naming-rule", "--nogap"},
         {{"01.mp3", 0, 0, 30 * CUE_FRAME}, {"02.mp3", 1, 0, 25 * CUE_FRAME}, {"03.mp3", 2, 0, 13230}}},
        {"a hidden first track", {{"CD.wav", IMAGE}}, hidden_track, {}, {"cd.cue", "album"},
         {{"01album.mp3", 0, 0, 40 * CUE_FRAME}, {"02album.mp3", 0, 40 * CUE_FRAME, IMAGE}}},
        {"a hidden first track left out", {{"CD.wav", IMAGE}}, hidden_track, {}, {"cd.cue", "album", "--nogap"},
         {{"01album.mp3", 0, 10 * CUE_FRAME, 40 * CUE_FRAME}, {"02album.mp3", 0, 40 * CUE_FRAME, IMAGE}}},
    };
    for (const TrackCase& c : cases) run_track_case(c);
}

// With --gapless the track files decoded one after another as one stream
// are the image, delayed by the encoder and the decoder, and nothing changes
// where one track gives way to the next.
TEST(CuesheetRun, GaplessTracksPlayAsOneStream) {
    TempDir dir;
    const Pcm image = test::music_like(RATE, 2, IMAGE, 5);
    test::write_wav(dir / "CD.wav", image);
    write_file(dir / "cd.cue", three_tracks());
    // A constant bitrate is used, and the run must also announce that it leaves out the Xing/Info
    // tag, since a tag frame in each file would put extra frames into the joined stream.
    RunResult r = run_korb({"-b", "256", "CUESHEET", "cd.cue", "album", "--gapless"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Note: Disabling VBR Xing/Info tag since it interferes with --gapless\n")) << r.err;
    // The files are joined byte by byte in track order and decoded as one, because a frame may use
    // bits stored in earlier frames, even across a file boundary.
    std::vector<uint8_t> stream;
    for (const char* name : {"01album.mp3", "02album.mp3", "03album.mp3"}) {
        std::vector<uint8_t> bytes = test::read_file(dir / name);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    // The plain decoder is used here, not the gapless one, so the delay stays in the output and is
    // accounted for below.
    Decoded d = test::decode_mpg123(stream);
    EXPECT_EQ(d.errors, 0);
    // Sample i of the image is expected at i + delay in the decoded stream, once for the whole
    // album and not again for each track.
    const size_t delay = test::ENCODER_DELAY + test::DECODER_DELAY;
    // The lower bound also keeps the loop below inside the decoded samples, which is why it is an
    // ASSERT.
    ASSERT_GE(d.sample_frames(), IMAGE + delay);
    // Less than two frames of padding may follow. Tracks encoded as separate streams would add
    // delay and padding at every boundary and go past this limit.
    ASSERT_LT(d.sample_frames(), IMAGE + delay + 2 * 1152);

    // The error of each granule, relative to its signal.
    constexpr size_t GRANULE = 576;
    std::vector<double> errors;
    // Only whole granules are measured: 44100 / 576 gives 76, and the last 324 samples are left
    // out.
    for (size_t from = 0; from + GRANULE <= IMAGE; from += GRANULE) {
        double error = 0, signal = 0;
        for (size_t i = from; i < from + GRANULE; ++i)
            for (int c = 0; c < 2; ++c) {
                double x = image.samples[i * 2 + c] / 32768.0;
                double diff = d.samples[(i + delay) * 2 + c] - x;
                error += diff * diff;
                signal += x * x;
            }
        errors.push_back(error / signal);
    }
    // Sorting works on a copy, because the boundary check below looks errors up by their position
    // in time.
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    // Takes the error that nine tenths of the granules stay below: 76 * 9 / 10 = 68, the 69th
    // smallest. This sets the limit from the music itself, where a fixed limit would depend on the
    // signal and the bitrate.
    const double usual = sorted[sorted.size() * 9 / 10];
    EXPECT_LT(usual, 0.05);
    // Looks at the granule that holds each boundary and its two neighbours. For 17640 that is
    // granule 30 and the range 29 to 31, for 35280 it is 61 and 60 to 62, all within the 76
    // measured.
    for (size_t boundary : {START_2, START_3})
        for (size_t g = boundary / GRANULE - 1; g <= boundary / GRANULE + 1; ++g)
            EXPECT_LE(errors[g], 2 * usual) << "at sample " << g * GRANULE;
}

// A gapless run that cannot go on into the next track finishes the track
// before as the last of its stream: all of its samples are in its file.
TEST(CuesheetRun, GaplessTrackBeforeAFailureKeepsItsEnd) {
    TempDir dir;
    test::write_wav(dir / "a.wav", test::music_like(RATE, 2, 11025, 8));
    // The run fails for two different reasons after track 1: the second image does not exist, or
    // track 2 has only an INDEX 00 and so no start. Both must close the stream of track 1
    // properly.
    const std::vector<std::string> sheets = {
        lines({"FILE a.wav WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "FILE gone.wav WAVE", "TRACK 02 AUDIO",
               "INDEX 01 00:00:00"}),
        lines({"FILE a.wav WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "FILE a.wav WAVE", "TRACK 02 AUDIO",
               "INDEX 00 00:00:00"}),
    };
    for (const std::string& sheet : sheets) {
        write_file(dir / "cd.cue", sheet);
        RunResult r = run_korb({"-S", "CUESHEET", "cd.cue", "t", "--gapless"}, dir.path);
        // Any failure status will do here, since the two sheets fail for different reasons and the
        // subject is the file left behind.
        EXPECT_NE(r.status, 0) << r.err;
        Decoded d = test::decode_mpg123(test::read_file(dir / "01t.mp3"));
        // The full length of the image plus both delays must come out. If the encoder were not
        // flushed when the run stops, the samples it still held would be absent and the count
        // would fall short.
        EXPECT_GE(d.sample_frames(), 11025u + test::ENCODER_DELAY + test::DECODER_DELAY) << sheet;
    }
}

// An ID3v1 tag is the last 128 bytes of a file. They are returned whatever they hold, so a caller
// that must be certain of a tag compares the first three with "TAG". A shorter file gives an empty
// vector.
std::vector<uint8_t> id3v1(const std::string& path) {
    std::vector<uint8_t> bytes = test::read_file(path);
    return bytes.size() >= 128 ? std::vector<uint8_t>(bytes.end() - 128, bytes.end()) : std::vector<uint8_t>{};
}

// ID3v1 fields have a fixed width and no terminator when full. The text is cut at the first zero
// byte, and where there is none find returns npos and the whole width is kept. The range must lie
// inside the tag.
std::string field(const std::vector<uint8_t>& tag, size_t at, size_t width) {
    std::string text(tag.begin() + static_cast<long>(at), tag.begin() + static_cast<long>(at + width));
    return text.substr(0, text.find('\0'));
}

// Covers the sources a tag can draw on at once: disc lines, track lines, what carries over from an
// earlier track, and an option from the command line.
TEST(CuesheetRun, TagsEachTrackFromTheSheet) {
    TempDir dir;
    test::write_wav(dir / "CD.wav", test::music_like(RATE, 2, IMAGE, 3));
    // The position decides the scope. The REM lines in front of the first TRACK hold for the disc,
    // and those appended at the end fall inside track 3 and replace the genre and year for that
    // track alone.
    write_file(dir / "cd.cue", "REM GENRE \"Hard Rock\"\nREM DATE 1999\n" + three_tracks() +
                                   "    REM GENRE Jazz\n    REM DATE 2001\n");
    RunResult r = run_korb({"-S", "--tc", "from the command line", "CUESHEET", "cd.cue", "album", "--tag"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // The genre is the ID3v1 number: 79 is Hard Rock, set for the disc, and 8 is Jazz, set for
    // track 3.
    struct Expected {
        const char* file;
        const char* title;
        const char* artist;
        const char* year;
        int track, genre;
    };
    // A track without PERFORMER keeps the artist of the track before it.
    for (const Expected& e : {Expected{"01album.mp3", "AC/DC", "One", "1999", 1, 79},
                              Expected{"02album.mp3", "say \"hi\"", "One", "1999", 2, 79},
                              Expected{"03album.mp3", "../up", "One", "2001", 3, 8}}) {
        std::vector<uint8_t> tag = id3v1(dir / e.file);
        // The offsets below mean nothing without a tag, so this check ends the test if it fails.
        ASSERT_EQ(field(tag, 0, 3), "TAG") << e.file;
        EXPECT_EQ(field(tag, 3, 30), e.title) << e.file;
        EXPECT_EQ(field(tag, 33, 30), e.artist) << e.file;
        EXPECT_EQ(field(tag, 63, 30), "Disc Title") << e.file;
        EXPECT_EQ(field(tag, 93, 4), e.year) << e.file;
        // Only 28 bytes are read as the comment, since ID3v1.1 gives up the last two of the 30: a
        // zero at 125 and the track number at 126.
        EXPECT_EQ(field(tag, 97, 28), "from the command line") << e.file;
        EXPECT_EQ(tag[126], e.track) << e.file;
        EXPECT_EQ(tag[127], e.genre) << e.file;
    }
}

// Texts of a UTF-8 sheet are read as UTF-8, those of any other sheet as
// Latin-1; either way they reach the tags and the names as the same text.
TEST(CuesheetRun, ReadsSheetTextsInTheirCharacters) {
    // Reads the ID3v2 tag if there is one, and otherwise parses the last 128 bytes as ID3v1, so
    // the test does not depend on which kind the encoder chose to write. It prints title and
    // artist joined by a bar, one line per file.
    constexpr const char* read_tags = R"(
import sys
from mutagen.id3 import ID3, ID3NoHeaderError, ParseID3v1
for path in sys.argv[1:]:
    try:
        tag = ID3(path, translate=False, load_v1=False)
    except ID3NoHeaderError:
        tag = ParseID3v1(open(path, 'rb').read()[-128:], v2_version=3)
    print('%s|%s' % (tag['TIT2'].text[0], tag['TPE1'].text[0]))
)";
    struct Case {
        const char* what;
        std::string title, performer;  // as the sheet holds them
        std::string file;              // the name the title gives
        std::string read;              // as mutagen reads the tags
    };
    // The Latin-1 sheet holds é as the single byte E9, which is not valid UTF-8 there, and the
    // file name and the tag text must both come out as C3 A9. The performer of the first case
    // cannot be written in Latin-1 at all.
    const std::vector<Case> cases = {
        {"UTF-8", "T\xC3\xAFtle", "\xE6\x9D\xB1\xE4\xBA\xAC", "T\xC3\xAFtle.mp3",
         "T\xC3\xAFtle|\xE6\x9D\xB1\xE4\xBA\xAC\n"},
        {"Latin-1", "Caf\xE9", "Bj\xF6rk", "Caf\xC3\xA9.mp3", "Caf\xC3\xA9|Bj\xC3\xB6rk\n"},
    };
    TempDir dir;
    test::write_wav(dir / "CD.wav", test::music_like(RATE, 2, 4410, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "cd.cue", lines({"FILE CD.wav WAVE", "TRACK 01 AUDIO", "TITLE \"" + c.title + "\"",
                                          "PERFORMER \"" + c.performer + "\"", "INDEX 01 00:00:00"}));
        RunResult r = run_korb({"-S", "CUESHEET", "cd.cue", "%t.mp3", "--naming-rule", "--tag"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(fs::exists(dir / c.file));
        // The expected text ends in a newline because the script prints one line for its one file.
        EXPECT_EQ(test::run_python(read_tags, {dir / c.file}), c.read);
    }
}

// --tag-by-input gives every track the tags of the image it comes from.
TEST(CuesheetRun, TagsEachTrackFromItsImage) {
    TempDir dir;
    test::FlacLayout flac;
    const Pcm image = test::music_like(RATE, 2, IMAGE, 3);
    flac.samples.assign(image.samples.begin(), image.samples.end());
    // The image names an artist and an album but no title, so the checks can tell which texts come
    // from the image and which from the sheet.
    flac.comments = {"ARTIST=Image Artist", "ALBUM=Image Album"};
    write_file(dir / "CD.flac", test::flac_bytes(flac));
    write_file(dir / "cd.cue", three_tracks("CD.flac"));
    // One job and three must give the same result, because the tags have to reach each track's
    // encoder in either mode.
    for (const char* jobs : {"1", "3"}) {
        RunResult r = run_korb({"-S", "CUESHEET", "cd.cue", "album", "--tag-by-input", "--jobs", jobs}, dir.path);
        // An encoder option after the output name is no cuesheet option.
        EXPECT_EQ(r.status, 255) << r.err;
        // The encoder option now stands in front of CUESHEET, and --tag still follows the output
        // name.
        r = run_korb({"-S", "--tag-by-input", "CUESHEET", "cd.cue", "album", "--tag", "--jobs", jobs}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* file : {"01album.mp3", "02album.mp3", "03album.mp3"}) {
            std::vector<uint8_t> tag = id3v1(dir / file);
            // The image's artist wins over the "One" of the sheet, and its album over "Disc
            // Title".
            EXPECT_EQ(field(tag, 33, 30), "Image Artist") << file;
            EXPECT_EQ(field(tag, 63, 30), "Image Album") << file;
        }
        // With no title in the image the one from the sheet remains, so the two sources are merged
        // and not exchanged.
        EXPECT_EQ(field(id3v1(dir / "02album.mp3"), 3, 30), "say \"hi\"");
    }
}

// Each case fixes the exit status, the message and which files are left. The status is 255 for
// most errors in the arguments, the sheet or the setup, and 1 for an image that is absent or too
// short; a sheet with no audio track is only warned about and ends with 0.
TEST(CuesheetRun, RefusesWhatItCannotDo) {
    // An empty sheet text means that no cd.cue is written at all, which is not the same as writing
    // an empty one.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string sheet;
        int status;
        std::string message;
        std::vector<std::string> written = {};  // names that exist afterwards
        std::vector<std::string> not_written = {};
    };
    // Track 2 has a gap but no start. The case expects track 1 to be written and track 3 not, so
    // the error stops the run at that point in the sheet.
    const std::string missing_start =
        lines({"FILE CD.wav WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO", "INDEX 00 00:00:30",
               "TRACK 03 AUDIO", "INDEX 01 00:00:60"});
    // CD.wav lasts 75 cuesheet frames (00:01:00) and short.wav 30 (00:00:30). A bad start in the
    // first file prevents all encoding, while one in a later file leaves the tracks before it
    // written. The garbage text splits its literal after \x7f, since the E would otherwise be read
    // as another hex digit, and passes the length 14 because it holds zero bytes.
    const std::vector<Case> cases = {
        {"no sheet", {"CUESHEET"}, "", 255, "Insufficient arguments for cuesheet input.\n\nUSAGE:\n"},
        {"no output name", {"-V", "2", "CUESHEET", "cd.cue"}, "", 255,
         "Insufficient arguments for cuesheet input.\n\nUSAGE:\n"},
        {"an unknown option", {"CUESHEET", "cd.cue", "album", "--tag", "-V"}, three_tracks(), 255,
         "An unrecognized option for cuesheet mode: -V\n\nUSAGE:\n", {}, {"01album.mp3"}},
        {"--nogap among the encoder options", {"--nogap", "CUESHEET", "cd.cue", "album"}, three_tracks(), 255,
         "ERROR: Do not put \"--nogap\" in korb options when using cuesheet input mode.\n"
         "       Try \"--gapless\" option instead in cuesheet options.\n"},
        {"a sheet that is not there", {"CUESHEET", "none.cue", "album"}, "", 255, "ERROR: Cannot open none.cue\n"},
        {"an image that is not there", {"CUESHEET", "cd.cue", "album"}, three_tracks("gone.wav"), 1,
         "Could not find \"gone.wav\".\n"},
        {"a track without INDEX 01", {"CUESHEET", "cd.cue", "album"}, missing_start, 255,
         "ERROR: fatal error in cuesheet.\n       Track 2 has no INDEX 01.\n", {"01album.mp3"}, {"03album.mp3"}},
        {"a track that starts after the end of the image", {"CUESHEET", "cd.cue", "album"},
         lines({"FILE CD.wav WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO", "INDEX 01 00:02:00"}),
         1, "Error: track 2 starts at 00:02:00, past the end of CD.wav at 00:01:00 (mm:ss:ff)\nNo track is encoded.\n",
         {}, {"01album.mp3", "02album.mp3"}},
        {"tracks wholly past the end of the image before the last", {"CUESHEET", "cd.cue", "album", "--jobs", "2"},
         lines({"FILE CD.wav WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO", "INDEX 01 00:02:00",
                "TRACK 03 AUDIO", "INDEX 01 00:03:00"}),
         1, "Error: track 2 starts at 00:02:00, past the end of CD.wav at 00:01:00 (mm:ss:ff)\n"
            "Error: track 3 starts at 00:03:00, past the end of CD.wav at 00:01:00 (mm:ss:ff)\nNo track is encoded.\n",
         {}, {"01album.mp3", "02album.mp3", "03album.mp3"}},
        {"a track past the end of a later file", {"CUESHEET", "cd.cue", "album"},
         lines({"FILE CD.wav WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "FILE CD.wav WAVE", "TRACK 02 AUDIO",
                "INDEX 01 00:00:30", "FILE short.wav WAVE", "TRACK 03 AUDIO", "INDEX 01 00:00:00", "TRACK 04 AUDIO",
                "INDEX 01 00:00:40"}),
         1, "Error: track 4 starts at 00:00:40, past the end of short.wav at 00:00:30 (mm:ss:ff)\n",
         {"01album.mp3", "02album.mp3", "03album.mp3"}, {"04album.mp3"}},
        {"absurd times", {"CUESHEET", "cd.cue", "album"},
         lines({"FILE CD.wav WAVE", "TRACK 01 AUDIO", "INDEX 01 99999:00:00"}), 255,
         "Warning: cd.cue: line 3: INDEX time \"99999:00:00\" is no mm:ss:ff time\n"},
        {"no TRACK", {"CUESHEET", "cd.cue", "album"}, "FILE CD.wav WAVE\n", 0,
         "Warning: cd.cue holds no TRACK of type AUDIO; nothing is encoded\n"},
        {"a 100 KB line", {"-S", "CUESHEET", "cd.cue", "album"},
         "TITLE \"" + std::string(100000, 't') + "\"\n" + three_tracks(), 0,
         "Warning: cd.cue: line 1: longer than 4095 characters, the rest of it is ignored\n",
         {"01album.mp3", "02album.mp3", "03album.mp3"}},
        {"binary garbage", {"CUESHEET", "cd.cue", "album"}, std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\n\n", 14),
         0, "holds no TRACK"},
        {"a configuration the encoder refuses", {"-b", "640", "CUESHEET", "cd.cue", "album"}, three_tracks(), 255,
         "fatal error during initialization\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so the checks for files see what this run wrote and
        // nothing older.
        TempDir dir;
        test::write_wav(dir / "CD.wav", test::music_like(RATE, 2, IMAGE, 2));
        // 44100 * 30 / 75 = 17640 samples, ten cuesheet frames short of the 00:00:40 at which one
        // case starts its fourth track.
        test::write_wav(dir / "short.wav", test::music_like(RATE, 2, IMAGE * 30 / 75, 2));
        if (!c.sheet.empty()) write_file(dir / "cd.cue", c.sheet);
        RunResult r = run_korb(c.args, dir.path);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        for (const std::string& name : c.written) EXPECT_TRUE(fs::exists(dir / name)) << name;
        for (const std::string& name : c.not_written) EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
}

// The names that the texts of a sheet give: never standard output, the
// current or parent folder, an empty or hidden name, no folder of a text's
// own, and short enough for the system; the rule's own folders are made.
TEST(CuesheetRun, NamesFilesSafelyFromTheTexts) {
    // The entry "TRACK" in texts is a marker and not a line of the sheet. The lines before it
    // describe the disc and those after it the track.
    struct Case {
        const char* what;
        std::vector<std::string> texts;  // TITLE and PERFORMER lines of the disc (before FILE) and of the track
        std::string rule;
        std::string name;  // the one file written
    };
    // 300 characters but 600 bytes, so a limit counted in characters would still give a name too
    // long for the file system.
    const std::string e_300 = [] {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "\xC3\xA9";  // é, two bytes
        return text;
    }();
    // Builds the expected shortened names. Each character takes two bytes, so the results also
    // show that a cut does not split one in half.
    auto e_times = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "\xC3\xA9";
        return text;
    };
    // A title that gives no usable name falls back to the track number, but a dot or folder
    // written in the rule itself is kept. The title over NAME_MAX is cut to 123 characters: 5
    // bytes for "01 - ", 246 for the title and 4 for ".mp3" make exactly 255.
    const std::vector<Case> cases = {
        {"a title \"-\"", {"TRACK", "TITLE \"-\""}, "%t", "01.mp3"},
        {"a title \"/\"", {"TRACK", "TITLE \"/\""}, "%t", "01.mp3"},
        {"a title \"\\\"", {"TRACK", "TITLE \\"}, "%t", "01.mp3"},
        {"a title \".\"", {"TRACK", "TITLE \".\""}, "%t", "01.mp3"},
        {"a title \"..\"", {"TRACK", "TITLE \"..\""}, "%t", "01.mp3"},
        {"no title", {"TRACK"}, "%t.mp3", "01.mp3"},
        {"a hidden title", {"TRACK", "TITLE \".hidden\""}, "%t.mp3", "01.mp3"},
        {"the rule's own dot", {"TRACK", "TITLE \"x\""}, ".%t.mp3", ".x.mp3"},
        {"a rule with standard output's name", {"TRACK", "TITLE \"-\""}, "%t/%t.mp3", "-/-.mp3"},
        {"the folders of a library", {"PERFORMER \"The Band\"", "TITLE \"The Album\"", "TRACK", "TITLE \"AC/DC\""},
         "%P/%T/%n - %t.mp3", "The Band/The Album/01 - AC-DC.mp3"},
        {"a performer \"..\"", {"TRACK", "TITLE \"x\"", "PERFORMER \"..\""}, "%p/%t.mp3", "--/x.mp3"},
        {"a hidden performer", {"TRACK", "TITLE \"x\"", "PERFORMER \".git\""}, "%p/%t.mp3", "-git/x.mp3"},
        {"no performer", {"TRACK", "TITLE \"x\""}, "%p/%t.mp3", "x.mp3"},
        {"a title over NAME_MAX", {"TRACK", "TITLE \"" + e_300 + "\""}, "%n - %t.mp3",
         "01 - " + e_times(123) + ".mp3"},
        {"a name over the path limit",
         {"PERFORMER " + std::string(300, 'p'), "TITLE " + std::string(300, 't'), "TRACK",
          "PERFORMER " + std::string(300, 'q'), "TITLE \"" + e_300 + "\""},
         "%P/%T/%p/%t.mp3",
         std::string(248, 'p') + "/" + std::string(248, 't') + "/" + std::string(248, 'q') + "/" + e_times(124) +
             ".mp3"},
    };
    const Pcm image = test::music_like(RATE, 2, 4410, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::write_wav(dir / "CD.wav", image);
        std::vector<std::string> sheet;
        for (const std::string& line : c.texts) {
            // The marker becomes the FILE, TRACK and INDEX lines, so what follows it in the case
            // lands inside track 1. Without it the texts would all count as the disc's.
            if (line == "TRACK") sheet.insert(sheet.end(), {"FILE CD.wav WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00"});
            else sheet.push_back(line);
        }
        write_file(dir / "cd.cue", lines(sheet));
        RunResult r = run_korb({"-S", "CUESHEET", "cd.cue", c.rule, "--naming-rule"}, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        // A title of "-" must not turn into the name that means standard output, and sound sent
        // there would show up here.
        EXPECT_TRUE(r.out.empty());
        std::vector<std::string> written;
        // The whole tree is searched, so a file written into an unexpected subfolder is found as
        // well. Folders are skipped, and only the .mp3 extension is counted, which leaves out the
        // sheet and the image.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path))
            if (entry.is_regular_file() && entry.path().extension() == ".mp3")
                written.push_back(fs::relative(entry.path(), dir.path).string());
        // Comparing the full list shows both that the expected name exists and that no second file
        // was written.
        EXPECT_EQ(written, std::vector<std::string>{c.name});
        expect_track(dir / c.name, image, 0, image.frames());
    }
}

// Every track to standard output, one after another.
TEST(CuesheetRun, WritesEveryTrackToStandardOutput) {
    TempDir dir;
    const Pcm image = test::music_like(RATE, 2, IMAGE, 7);
    test::write_wav(dir / "CD.wav", image);
    write_file(dir / "cd.cue", three_tracks());
    // First each track is a stream of its own, then the three form one. The same bounds must hold
    // for both.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--gapless"}}) {
        SCOPED_TRACE(options.empty() ? "each track a stream" : "--gapless");
        test::RunOptions run;
        run.dir = dir.path;
        // Standard output goes straight to a file, so the binary stream can be checked and decoded
        // like any other track file.
        run.stdout_path = dir / "all.mp3";
        RunResult r = run_korb(concat({"-S", "CUESHEET", "cd.cue", "-", "--naming-rule"}, options), run);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::stream_complaints({dir / "all.mp3"}, false)[0], "");
        // Each track's stream holds its delay and padding.
        Decoded d = test::decode_mpg123(test::read_file(dir / "all.mp3"));
        EXPECT_EQ(d.errors, 0);
        EXPECT_GE(d.sample_frames(), IMAGE);
        // Allows up to three frames of delay and padding for each of three tracks, 10368 samples
        // in all. A track written twice would add at least 14 * 588 samples more than that leaves
        // room for, and the lower bound catches a lost one.
        EXPECT_LT(d.sample_frames(), IMAGE + 3 * 3 * 1152);
    }
}

// Only in the input name's place does the word start cuesheet mode.
TEST(CuesheetRun, IsTheWordOnlyWhereTheInputNameStands) {
    TempDir dir;
    test::write_wav(dir / "in.wav", test::music_like(RATE, 2, 4410, 1));
    // Here the word is the value of --tt, so it must end up as the title in the tag and leave the
    // run an ordinary one.
    RunResult title = run_korb({"-S", "--tt", "CUESHEET", "in.wav", "out.mp3"}, dir.path);
    EXPECT_EQ(title.status, 0) << title.err;
    EXPECT_EQ(field(id3v1(dir / "out.mp3"), 3, 30), "CUESHEET");
    // In the second place the word is an output name. It is used as it stands, with no extension
    // added.
    RunResult output = run_korb({"-S", "in.wav", "CUESHEET"}, dir.path);
    EXPECT_EQ(output.status, 0) << output.err;
    EXPECT_TRUE(fs::exists(dir / "CUESHEET"));
}

// Tracks count from 1, so the default 0 matches none and every track gets an INDEX 01. Any other
// value turns that track's only index into INDEX 00 and leaves it without a start.
std::string ten_tracks(int without_start = 0) {
    std::vector<std::string> sheet = {"TITLE \"Ten\"", "FILE \"CD.wav\" WAVE"};
    for (int k = 1; k <= 10; ++k) {
        char line[64];
        sheet.push_back("TRACK " + std::to_string(k) + " AUDIO");
        sheet.push_back("TITLE \"Track " + std::to_string(k) + "\"");
        // Each track lasts 15 cuesheet frames, and the start is split into seconds and frames:
        // track 7 starts at frame 90, which is 90 / 75 = 1 second and 15 frames, written 00:01:15.
        std::snprintf(line, sizeof line, "INDEX %s 00:%02d:%02d", k == without_start ? "00" : "01",
                      (k - 1) * 15 / 75, (k - 1) * 15 % 75);
        sheet.push_back(line);
    }
    return lines(sheet);
}

// Side by side the tracks come out as they do one at a time, byte for byte.
TEST(CuesheetRun, EncodesTracksSideBySideAsInTurn) {
    // The number compared is lower where the run fails: with track 7 lacking a start, the six
    // tracks before it must still be written and equal in both runs.
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string sheet;
        int status;
        int identical;  // tracks compared
    };
    const std::vector<Case> cases = {
        {"VBR with tags", {"-V", "4"}, ten_tracks(), 0, 10},
        {"CBR", {"-b", "160"}, ten_tracks(), 0, 10},
        {"a track without INDEX 01", {"-b", "96"}, ten_tracks(7), 255, 6},
    };
    TempDir dir;
    // Exactly the ten tracks of 15 cuesheet frames, 88200 samples or two seconds, so the last
    // track is as long as the others.
    test::write_wav(dir / "CD.wav", test::music_like(RATE, 2, 10 * 15 * CUE_FRAME, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "cd.cue", c.sheet);
        // Both folders are emptied because the cases share one temporary folder. Tracks left by
        // the previous case would otherwise stand in for ones this run failed to write.
        fs::remove_all(dir / "one");
        fs::remove_all(dir / "four");
        fs::create_directories(dir / "one");
        fs::create_directories(dir / "four");
        // The two runs differ only in the output folder and in --jobs, so any difference between
        // the files comes from encoding in parallel.
        RunResult one = run_korb(concat(c.options, {"CUESHEET", "cd.cue", "one/t", "--tag"}), dir.path);
        RunResult four = run_korb(concat(c.options, {"CUESHEET", "cd.cue", "four/t", "--tag", "--jobs", "4"}),
                                  dir.path);
        EXPECT_EQ(one.status, c.status) << one.err;
        EXPECT_EQ(four.status, c.status) << four.err;
        for (int k = 1; k <= c.identical; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "%02dt.mp3", k);
            std::vector<uint8_t> a = test::read_file(dir / "one" + "/" + name);
            // Two empty results would compare equal, so the first is checked to hold data.
            EXPECT_FALSE(a.empty()) << name;
            // Compared as a plain condition, so that a mismatch reports the name and does not
            // print two whole files.
            EXPECT_TRUE(a == test::read_file(dir / "four" + "/" + name)) << name;
        }
        // The messages checked below belong to a complete run. The failing case ends after its
        // files have been compared.
        if (c.status != 0) continue;
        // The start names each track's file; one line per finished track, then the summary.
        EXPECT_FALSE(contains(four.err, "Encoding cd.cue to")) << four.err;
        // Each line is looked for anywhere in the output, because tracks that run side by side may
        // finish in any order.
        for (int k = 1; k <= 10; ++k) {
            char line[64];
            std::snprintf(line, sizeof line, "\nEncoding CD.wav track %d to four/%02dt.mp3\n", k, k);
            EXPECT_TRUE(contains(four.err, line)) << four.err;
            std::snprintf(line, sizeof line, "[%d/10] Encoded CD.wav [", k);
            EXPECT_TRUE(contains(four.err, line)) << four.err;
        }
        EXPECT_TRUE(contains(four.err, "10 of 10 tracks encoded in ")) << four.err;
        // This is the heading of the progress table for a single encoder. Several at once would
        // write over each other's, so it must not appear.
        EXPECT_FALSE(contains(four.err, "Frame          |")) << four.err;
    }
}

// An input that cannot be opened ends only its own track when the
// tracks run side by side; the status is the same either way.
TEST(CuesheetRun, StatusIsThatOfTheFirstFailingTrack) {
    TempDir dir;
    test::write_wav(dir / "a.wav", test::music_like(RATE, 2, 8820, 4));
    // The absent image stands in the middle, with a good file before and after it, so the status
    // cannot simply be that of the last track.
    write_file(dir / "cd.cue", lines({"FILE a.wav WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO",
                                      "INDEX 01 00:00:05", "FILE gone.wav WAVE", "TRACK 03 AUDIO",
                                      "INDEX 01 00:00:00", "FILE a.wav WAVE", "TRACK 04 AUDIO",
                                      "INDEX 01 00:00:00"}));
    for (const char* jobs : {"1", "3"}) {
        RunResult r = run_korb({"-S", "CUESHEET", "cd.cue", "t", "--jobs", jobs}, dir.path);
        EXPECT_EQ(r.status, 1) << jobs << r.err;
        EXPECT_TRUE(contains(r.err, "Could not find \"gone.wav\".\n")) << r.err;
        // Track 4 is left unchecked on purpose, since it depends on the mode: one at a time the
        // run stops at track 3, side by side it can go on.
        EXPECT_TRUE(fs::exists(dir / "01t.mp3") && fs::exists(dir / "02t.mp3"));
    }
}

}  // namespace
}  // namespace korb
