// ID3 version 2.3 and 1.1 tags: the settings, the bytes written, and the tags
// as an independent reader (python3-mutagen) sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "configured_encoder.h"
#include "run_python.h"
#include "signals.h"
#include "temp_dir.h"
#include "tags/id3.h"

namespace korb {
namespace {

using test::ConfiguredEncoder;
using Bytes = std::vector<uint8_t>;

// Prints every frame of the version 2 tag (kind "v2") or of the version 1 tag
// in the last 128 bytes (kind "v1"), one "ID=text" line each, sorted.
constexpr const char* reader_script = R"(
import sys
from mutagen.id3 import ID3, ParseID3v1
path, kind = sys.argv[1], sys.argv[2]
lines = []
def describe(frame):
    if frame.FrameID == 'COMM':
        return 'COMM[%s,%s]=%s' % (frame.lang, frame.desc, frame.text[0])
    if frame.FrameID == 'TCON':
        return 'TCON=%s -> %s' % (frame.text[0], frame.genres[0])
    return '%s=%s' % (frame.FrameID, frame.text[0])
if kind == 'v2':
    tag = ID3(path, translate=False, load_v1=False)
    print('version=%d.%d size=%d' % (tag.version[0], tag.version[1], tag.size))
    frames = tag.values()
else:
    frames = ParseID3v1(open(path, 'rb').read()[-128:], v2_version=3).values()
for line in sorted(describe(f) for f in frames):
    print(line)
)";

// Puts the bytes in a file because the reader script takes a path, and returns what the script
// prints. The TempDir is local, so it has to outlive the run: the script finishes before the
// return destroys it. For "v1" the script reads the last 128 bytes of the file, so a version 1 tag
// can be passed in alone.
std::string read_with_mutagen(const Bytes& file_bytes, const char* kind) {
    test::TempDir dir;
    const std::string path = dir / "tagged.mp3";
    test::write_file(path, file_bytes);
    return test::run_python(reader_script, {path, kind});
}

// Each result is kept beside the bytes it stands for, so a test can check the two against each
// other: a written tag returns its length in bytes, and no tag returns 0 with nothing in the
// vector.
struct Tags {
    int v2_result = 0;
    Bytes v2;
    int v1_result = 0;
    Bytes v1;
};

// Runs the settings on a fresh encoder, then writes version 2 followed by version 1. The bytes are
// taken after each write, so neither vector holds part of the other tag. Nothing is asserted here,
// and a failing write shows up in the result fields.
Tags write_tags(const std::function<void(EncoderFlags&)>& settings) {
    ConfiguredEncoder e;
    settings(e.flags());
    Tags t;
    t.v2_result = id3_write_v2(e.state().config, e.state().output, e.state().tags.id3);
    t.v2 = e.take_bytes();
    t.v1_result = id3_write_v1(e.state().config, e.state().output, e.state().tags.id3);
    t.v1 = e.take_bytes();
    return t;
}

const std::string title31 = "A title of thirty-one characters";  // 32 with the 'A'? checked below

// The readings are the script's exact output, final newline included, with the frames in sorted
// order. The name becomes part of the test's name, so it must be unique and free of spaces and
// punctuation.
struct TagCase {
    const char* name;
    std::function<void(EncoderFlags&)> settings;
    std::string v2_reading;  // empty: no version 2 tag
    std::string v1_reading;  // empty: no version 1 tag
};

class Id3TagReading : public testing::TestWithParam<TagCase> {};

// An expected empty reading has to match both a result of 0 and an empty vector. Otherwise the
// bytes go through the reader, so a tag passes when other software understands it and not just
// when it agrees with our own writer.
TEST_P(Id3TagReading, ReadBackByAnIndependentReader) {
    const TagCase& c = GetParam();
    Tags t = write_tags(c.settings);
    if (c.v2_reading.empty()) {
        EXPECT_EQ(t.v2_result, 0);
        EXPECT_TRUE(t.v2.empty());
    } else {
        EXPECT_EQ(t.v2_result, static_cast<int>(t.v2.size()));
        EXPECT_EQ(read_with_mutagen(t.v2, "v2"), c.v2_reading);
    }
    if (c.v1_reading.empty()) {
        EXPECT_EQ(t.v1_result, 0);
        EXPECT_TRUE(t.v1.empty());
    } else {
        // ASSERT and not EXPECT, because the script takes the last 128 bytes and its reading of a
        // tag of another length would say little.
        ASSERT_EQ(t.v1_result, 128);
        ASSERT_EQ(t.v1.size(), 128u);
        EXPECT_EQ(read_with_mutagen(t.v1, "v1"), c.v1_reading);
    }
}

// The lengths sit on either side of the version 1 limits. A title field holds 30 characters, so
// t30 fits and t31 loses its final "4". These strings have static storage, so the lambdas below
// can use them without a capture.
const std::string t30 = "Thirty characters of title 123";
const std::string t31 = t30 + "4";
const std::string c29 = "A comment of 29 characters...";

// UTF-8 texts: Latin-1 holds the first two, not the others.
const std::string title_i = "T\xC3\xAFtle";                      // Tïtle
// Thirty two-byte characters, built by a lambda that runs once. A limit that counted bytes would
// cut this text after 15 characters or ask for a version 2 tag.
const std::string i30 = [] { std::string s; for (int i = 0; i < 30; ++i) s += "\xC3\xAF"; return s; }();
const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";           // two CJK characters
const std::string ca_va = "\xC3\x87" "a va \xF0\x9F\x98\x80";    // Ça va and an emoji

// The expected sizes are sums over the frames. 10 is the tag header, and 23 is the TSSE frame: 10
// of frame header, 1 encoding byte and the 12 characters of "KORB v3.90.3". Any other Latin-1 text
// frame costs 11 plus its text. A Latin-1 comment costs 15 plus its text, as it also has three
// bytes of language and the zero that ends an empty description. A new case needs the same sum.
INSTANTIATE_TEST_SUITE_P(
    Cases, Id3TagReading,
    testing::Values(
        TagCase{"ShortTitleGivesVersion1Only", [](EncoderFlags& f) { id3_set_title(f, "Ten chars!"); }, "",
                "TIT2=Ten chars!\n"},
        TagCase{"LongTitleAddsVersion2AndIsCutInVersion1",
                [](EncoderFlags& f) { id3_set_title(f, t31.c_str()); },
                "version=2.3 size=" + std::to_string(10 + 23 + 11 + 31) + "\nTIT2=" + t31 +
                    "\nTSSE=KORB v3.90.3\n",
                "TIT2=" + t30 + "\n"},
        TagCase{"TrackWithLongCommentAddsVersion2",
                [](EncoderFlags& f) {
                    // Version 1.1 stores the track number in the last of the 30 comment bytes with
                    // a zero before it, which leaves 28 for text. A comment of 29 characters would
                    // fit without the track, but beside it needs version 2.
                    id3_set_track(f, "5");
                    id3_set_comment(f, c29.c_str());
                },
                "version=2.3 size=" + std::to_string(10 + 23 + 15 + 29 + 12) + "\nCOMM[XXX,]=" + c29 +
                    "\nTRCK=5\nTSSE=KORB v3.90.3\n",
                "COMM[eng,ID3v1 Comment]=" + c29.substr(0, 28) + "\nTRCK=5\n"},
        // Version 1 has no room for the number of tracks.
        TagCase{"TrackTotalAddsVersion2",
                [](EncoderFlags& f) {
                    // The total shares the TRCK frame with the number: "3/12" is 4 characters, so
                    // the frame takes 11 + 4 = 15 bytes.
                    id3_set_track(f, "3");
                    id3_set_track_total(f, 12);
                },
                "version=2.3 size=" + std::to_string(10 + 23 + 15) + "\nTRCK=3/12\nTSSE=KORB v3.90.3\n",
                "TRCK=3\n"},
        TagCase{"TrackTotalInVersion2Only",
                [](EncoderFlags& f) {
                    // Both numbers at their upper limit give the longest TRCK text, "255/255", 7
                    // characters and so 18 bytes.
                    id3_v2_only(f);
                    id3_set_track(f, "255");
                    id3_set_track_total(f, 255);
                },
                "version=2.3 size=" + std::to_string(10 + 23 + 18) + "\nTRCK=255/255\nTSSE=KORB v3.90.3\n", ""},
        TagCase{"TrackTotalLeftOutOfVersion1Only",
                [](EncoderFlags& f) {
                    // The total alone would ask for version 2, as in the case above that sets the
                    // same values. The switch wins, and the total is dropped without an error.
                    id3_v1_only(f);
                    id3_set_track(f, "3");
                    id3_set_track_total(f, 12);
                },
                "", "TRCK=3\n"},
        TagCase{"EveryFieldInBothTags",
                [](EncoderFlags& f) {
                    // The terms after 10 + 23 follow the order of the calls from title to genre:
                    // 11 + 5, 11 + 6, 11 + 5, 11 + 4, 15 + 7, 11 + 2 and 11 + 3. The genre is
                    // stored as "(8)", its index in parentheses, and the reader turns that into
                    // the name.
                    id3_add_v2(f);
                    id3_set_title(f, "Title");
                    id3_set_artist(f, "Artist");
                    id3_set_album(f, "Album");
                    id3_set_year(f, "1999");
                    id3_set_comment(f, "Comment");
                    id3_set_track(f, "12");
                    id3_set_genre(f, "jazz");
                },
                "version=2.3 size=" + std::to_string(10 + 23 + 16 + 17 + 16 + 15 + 22 + 13 + 14) +
                    "\nCOMM[XXX,]=Comment\nTALB=Album\nTCON=(8) -> Jazz\nTIT2=Title\nTPE1=Artist\nTRCK=12\n"
                    "TSSE=KORB v3.90.3\nTYER=1999\n",
                "COMM[eng,ID3v1 Comment]=Comment\nTALB=Album\nTCON=8 -> Jazz\nTIT2=Title\nTPE1=Artist\n"
                "TRCK=12\nTYER=1999\n"},
        TagCase{"PaddedVersion2GrowsBy128",
                [](EncoderFlags& f) {
                    // Padding counts towards the size of the tag although it holds no frame, so
                    // the reader reports the artist's 17 bytes and 128 more.
                    id3_add_v2(f);
                    id3_pad_v2(f);
                    id3_set_artist(f, "Artist");
                },
                "version=2.3 size=" + std::to_string(10 + 23 + 17 + 128) + "\nTPE1=Artist\nTSSE=KORB v3.90.3\n",
                "TPE1=Artist\n"},
        TagCase{"SpacePaddedVersion1",
                [](EncoderFlags& f) {
                    // The reader drops the trailing spaces, so this case shows that the padded
                    // fields still read as plain text and that blank fields yield no frames. The
                    // spaces themselves are checked in the byte-for-byte test below.
                    id3_space_v1(f);
                    id3_set_album(f, "Album");
                    id3_set_genre(f, "147");
                },
                "", "TALB=Album\nTCON=147 -> Synthpop\n"},
        TagCase{"Version1OnlyAfterAddVersion2",
                [](EncoderFlags& f) {
                    // The order matters: the later id3_v1_only takes back the request made by
                    // id3_add_v2. It also holds back the version 2 tag that a title of 31
                    // characters would bring.
                    id3_add_v2(f);
                    id3_v1_only(f);
                    id3_set_title(f, t31.c_str());
                },
                "", "TIT2=" + t30 + "\n"},
        TagCase{"Version2Only",
                [](EncoderFlags& f) {
                    id3_v2_only(f);
                    id3_set_genre(f, "Rock & Roll");
                },
                "version=2.3 size=" + std::to_string(10 + 23 + 15) + "\nTCON=(78) -> Rock & Roll\nTSSE=KORB v3.90.3\n",
                ""},
        TagCase{"Latin1TextStaysInVersion1", [](EncoderFlags& f) { id3_set_title(f, title_i.c_str()); }, "",
                "TIT2=" + title_i + "\n"},
        // 60 bytes of UTF-8, but 30 characters: version 1 holds them all.
        TagCase{"LengthCountsCharacters", [](EncoderFlags& f) { id3_set_title(f, i30.c_str()); }, "",
                "TIT2=" + i30 + "\n"},
        TagCase{"TextLatin1LacksAddsVersion2InUtf16",
                [](EncoderFlags& f) { id3_set_artist(f, tokyo.c_str()); },
                // TPE1: frame header, encoding byte, byte-order mark, two UTF-16 units.
                "version=2.3 size=" + std::to_string(10 + 23 + 10 + 1 + 2 + 4) + "\nTPE1=" + tokyo +
                    "\nTSSE=KORB v3.90.3\n",
                "TPE1=??\n"},
        TagCase{"CommentInUtf16WithSurrogates",
                [](EncoderFlags& f) {
                    // The encoding is chosen frame by frame. The title fits Latin-1 and takes 11 +
                    // 5 = 16 bytes, while the emoji puts the whole comment in UTF-16. There the
                    // emoji is a surrogate pair, so 7 characters make 8 units. In version 1 it
                    // becomes a single question mark.
                    id3_set_title(f, title_i.c_str());
                    id3_set_comment(f, ca_va.c_str());
                },
                // COMM: encoding, language, empty UTF-16 description, BOM and 8 units.
                "version=2.3 size=" + std::to_string(10 + 23 + 16 + 10 + 1 + 3 + 4 + 2 + 16) +
                    "\nCOMM[XXX,]=" + ca_va + "\nTIT2=" + title_i + "\nTSSE=KORB v3.90.3\n",
                "COMM[eng,ID3v1 Comment]=\xC3\x87" "a va ?\nTIT2=" + title_i + "\n"},
        TagCase{"Version1OnlyKeepsTheQuestionMarks",
                [](EncoderFlags& f) {
                    // Each character that Latin-1 lacks gives one question mark, so the six UTF-8
                    // bytes of this text become two.
                    id3_v1_only(f);
                    id3_set_album(f, tokyo.c_str());
                },
                "", "TALB=??\n"},
        TagCase{"NoFieldNoTag", [](EncoderFlags& f) { id3_add_v2(f); }, "", ""},
        TagCase{"EmptyAndRejectedValuesSetNothing",
                [](EncoderFlags& f) {
                    // None of these values may count as a field, or a tag with nothing in it would
                    // be written. "148" is one past the last genre index, 147.
                    id3_set_title(f, "");
                    id3_set_artist(f, nullptr);
                    id3_set_year(f, "0");
                    id3_set_track(f, "-3");
                    id3_set_genre(f, "148");
                },
                "", ""}),
    [](const testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

// Compares all 128 bytes, so a stray byte in an unset field fails too. The fields start at 0 for
// the marker, 3 for the title, 33 for the artist, 63 for the album, 93 for the year, 97 for the
// comment and 127 for the genre.
TEST(Id3Tags, Version1LayoutByteForByte) {
    Tags zero = write_tags([](EncoderFlags& f) {
        id3_set_title(f, "T");
        id3_set_year(f, "99");
        id3_set_track(f, "300");
    });
    ASSERT_EQ(zero.v1.size(), 128u);
    Bytes expected(128, 0);
    // The marker and the one-letter title are neighbours, so one copy sets both. The second half
    // of the test copies just the first three characters.
    std::string head = "TAGT";
    std::copy(head.begin(), head.end(), expected.begin());
    expected[93] = '9';
    expected[94] = '9';
    expected[126] = 255;  // track limited to 255
    expected[127] = 255;  // no genre
    EXPECT_EQ(zero.v1, expected);

    Tags spaced = write_tags([](EncoderFlags& f) {
        id3_space_v1(f);
        id3_set_comment(f, "C");
    });
    ASSERT_EQ(spaced.v1.size(), 128u);
    // With no track set, bytes 125 and 126 belong to the comment and are padded with spaces like
    // the rest. The genre byte stays 255, as it is a number and not text.
    expected.assign(128, ' ');
    std::copy(head.begin(), head.begin() + 3, expected.begin());
    expected[97] = 'C';
    expected[127] = 255;
    EXPECT_EQ(spaced.v1, expected);
}

TEST(Id3Tags, Version2HeaderFramesAndPadding) {
    Tags t = write_tags([](EncoderFlags& f) {
        id3_add_v2(f);
        id3_pad_v2(f);
        id3_set_comment(f, "hi");
    });
    // Header + TSSE (23) + COMM (10 + 1 + 4 + 2) + 128 padding.
    ASSERT_EQ(t.v2.size(), 10u + 23 + 17 + 128);
    // The size in the header leaves out the header's own 10 bytes: 178 - 10 = 168 = 1 * 128 + 40,
    // hence the final bytes 1 and 40.
    const Bytes header = {'I', 'D', '3', 3, 0, 0, 0, 0, 1, 40};  // 168 as 7-bit groups
    EXPECT_EQ(Bytes(t.v2.begin(), t.v2.begin() + 10), header);
    // The explicit length is needed because the literal contains zero bytes, and without it the
    // string would end at the first one. The frame's size field, 0x0D, covers the encoding byte
    // and 12 characters but not the 10 bytes of frame header.
    const std::string tsse = std::string("TSSE\0\0\0\x0D\0\0\0KORB v3.90.3", 23);
    EXPECT_EQ(std::string(t.v2.begin() + 10, t.v2.begin() + 33), tsse);
    // Size 7 is the encoding byte, the language "XXX", the zero ending the empty description, and
    // the two characters of "hi".
    const std::string comm = std::string("COMM\0\0\0\x07\0\0\0XXX\0hi", 17);
    EXPECT_EQ(std::string(t.v2.begin() + 33, t.v2.begin() + 50), comm);
    EXPECT_EQ(Bytes(t.v2.begin() + 50, t.v2.end()), Bytes(128, 0));
}

// No switch asks for version 2 here; the character that Latin-1 lacks is enough to bring it.
TEST(Id3Tags, Utf16FramesByteForByte) {
    Tags t = write_tags([](EncoderFlags& f) {
        id3_set_artist(f, "A\xE6\x9D\xB1");
        id3_set_comment(f, "\xE6\x9D\xB1");
    });
    ASSERT_EQ(t.v2.size(), 10u + 23 + 17 + 22);
    // After encoding byte 1 comes the byte-order mark FF FE, then the units low byte first, so
    // U+6771 is stored as 71 67. The literal is split before the "A" because a hex escape would
    // otherwise swallow that letter as a further digit.
    const std::string tpe1 = std::string("TPE1\0\0\0\x07\0\0\x01\xFF\xFE" "A\0\x71\x67", 17);
    EXPECT_EQ(std::string(t.v2.begin() + 33, t.v2.begin() + 50), tpe1);
    // The description and the text each carry a byte-order mark, and the empty description ends in
    // two zero bytes. The size is 1 + 3 + 2 + 2 + 2 + 2 = 12, or 0x0C.
    const std::string comm = std::string("COMM\0\0\0\x0C\0\0\x01XXX\xFF\xFE\0\0\xFF\xFE\x71\x67", 22);
    EXPECT_EQ(std::string(t.v2.begin() + 50, t.v2.end()), comm);
    ASSERT_EQ(t.v1.size(), 128u);
    EXPECT_EQ(std::string(t.v1.begin() + 33, t.v1.begin() + 36), std::string("A?\0", 3));
}

// The album artist and the picture ask for a version 2 tag; the APIC frame
// follows the text frames. A picture larger than the bit buffer grows it.
TEST(Id3Tags, AlbumArtistAndPictureFramesByteForByte) {
    // The 8-byte PNG signature and one more byte: the kind of picture is recognised from its
    // opening bytes, so no real image is needed.
    const std::string png("\x89PNG\r\n\x1A\n!", 9);
    Tags t = write_tags([&png](EncoderFlags& f) {
        id3_set_album_artist(f, "Band");
        EXPECT_EQ(id3_set_picture(f, reinterpret_cast<const uint8_t*>(png.data()), png.size()), 0);
    });
    ASSERT_EQ(t.v2_result, static_cast<int>(t.v2.size()));
    // The last three terms are the APIC frame: 10 of header, 13 before the picture and the 9
    // picture bytes. The 13 are the encoding byte, "image/png" with its zero, the picture type 3
    // (front cover) and the zero of an empty description. The frame's size field is therefore 13 +
    // 9 = 22, or 0x16.
    ASSERT_EQ(t.v2.size(), 10u + 23 + 15 + 10 + 13 + 9);
    EXPECT_EQ(std::string(t.v2.begin() + 33, t.v2.begin() + 48), std::string("TPE2\0\0\0\x05\0\0\0Band", 15));
    EXPECT_EQ(std::string(t.v2.begin() + 48, t.v2.end()),
              std::string("APIC\0\0\0\x16\0\0\0image/png\0\x03\0", 23) + png);

    std::string large(100000, 'x');
    large.replace(0, 3, "\xFF\xD8\xFF");
    Tags big = write_tags([&large](EncoderFlags& f) {
        // A failing ASSERT inside this lambda leaves the lambda alone. write_tags still goes on,
        // and the size check after it then fails as well.
        ASSERT_EQ(id3_set_picture(f, reinterpret_cast<const uint8_t*>(large.data()), large.size()), 0);
        EXPECT_GE(output_buffer_bytes(f), 16384);
    });
    // The 14 is one more than for a PNG, because "image/jpeg" is one character longer.
    ASSERT_EQ(big.v2.size(), 10u + 23 + 10 + 14 + large.size());
    EXPECT_EQ(std::string(big.v2.end() - static_cast<long>(large.size()), big.v2.end()), large);
}

TEST(Id3Settings, PicturesOfOtherKindsOrTooLargeAreRefused) {
    ConfiguredEncoder e;
    EncoderFlags& f = e.flags();
    const std::string gif = "GIF89a....";
    // The pointer is good for as long as the string it came from. With a literal as argument that
    // is a temporary, which lasts to the end of the full expression and so through the call that
    // uses it.
    const auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    EXPECT_EQ(id3_set_picture(f, bytes(gif), gif.size()), -1);
    // The length given here is far beyond the real string, so the call must refuse it before
    // looking at that many bytes.
    EXPECT_EQ(id3_set_picture(f, bytes(gif), ID3_PICTURE_LIMIT + 1), -2);  // the size is checked first
    EXPECT_EQ(id3_set_picture(f, nullptr, 1), -1);
    EXPECT_TRUE(e.state().tags.id3.picture.empty());
    EXPECT_EQ(id3_picture_mime(bytes("\xFF\xD8\xFF"), 3), std::string("image/jpeg"));
    // Two bytes of the three-byte JPEG signature are not enough, and the length keeps the check
    // from relying on a third.
    EXPECT_EQ(id3_picture_mime(bytes("\xFF\xD8"), 2), nullptr);
    const std::string jpeg = "\xFF\xD8\xFF\xE0";
    EXPECT_EQ(id3_set_picture(f, bytes(jpeg), jpeg.size()), 0);
    EXPECT_EQ(e.state().tags.id3.picture.size(), 4u);
    EXPECT_EQ(id3_set_picture(f, nullptr, 0), 0);  // takes it away
    EXPECT_TRUE(e.state().tags.id3.picture.empty());
}

TEST(Id3Tags, LongTextsAreKeptToTheLimit) {
    std::string huge(10000, 'x');
    Tags t = write_tags([&](EncoderFlags& f) {
        id3_set_title(f, huge.c_str());
        id3_set_artist(f, huge.c_str());
        id3_set_album(f, huge.c_str());
        id3_set_comment(f, huge.c_str());
    });
    // Three text frames at 11 bytes plus the limit, and the comment at 15 plus the limit: each
    // text is cut on its own, not the tag as a whole.
    EXPECT_EQ(t.v2.size(), 10u + 23 + 3 * (11 + ID3_TEXT_LIMIT) + 15 + ID3_TEXT_LIMIT);
    std::string reading = read_with_mutagen(t.v2, "v2");
    EXPECT_EQ(reading.substr(0, reading.find('\n')), "version=2.3 size=" + std::to_string(t.v2.size()));
    EXPECT_EQ(t.v1.size(), 128u);

    // One character Latin-1 lacks makes the whole text UTF-16, two bytes a
    // character: it is cut to the same limit of stored bytes.
    const std::string wide = "\xE6\x9D\xB1" + huge;
    Tags cut = write_tags([&](EncoderFlags& f) { id3_set_title(f, wide.c_str()); });
    // The byte-order mark uses 2 bytes of the limit, and each of the remaining pairs holds one
    // character.
    const size_t characters = (ID3_TEXT_LIMIT - 2) / 2;
    EXPECT_EQ(cut.v2.size(), 10u + 23 + 11 + 2 + 2 * characters);
    reading = read_with_mutagen(cut.v2, "v2");
    // The first character takes three bytes in UTF-8 and the others one each, so this many bytes
    // are exactly the characters kept. The newline in the search text proves that the title ends
    // there.
    EXPECT_NE(reading.find("TIT2=" + wide.substr(0, 3 + characters - 1) + "\n"), std::string::npos) << reading;
}

TEST(Id3Tags, NoTagWhenTheBitBufferIsFull) {
    ConfiguredEncoder e;
    id3_add_v2(e.flags());
    id3_set_title(e.flags(), "Title");
    EncoderState& st = e.state();
    // byte_index is the index of the last byte used, so capacity - 41 leaves the 40 places up to
    // capacity - 1. The version 2 tag needs 10 + 23 + 16 = 49 bytes and version 1 needs 128, so
    // neither fits.
    st.output.bit_buffer.byte_index = st.output.bit_buffer.capacity - 41;  // room for 40 bytes only
    EXPECT_EQ(id3_write_v2(e.state().config, e.state().output, e.state().tags.id3), -1);
    EXPECT_EQ(id3_write_v1(e.state().config, e.state().output, e.state().tags.id3), -1);
    // A tag is written whole or not at all: a failed write must leave the position where it was.
    EXPECT_EQ(st.output.bit_buffer.byte_index, st.output.bit_buffer.capacity - 41);
    // Back to the index of an empty buffer, so the encoder is not left counting bytes that were
    // never written.
    st.output.bit_buffer.byte_index = -1;
}

TEST(Id3Settings, YearTrackAndGenreValues) {
    ConfiguredEncoder e;
    EncoderFlags& f = e.flags();
    // A reference to the live settings, so each check below sees the effect of the call just
    // before it.
    const Id3Settings& id3 = e.state().tags.id3;
    EXPECT_EQ(id3.genre, ID3_NO_GENRE);
    EXPECT_EQ(id3.flags, 0);

    id3_set_year(f, "0");
    EXPECT_EQ(id3.year, 0);
    EXPECT_EQ(id3.flags, 0);
    id3_set_year(f, "12345");
    EXPECT_EQ(id3.year, 9999);
    EXPECT_EQ(id3.flags, ID3_WANTED);
    // Too large for a 64-bit integer, so the limit has to hold while the digits are read and not
    // just afterwards.
    id3_set_year(f, "99999999999999999999");
    EXPECT_EQ(id3.year, 9999);
    id3_set_track(f, "255");
    EXPECT_EQ(id3.track, 255);
    id3_set_track(f, "256");
    EXPECT_EQ(id3.track, 255);
    id3_set_track(f, "7");
    EXPECT_EQ(id3.track, 7);
    // Zero comes last on purpose: the loop over the bad values expects to find 0 still in place,
    // which shows that a refused total changes nothing.
    for (int total : {12, 255, 0}) {
        EXPECT_EQ(id3_set_track_total(f, total), 0) << total;
        EXPECT_EQ(id3.track_total, total);
    }
    for (int bad : {-1, 256}) {
        EXPECT_EQ(id3_set_track_total(f, bad), -1) << bad;
        EXPECT_EQ(id3.track_total, 0) << bad;
    }

    // Names match whatever their case, and a number is taken as an index. "Top 40" must stay last,
    // since the checks after this loop expect its index, 60, to survive.
    const std::vector<std::pair<const char*, int>> genres = {
        {"jazz", 8}, {"JAZZ", 8}, {"0", 0}, {"147", 147}, {"Synthpop", 147}, {"alt. rock", 40},
        {"Rock & Roll", 78}, {"Top 40", 60}};
    for (const auto& [text, index] : genres) {
        EXPECT_EQ(id3_set_genre(f, text), 0) << text;
        EXPECT_EQ(id3.genre, index) << text;
    }
    // The whole text has to match: a trailing space, a shortened name or a digit followed by a
    // letter is refused. So are numbers outside 0 to 147, and the previous genre remains.
    for (const char* bad : {"jazz ", "148", "-1", "8x", "Jaz", "99999999999999999999"}) {
        EXPECT_EQ(id3_set_genre(f, bad), -1) << bad;
        EXPECT_EQ(id3.genre, 60) << bad;
    }
    // Empty and null texts return 0, unlike an unknown genre, but also leave the previous value
    // alone.
    EXPECT_EQ(id3_set_genre(f, ""), 0);
    EXPECT_EQ(id3_set_genre(f, nullptr), 0);
    EXPECT_EQ(id3.genre, 60);

    id3_init(f);
    EXPECT_EQ(id3.genre, ID3_NO_GENRE);
    EXPECT_EQ(id3.year, 0);
    EXPECT_EQ(id3.flags, 0);
}

// The calls form one chain, each starting from the bits the previous one left, so their order is
// part of the test. Asking for or padding version 2 clears the version 1 only bit, and id3_v1_only
// clears both the add and the version 2 only bits.
TEST(Id3Settings, TagSwitchesSetAndClearTheirBits) {
    ConfiguredEncoder e;
    EncoderFlags& f = e.flags();
    const int& bits = e.state().tags.id3.flags;
    id3_v1_only(f);
    EXPECT_EQ(bits, ID3_V1_ONLY);
    id3_add_v2(f);
    EXPECT_EQ(bits, ID3_ADD_V2);
    id3_v2_only(f);
    EXPECT_EQ(bits, ID3_ADD_V2 | ID3_V2_ONLY);
    id3_v1_only(f);
    EXPECT_EQ(bits, ID3_V1_ONLY);
    id3_pad_v2(f);
    EXPECT_EQ(bits, ID3_PAD_V2);
    // Not checked by itself: it sets the version 2 only bit so that id3_space_v1 has something to
    // clear. The padding bit must survive both calls.
    id3_v2_only(f);
    id3_space_v1(f);
    EXPECT_EQ(bits, ID3_PAD_V2 | ID3_SPACE_V1);
}

TEST(Id3Genres, ListedAlphabeticallyWithTheirIndexes) {
    std::vector<std::pair<int, std::string>> listed;
    id3_list_genres(
        [](int index, const char* name, void* user) {
            // The lambda captures nothing so that it can convert to a plain function pointer; the
            // vector reaches it through the user argument instead.
            static_cast<std::vector<std::pair<int, std::string>>*>(user)->emplace_back(index, name);
        },
        &listed);
    ASSERT_EQ(listed.size(), 148u);
    EXPECT_EQ(listed.front(), std::make_pair(123, std::string("A Cappella")));
    EXPECT_EQ(listed[1], std::make_pair(34, std::string("Acid")));
    EXPECT_EQ(listed.back(), std::make_pair(28, std::string("Vocal")));
    std::vector<bool> seen(148, false);
    for (const auto& [index, name] : listed) {
        // These two must be ASSERTs, as the index is used to write into seen straight after.
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 148);
        seen[index] = true;
    }
    // With 148 entries listed and 148 different indexes seen, no index can be missing or listed
    // twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 148);
    id3_list_genres(nullptr, nullptr);  // nothing happens
}

}  // namespace
}  // namespace korb
