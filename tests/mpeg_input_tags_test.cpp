// --tag-by-input with an MPEG input: its ID3 version 2 tag (2.2, 2.3, 2.4,
// any text encoding, unsynchronised or not) or else its version 1 tag reaches
// the output, the command line's fields winning, as mutagen reads it back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "concat.h"
#include "mp3_decode.h"
#include "run_program.h"
#include "run_python.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb {
namespace {

using test::concat;
using test::run_korb;
using test::TempDir;

// Tags a copy of plain.mp3 (argument 1) as argument 2: version 3 or 4 by
// mutagen, in the encodings of a list; the cover is argument 3.
constexpr const char* tagger = R"(
import sys, shutil
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TRCK, TCON, COMM, TPE2, APIC
source, target, cover, version = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
shutil.copy(source, target)
t = ID3()
utf16 = 1 if version == 3 else 2
t.add(TIT2(encoding=1, text='Titel \u00fc \u6f22'))
t.add(TPE1(encoding=0, text='K\u00fcnstler'))
t.add(TALB(encoding=3 if version == 4 else 1, text='Album \u00e9'))
t.add(TDRC(encoding=0, text='2001'))
t.add(TRCK(encoding=0, text='4/9'))
t.add(TCON(encoding=0, text='(8)'))
t.add(COMM(encoding=1, lang='eng', desc='note', text='Kommentar'))
t.add(TPE2(encoding=utf16, text='Band'))
t.add(APIC(encoding=1, mime='image/jpeg', type=4, desc='back', data=b'\xff\xd8\xff\xe0back'))
t.add(APIC(encoding=1, mime='image/jpeg', type=3, desc='front', data=open(cover, 'rb').read()))
t.save(target, v2_version=version)
)";

// The output's version 2 fields, one line, and whether its front cover is
// the picture file (argument 2).
constexpr const char* reader = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], load_v1=False)
text = lambda k: str(t[k].text[0]) if k in t else '-'
comm = [v.text[0] for k, v in t.items() if k.startswith('COMM')]
pics = t.getall('APIC')
print('|'.join([text('TIT2'), text('TPE1'), text('TALB'), text('TPE2'), text('TYER') if 'TYER' in t else text('TDRC'),
                text('TRCK'), text('TCON'), comm[0] if comm else '-']))
print('cover ' + ('-' if not pics else 'same' if pics[0].data == open(sys.argv[2], 'rb').read() else 'differs'))
)";

// A version 2.2 tag by hand, unsynchronised: each 0xFF of the tag is
// followed by an inserted zero byte.
std::string id3v22_unsynchronised(const std::string& cover) {
    auto frame = [](const std::string& id, const std::string& body) {
        std::string f = id;
        f += static_cast<char>((body.size() >> 16) & 0xFF);
        f += static_cast<char>((body.size() >> 8) & 0xFF);
        f += static_cast<char>(body.size() & 0xFF);
        return f + body;
    };
    std::string frames = frame("TT2", std::string("\0Old title", 10)) + frame("TP1", std::string("\0Old artist", 11)) +
                         frame("PIC", std::string("\0JPG\x03\0", 6) + cover);
    std::string unsynchronised;
    for (char c : frames) {
        unsynchronised += c;
        if (static_cast<uint8_t>(c) == 0xFF) unsynchronised += '\0';
    }
    unsynchronised += std::string(16, '\0');  // padding
    std::string tag = std::string("ID3\x02\0\x80", 6);
    const size_t n = unsynchronised.size();
    for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((n >> shift) & 0x7F);
    return tag + unsynchronised;
}

std::string id3v1(const std::string& title, int track, int genre) {
    std::string t = "TAG" + title;
    t.resize(125, '\0');
    t += '\0';
    t += static_cast<char>(track);
    t += static_cast<char>(genre);
    return t;
}

TEST(MpegInputTags, Version2OrVersion1TagsReachTheOutputTheCommandLineWinning) {
    TempDir dir;
    test::write_wav(dir / "in.wav", test::sine(44100, 2, 440, -12, 44100));
    ASSERT_EQ(run_korb({"-S", "in.wav", "plain.mp3"}, dir.path).status, 0);
    std::string cover = "\xFF\xD8\xFF\xE0";
    for (int i = 0; i < 3000; ++i) cover += static_cast<char>(i % 7 == 0 ? 0xFF : i & 0xFF);
    test::write_file(dir / "cover.jpg", cover);
    const std::vector<uint8_t> plain_bytes = test::read_file(dir / "plain.mp3");
    const std::string plain(plain_bytes.begin(), plain_bytes.end());
    test::write_file(dir / "other.png", std::string("\x89PNG\r\n\x1A\nother", 13));
    test::write_file(dir / "v22.mp3", id3v22_unsynchronised(cover) + plain);
    test::write_file(dir / "v1.mp3", plain + id3v1("Version one", 7, 17));
    // The size of the second frame (after the header and the 16 bytes of the
    // first) runs past the tag's end.
    std::string damaged = id3v22_unsynchronised(cover);
    damaged[10 + 16 + 4] = 0x7F;
    test::write_file(dir / "damaged.mp3", damaged + plain);
    for (const char* version : {"3", "4"})
        test::run_python(tagger, {dir / "plain.mp3", dir / (std::string("v2") + version + ".mp3"), dir / "cover.jpg",
                                  version});

    const std::string from_v2 = "Titel \u00fc \u6f22|K\u00fcnstler|Album \u00e9|Band|2001|4/9|Jazz|Kommentar\ncover same\n";
    struct Case {
        std::string input;
        std::vector<std::string> options;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"v23.mp3", {}, from_v2},
        {"v24.mp3", {}, from_v2},
        {"v24.mp3", {"--tt", "Cmd", "--tn", "2", "--tg", "Rock", "--ti", "other.png"},
         "Cmd|K\u00fcnstler|Album \u00e9|Band|2001|2|Rock|Kommentar\ncover differs\n"},
        {"v22.mp3", {}, "Old title|Old artist|-|-|-|-|-|-\ncover same\n"},
        {"v1.mp3", {"--add-id3v2"}, "Version one|-|-|-|-|7|Rock|-\ncover -\n"},
        {"damaged.mp3", {"--add-id3v2"}, "Old title|-|-|-|-|-|-|-\ncover -\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        test::RunResult r = run_korb(concat(concat({"-S", "--tag-by-input"}, c.options), {c.input, "out.mp3"}), dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::run_python(reader, {dir / "out.mp3", dir / "cover.jpg"}), c.expected);
    }
}

}  // namespace
}  // namespace korb
