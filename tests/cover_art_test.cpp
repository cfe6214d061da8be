// The front cover in the version 2 tag: --ti, the cover beside a cuesheet,
// and the pictures the refusals leave out, as mutagen and eyeD3 read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "concat.h"
#include "lossless_fixtures.h"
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
using test::write_file;

// Per reader: "reader: mime type same|differs" for the front cover of the
// file (argument 1) compared with the picture file (argument 2), or
// "reader: none"; then mutagen's TPE2 and TRCK, "-" where absent.
constexpr const char* cover_reader = R"(
import sys, logging
logging.disable(logging.CRITICAL)
from mutagen.id3 import ID3
import eyed3.id3
path, picture = sys.argv[1], open(sys.argv[2], 'rb').read() if len(sys.argv) > 2 else b''
tag = ID3(path, load_v1=False)
covers = tag.getall('APIC')
if covers:
    c = covers[0]
    print('mutagen: %s %d %s' % (c.mime, c.type, 'same' if c.data == picture else 'differs'))
else:
    print('mutagen: none')
e = eyed3.id3.Tag()
e.parse(path, eyed3.id3.ID3_V2)
if len(e.images):
    i = e.images[0]
    print('eyeD3: %s %d %s' % (i.mime_type, i.picture_type, 'same' if i.image_data == picture else 'differs'))
else:
    print('eyeD3: none')
print('TPE2=%s TRCK=%s' % (tag['TPE2'].text[0] if 'TPE2' in tag else '-', tag['TRCK'].text[0] if 'TRCK' in tag else '-'))
)";

std::string read_cover(const std::string& mp3, const std::string& picture) {
    return test::run_python(cover_reader, {mp3, picture});
}

std::string readings(const std::string& mime, const std::string& rest = "TPE2=- TRCK=-") {
    return "mutagen: " + mime + " 3 same\neyeD3: " + mime + " 3 same\n" + rest + "\n";
}

// Bytes that begin with the signature of a kind; the rest need not be a
// whole picture for a tag to carry it.
std::string picture_bytes(const std::string& signature, size_t size) {
    std::string bytes = signature;
    for (size_t i = bytes.size(); i < size; ++i) bytes += static_cast<char>((i * 131 + 7) & 0xFF);
    return bytes;
}

const std::string JPEG = "\xFF\xD8\xFF\xE0";
const std::string PNG = "\x89PNG\r\n\x1A\n";

void write_short_wav(const std::string& path) { test::write_wav(path, test::sine(44100, 2, 440, -12, 4410)); }

TEST(CoverArt, PictureOptionPutsTheFrontCoverInTheVersion2Tag) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string mime;
    };
    // The largest size taken, and a picture larger than the bit buffer.
    const std::vector<Case> cases = {
        {"a.jpg", picture_bytes(JPEG, 300000), "image/jpeg"},
        {"a.png", picture_bytes(PNG, 1000), "image/png"},
        {"png named jpg.jpg", picture_bytes(PNG, 100), "image/png"},
        {"largest.jpg", picture_bytes(JPEG, 16 << 20), "image/jpeg"},
    };
    TempDir dir;
    write_short_wav(dir / "in.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, c.bytes);
        test::RunResult r = run_korb({"-S", "--ti", c.name, "in.wav", "out.mp3"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_cover(dir / "out.mp3", dir / c.name), readings(c.mime));
    }
}

