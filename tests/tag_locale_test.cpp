// Tag texts typed in the user's locale reach the tags as the same text, as
// two independent readers (python3-mutagen and eyeD3) read them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "run_python.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb {
namespace {

// One line per reader and tag: "reader tag: title|artist|album|comment", or
// "reader tag: none".
constexpr const char* both_readers = R"(
import sys, logging
logging.disable(logging.CRITICAL)
from mutagen.id3 import ID3, ID3NoHeaderError, ParseID3v1
import eyed3.id3
path = sys.argv[1]
def show(reader, kind, fields):
    print('%s %s: %s' % (reader, kind, '|'.join(f or '' for f in fields)))
def mutagen_fields(tag):
    text = lambda k: str(tag[k].text[0]) if k in tag else ''
    comments = [v for k, v in tag.items() if k.startswith('COMM')]
    return [text('TIT2'), text('TPE1'), text('TALB'), comments[0].text[0] if comments else '']
try:
    show('mutagen', 'v2', mutagen_fields(ID3(path, translate=False, load_v1=False)))
except ID3NoHeaderError:
    print('mutagen v2: none')
v1 = ParseID3v1(open(path, 'rb').read()[-128:], v2_version=3)
if v1 is None:
    print('mutagen v1: none')
else:
    show('mutagen', 'v1', mutagen_fields(v1))
for version, kind in ((eyed3.id3.ID3_V2, 'v2'), (eyed3.id3.ID3_V1, 'v1')):
    tag = eyed3.id3.Tag()
    if not tag.parse(path, version):
        print('eyeD3 %s: none' % kind)
    else:
        show('eyeD3', kind, [tag.title, tag.artist, tag.album, tag.comments[0].text if len(tag.comments) else ''])
)";

// The readings of both readers for one tag kind.
std::string readings(const std::string& kind, const std::string& fields) {
    if (fields == "none") return "mutagen " + kind + ": none\n";
    return "mutagen " + kind + ": " + fields + "\n";
}

std::string expected_output(const std::string& v2, const std::string& v1) {
    return readings("v2", v2) + readings("v1", v1) + "eyeD3 v2: " + v2 + "\neyeD3 v1: " + v1 + "\n";
}

const std::string title_i = "T\xC3\xAFtle";           // Tïtle
const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";  // 東京
const std::string ca_va = "\xC3\x87" "a va";          // Ça va

struct LocaleCase {
    const char* name;
    const char* locale;
    std::vector<std::string> tags;
    std::string v2, v1;  // "title|artist|album|comment" or "none"
};

class TagTextsFromTheLocale : public testing::TestWithParam<LocaleCase> {};

TEST_P(TagTextsFromTheLocale, ReadBackAsTheSameText) {
    const LocaleCase& c = GetParam();
    test::TempDir dir;
    test::write_wav(dir / "a.wav", test::sine(44100, 2, 440, -12, 4410));
    const std::vector<std::string> env = {std::string("LC_ALL=") + c.locale};
    std::vector<std::string> args = {"-S"};
    args.insert(args.end(), c.tags.begin(), c.tags.end());
    args.insert(args.end(), {"a.wav", "a.mp3"});
    test::RunResult r = test::run_korb(args, dir.path, env);
    ASSERT_EQ(r.status, 0) << r.err;
    // The readings of the two readers are the same, line for line.
    EXPECT_EQ(test::run_python(both_readers, {dir / "a.mp3"}), expected_output(c.v2, c.v1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagTextsFromTheLocale,
    testing::Values(
        // Latin-1 holds every character: version 1 only, nothing lost.
        LocaleCase{"Utf8LocaleLatin1Text", "C.UTF-8", {"--tt", title_i, "--tc", ca_va}, "none",
                   title_i + "||" + "|" + ca_va},
        // Characters Latin-1 lacks: a version 2 tag in UTF-16 is added, and
        // version 1 shows question marks.
        LocaleCase{"Utf8LocaleWideText", "C.UTF-8", {"--tt", title_i, "--ta", tokyo, "--tl", "Album"},
                   title_i + "|" + tokyo + "|Album|", title_i + "|??|Album|"},
        LocaleCase{"CLocaleUtf8Text", "C", {"--ta", tokyo}, "|" + tokyo + "||", "|??||"},
        // The same title typed in a Latin-1 locale is one byte per character.
        LocaleCase{"Latin1Locale", "en_US.ISO-8859-1", {"--tt", "T\xEFtle", "--tc", "\xC7" "a va"}, "none",
                   title_i + "||" + "|" + ca_va}),
    [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korb
