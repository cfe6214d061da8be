// --tag-by-input: the Vorbis comments of FLAC and Ogg Vorbis inputs become
// the ID3 fields, in both tags of every output of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/input.h"
#include "audio/input_tags.h"
#include "audio/vorbis_comments.h"
#include "input_reader.h"
#include "korb.h"
#include "lossless_fixtures.h"
#include "mpeg_fixtures.h"
#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "state.h"
#include "temp_dir.h"

namespace korb {
namespace {

using test::Bytes;

// Checks in two layers how NAME=value comments turn into ID3 fields. The first layer hands comment
// strings straight to take_vorbis_comment and apply_vorbis_comments and compares the settings in a
// new encoder's state with an expected Id3Settings. The second writes a short FLAC or Ogg Vorbis
// input, runs the korb program on it in a temporary directory and reads the tags back out of the
// MP3 bytes with the small parsers defined here. Both layers are parameterized, by comment list
// and by input format.
struct CommentCase {
    const char* name;
    std::vector<std::string> comments;
    Id3Settings expected;
};

class VorbisCommentFields : public ::testing::TestWithParam<CommentCase> {};

TEST_P(VorbisCommentFields, FillTheId3Fields) {
    const CommentCase& c = GetParam();
    EncoderFlags* flags = encoder_new();
    ASSERT_NE(flags, nullptr);
    VorbisComments comments;
    // Entries are taken in the order listed, which the first-wins cases depend on. Applying comes
    // once, after the last entry: a COMMENT that follows a DESCRIPTION must still win.
    for (const std::string& entry : c.comments) take_vorbis_comment(comments, entry);
    apply_vorbis_comments(*flags, comments);
    const Id3Settings& id3 = flags->state->tags.id3;
    // These are EXPECT checks, not ASSERT, so that a mismatch still reaches encoder_close below.
    EXPECT_EQ(id3.title, c.expected.title);
    EXPECT_EQ(id3.artist, c.expected.artist);
    EXPECT_EQ(id3.album, c.expected.album);
    EXPECT_EQ(id3.comment, c.expected.comment);
    EXPECT_EQ(id3.year, c.expected.year);
    EXPECT_EQ(id3.track, c.expected.track);
    EXPECT_EQ(id3.genre, c.expected.genre);
    const Id3Settings& e = c.expected;
    // Year and track count as unset at 0, the genre at ID3_NO_GENRE. A field added to Id3Settings
    // has to join this condition, or a case that sets it alone would expect no tag.
    bool any = !e.title.empty() || !e.artist.empty() || !e.album.empty() || !e.comment.empty() || e.year ||
               e.track || e.genre != ID3_NO_GENRE;
    EXPECT_EQ(id3.flags & ID3_WANTED, any ? ID3_WANTED : 0);  // a tag is written only for a field
    encoder_close(flags);
}

// Leaves the flags at their default; the test derives the expected ID3_WANTED bit from the fields
// instead.
Id3Settings fields(std::string title, std::string artist, std::string album, std::string comment, int year,
                   int track, int genre = ID3_NO_GENRE) {
    Id3Settings s;
    s.title = title;
    s.artist = artist;
    s.album = album;
    s.comment = comment;
    s.year = year;
    s.track = track;
    s.genre = genre;
    return s;
}

// Jazz is number 8 in the ID3 genre list, and a number such as 17 is taken as it is. In the
// left-out case TITLEX shows that a name must match as a whole, and "=z", "noequals" and "TITLE="
// stand for a missing name, separator and value; together they must leave ID3_WANTED unset.
INSTANTIATE_TEST_SUITE_P(
    Comments, VorbisCommentFields,
    ::testing::Values(
        CommentCase{"None", {}, fields("", "", "", "", 0, 0)},
        CommentCase{"Every",
                    {"TITLE=Song", "ARTIST=Band", "ALBUM=Record", "DATE=2004", "TRACKNUMBER=5",
                     "GENRE=Jazz", "COMMENT=Fine"},
                    fields("Song", "Band", "Record", "Fine", 2004, 5, 8)},
        CommentCase{"NamesInAnyCase", {"title=a", "Artist=b", "aLbUm=c"}, fields("a", "b", "c", "", 0, 0)},
        CommentCase{"FirstOfANameWins", {"TITLE=one", "TITLE=two", "ARTIST=x", "artist=y"},
                    fields("one", "x", "", "", 0, 0)},
        CommentCase{"DateAndTrackAsWritten", {"DATE=1999-05-12", "TRACKNUMBER=3/12"},
                    fields("", "", "", "", 1999, 3)},
        CommentCase{"DescriptionWhenNoComment", {"DESCRIPTION=about", "GENRE=17"},
                    fields("", "", "", "about", 0, 0, 17)},
        CommentCase{"CommentBeforeDescription", {"DESCRIPTION=about", "COMMENT=note"},
                    fields("", "", "", "note", 0, 0)},
        CommentCase{"UnknownGenreAndOtherNamesLeftOut",
                    {"GENRE=Not A Genre", "ENCODER=x", "TITLEX=y", "=z", "noequals", "TITLE="},
                    fields("", "", "", "", 0, 0)},
        CommentCase{"ValuesMayHoldEquals", {"TITLE=a=b"}, fields("a=b", "", "", "", 0, 0)}),
    [](const ::testing::TestParamInfo<CommentCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- the program

// The fields of the version 1 tag in the last 128 bytes ("" without one).
struct Id3v1 {
    std::string title, artist, album, year, comment;
    // Genre 255 is the version 1 convention for no genre, so a file without a tag reads like one
    // with nothing filled in.
    int track = 0, genre = 255;
};

// Cuts at the first zero byte. A field filled to its end has none: find then gives npos and substr
// keeps the full length. The caller makes sure that at + length lies inside the bytes.
std::string text_field(const Bytes& b, size_t at, size_t length) {
    std::string s(b.begin() + at, b.begin() + at + length);
    return s.substr(0, s.find('\0'));
}

Id3v1 read_id3v1(const Bytes& file) {
    Id3v1 tag;
    if (file.size() < 128) return tag;
    size_t at = file.size() - 128;
    if (text_field(file, at, 3) != "TAG") return tag;
    tag.title = text_field(file, at + 3, 30);
    tag.artist = text_field(file, at + 33, 30);
    tag.album = text_field(file, at + 63, 30);
    tag.year = text_field(file, at + 93, 4);
    // 28 bytes rather than 30: in version 1.1 the comment ends at 97 + 28 = 125, where a zero byte
    // precedes the track number at 126.
    tag.comment = text_field(file, at + 97, 28);
    tag.track = file[at + 126];
    tag.genre = file[at + 127];
    return tag;
}

// The text frames of a version 2.3 tag at the start, by frame name.
std::map<std::string, std::string> read_id3v2_texts(const Bytes& file) {
    std::map<std::string, std::string> texts;
    if (file.size() < 10 || text_field(file, 0, 3) != "ID3") return texts;
    // The tag size has 7 bits in each byte and leaves out the 10-byte header: bytes 0, 0, 2, 1
    // give 2 * 128 + 1 = 257, so the tag ends at 267.
    size_t end = 10 + (file[6] << 21 | file[7] << 14 | file[8] << 7 | file[9]);
    // A zero byte where a frame name should start is padding and ends the walk, as does too little
    // room for a 10-byte frame header.
    for (size_t at = 10; at + 10 <= end && file[at] != 0;) {
        std::string name = text_field(file, at, 4);
        // Unlike the tag size, a version 2.3 frame size uses all 8 bits of each byte.
        size_t length = static_cast<size_t>(file[at + 4]) << 24 | file[at + 5] << 16 | file[at + 6] << 8 | file[at + 7];
        // The content's first byte names the text encoding, so the text starts at 10 + 1 and is
        // one byte shorter. Cutting at a zero byte suits single-byte text only; UTF-16 would stop
        // early.
        if (name[0] == 'T' && length > 1) texts[name] = text_field(file, at + 11, length - 1);
        at += 10 + length;
    }
    return texts;
}

// Short music as a FLAC or an Ogg Vorbis file with comments.
void write_tagged(const std::string& path, bool ogg, const std::vector<std::string>& comments) {
    if (ogg) {
        test::OggLayout layout;
        // Silence with a single pulse is enough, since these tests look at tags and decoding
        // errors and not at the sound.
        layout.samples.assign(2 * 8000, 0.0f);
        layout.samples[100] = 0.5f;
        layout.comments = comments;
        test::write_file(path, test::ogg_bytes(layout));
    } else {
        test::FlacLayout layout;
        layout.samples = test::music_at_width(2, 16, 8000);
        layout.comments = comments;
        test::write_file(path, test::flac_bytes(layout));
    }
}

// The parameter is true for Ogg Vorbis and false for FLAC. Each test gets its own directory, which
// is also passed to run_korb, so bare names such as out.mp3 end up there.
class TagByInput : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { dir = test::temp_dir(); }
    void TearDown() override { test::remove_temp_dir(dir); }
    bool ogg() const { return GetParam(); }
    std::string name(const std::string& stem) const { return stem + (ogg() ? ".ogg" : ".flac"); }
    std::string dir;
};

TEST_P(TagByInput, FillsBothTagsOfTheFirstFile) {
    const std::string title = "A title longer than thirty characters";
    write_tagged(dir + "/" + name("in"), ogg(),
                 {"TITLE=" + title, "ARTIST=Band", "ALBUM=Record", "DATE=2004-05-12", "TRACKNUMBER=3/12",
                  "GENRE=Jazz", "DESCRIPTION=Fine"});
    test::RunResult r = test::run_korb({"-S", "--tag-by-input", name("in"), "out.mp3"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes out = test::read_file(dir + "/out.mp3");
    Id3v1 v1 = read_id3v1(out);
    // The title has 37 characters and the version 1 field 30 bytes, so it ends in "thirty cha".
    EXPECT_EQ(v1.title, title.substr(0, 30));
    EXPECT_EQ(v1.artist, "Band");
    EXPECT_EQ(v1.album, "Record");
    EXPECT_EQ(v1.year, "2004");
    EXPECT_EQ(v1.comment, "Fine");
    EXPECT_EQ(v1.track, 3);
    EXPECT_EQ(v1.genre, 8);
    // Too long for version 1: the version 2 tag at the start holds it whole.
    std::map<std::string, std::string> v2 = read_id3v2_texts(out);
    EXPECT_EQ(v2["TIT2"], title);
    EXPECT_EQ(v2["TPE1"], "Band");
    // The decoder has to get past both tags without taking their bytes for damaged audio.
    EXPECT_EQ(test::decode_mpg123(out).errors, 0);
}

// The title comes from the command line alone and stays; the artist is given in both places, and
// the input's wins.
TEST_P(TagByInput, KeepsTheFieldsOfTheCommandLineTheInputLacks) {
    write_tagged(dir + "/" + name("in"), ogg(), {"ARTIST=Band"});
    test::RunResult r =
        test::run_korb({"-S", "--tt", "Given", "--ta", "Other", "--tag-by-input", name("in"), "out.mp3"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    Id3v1 v1 = read_id3v1(test::read_file(dir + "/out.mp3"));
    EXPECT_EQ(v1.title, "Given");
    EXPECT_EQ(v1.artist, "Band");
}

TEST_P(TagByInput, EveryFileOfANogapListGetsItsOwnTags) {
    write_tagged(dir + "/" + name("one"), ogg(), {"TITLE=First", "TRACKNUMBER=1"});
    write_tagged(dir + "/" + name("two"), ogg(), {"TITLE=Second", "TRACKNUMBER=2"});
    // These titles fit version 1, so --add-id3v2 asks for the second tag that the long title
    // brought about by itself above. Both files go through one run, and the second title must
    // replace the first instead of losing to it.
    test::RunResult r = test::run_korb(
        {"-S", "--add-id3v2", "--tag-by-input", "--nogap", name("one"), name("two")}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const char* titles[] = {"First", "Second"};
    const char* stems[] = {"one", "two"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(stems[i]);
        // Without an output name the program appends to the input's name: one.flac becomes
        // one.flac.mp3.
        Bytes out = test::read_file(dir + "/" + name(stems[i]) + ".mp3");
        EXPECT_EQ(read_id3v1(out).title, titles[i]);
        EXPECT_EQ(read_id3v1(out).track, i + 1);
        EXPECT_EQ(read_id3v2_texts(out)["TIT2"], titles[i]);
        EXPECT_EQ(read_id3v2_texts(out)["TRCK"], std::to_string(i + 1));
    }
}

TEST_P(TagByInput, WithoutTheOptionTheCommentsAreNotCopied) {
    write_tagged(dir + "/" + name("in"), ogg(), {"TITLE=Song"});
    test::RunResult r = test::run_korb({"-S", name("in"), "out.mp3"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes out = test::read_file(dir + "/out.mp3");
    // The empty title covers both a missing tag and a tag with a blank title.
    EXPECT_EQ(read_id3v1(out).title, "");
    EXPECT_TRUE(read_id3v2_texts(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, TagByInput, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Ogg" : "Flac"; });

}  // namespace
}  // namespace korb