TEST(CoverArt, PicturesOfOtherKindsOrTooLargeOrMissingAreRefused) {
    struct Case {
        std::string name;
        std::string bytes;  // no file when empty
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a.gif", "GIF89a" + std::string(100, 'x'), "Error: the picture a.gif is neither JPEG nor PNG\n"},
        {"big.jpg", picture_bytes(JPEG, (17 << 20)), "Error: the picture big.jpg is larger than 16 MiB\n"},
        {"missing.jpg", "", "Error: the picture missing.jpg does not exist\n"},
    };
    TempDir dir;
    write_short_wav(dir / "in.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) write_file(dir / c.name, c.bytes);
        test::RunResult r = run_korb({"-S", "--ti", c.name, "in.wav", "out.mp3"}, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mp3"));
    }
}

const std::string SHEET =
    "PERFORMER \"Disc Performer\"\nTITLE \"Disc Title\"\nFILE \"CD.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:00:30\n";

// --tag takes the cover beside the sheet, --ti wins over it; every track gets
// the disc's performer as album artist and "k/N" as its number.
TEST(CoverArt, CuesheetTracksGetTheCoverTheAlbumArtistAndTheTrackTotal) {
    struct Case {
        std::string label;
        std::vector<std::string> options;  // before CUESHEET
        std::vector<std::string> after;    // after the output name
        std::string picture;               // the one expected, "" for none
    };
    const std::vector<Case> cases = {
        {"the cover beside the sheet", {}, {"--tag"}, "cover.jpg"},
        {"--ti wins", {"--ti", "other.png"}, {"--tag"}, "other.png"},
        {"--ti without --tag", {"--ti", "other.png"}, {}, "other.png"},
        {"with --jobs", {}, {"--tag", "--jobs", "2"}, "cover.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        test::write_wav(dir / "CD.wav", test::sine(44100, 2, 440, -12, 44100));
        write_file(dir / "cd.cue", SHEET);
        write_file(dir / "cover.jpg", picture_bytes(JPEG, 5000));
        write_file(dir / "other.png", picture_bytes(PNG, 3000));
        test::RunResult r =
            run_korb(concat(concat(c.options, {"-S", "CUESHEET", "cd.cue", "album"}), c.after), dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string mime = c.picture == "cover.jpg" ? "image/jpeg" : "image/png";
        const std::vector<std::pair<std::string, std::string>> tracks = {{"01album.mp3", "1/2"}, {"02album.mp3", "2/2"}};
        for (const auto& [file, number] : tracks) {
            const std::string rest = c.after.empty() ? "TPE2=- TRCK=-" : "TPE2=Disc Performer TRCK=" + number;
            EXPECT_EQ(read_cover(dir / file, dir / c.picture), readings(mime, rest)) << file;
        }
    }
}

// A PICTURE block's body: type, MIME type, description, four numbers, data;
// cut_data shortens what the data length promises by that many bytes.
std::string picture_block(uint32_t type, const std::string& mime, const std::string& data, size_t cut_data = 0) {
    std::string block;
    auto u32 = [&block](size_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) block += static_cast<char>((v >> shift) & 0xFF);
    };
    u32(type);
    u32(mime.size());
    block += mime;
    u32(0);
    for (int i = 0; i < 4; ++i) u32(0);
    u32(data.size());
    block += data.substr(0, data.size() - cut_data);
    return block;
}

std::string base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = 0;
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k) text += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

// --tag-by-input takes the front cover of a FLAC or Ogg Vorbis input, else its
// first picture; --ti wins; a damaged picture is passed over.
TEST(CoverArt, InputPicturesComeAlongWithTheInputTags) {
    const std::string front = picture_bytes(JPEG, 4000);
    const std::string back = picture_bytes(PNG, 2000);
    struct Case {
        std::string label;
        std::string input;  // in.flac or in.ogg
        std::vector<test::FlacLayout::Picture> flac_pictures;
        std::vector<std::string> ogg_comments;
        std::vector<std::string> options;
        std::string expected;  // the picture file expected, "" for none
    };
    const std::vector<Case> cases = {
        {"FLAC front cover after a back cover", "in.flac", {{4, "image/png", back}, {3, "image/jpeg", front}}, {}, {},
         "front.jpg"},
        {"FLAC without a front cover", "in.flac", {{0, "image/png", back}}, {}, {}, "back.png"},
        {"FLAC picture, --ti wins", "in.flac", {{3, "image/jpeg", front}}, {}, {"--ti", "back.png"}, "back.png"},
        {"Ogg front cover", "in.ogg", {}, {"METADATA_BLOCK_PICTURE=" + base64(picture_block(3, "image/jpeg", front))},
         {}, "front.jpg"},
        {"Ogg picture cut short", "in.ogg", {},
         {"METADATA_BLOCK_PICTURE=" + base64(picture_block(3, "image/jpeg", front, 10))}, {}, ""},
        {"Ogg picture not base64", "in.ogg", {}, {"METADATA_BLOCK_PICTURE=*notbase64*"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "front.jpg", front);
        write_file(dir / "back.png", back);
        if (c.input == "in.flac") {
            test::FlacLayout flac;
            flac.samples = test::music_at_width(2, 16, 8820);
            flac.comments = {"TITLE=Title"};
            flac.pictures = c.flac_pictures;
            write_file(dir / c.input, test::flac_bytes(flac));
        } else {
            test::OggLayout ogg;
            ogg.samples.assign(8820 * 2, 0.1f);
            ogg.comments = concat({"TITLE=Title"}, c.ogg_comments);
            write_file(dir / c.input, test::ogg_bytes(ogg));
        }
        test::RunResult r =
            run_korb(concat(concat({"-S", "--add-id3v2", "--tag-by-input"}, c.options), {c.input, "out.mp3"}), dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string none = "mutagen: none\neyeD3: none\nTPE2=- TRCK=-\n";
        EXPECT_EQ(read_cover(dir / "out.mp3", c.expected.empty() ? dir / "front.jpg" : dir / c.expected),
                  c.expected.empty() ? none : readings(c.expected == "front.jpg" ? "image/jpeg" : "image/png"));
    }
}

}  // namespace
}  // namespace korb
