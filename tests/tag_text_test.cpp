// UTF-8 tag texts: reading characters, and the Latin-1 and UTF-16 forms the
// ID3 tags store.
#include "tags/tag_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korb {
namespace {

struct CodePointCase {
    const char* name;
    std::string bytes;
    std::vector<char32_t> code_points;  // as the walk reads them
};

class CodePoints : public testing::TestWithParam<CodePointCase> {};

TEST_P(CodePoints, ReadOneCharacterOrOneMalformedByteAtATime) {
    const CodePointCase& c = GetParam();
    std::vector<char32_t> read;
    // next_code_point moves pos past what it read; the loop relies on it advancing at least one
    // byte each time to end.
    for (size_t pos = 0; pos < c.bytes.size();) read.push_back(next_code_point(c.bytes, pos));
    EXPECT_EQ(read, c.code_points);
}

// One X stands for one malformed byte, so the number of them shows how far each failed read
// advanced.
constexpr char32_t X = NOT_UTF8;

// A sequence that fails gives up its first byte only, and its continuation bytes then fail one by
// one: F4 90 80 80 would be U+110000, just above the limit, and reads as four X.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePoints,
    testing::Values(CodePointCase{"Ascii", "Ab", {'A', 'b'}},
                    CodePointCase{"TwoBytes", "T\xC3\xAF", {'T', 0xEF}},
                    CodePointCase{"ThreeBytes", "\xE6\x9D\xB1", {0x6771}},
                    CodePointCase{"FourBytes", "\xF0\x9F\x98\x80", {0x1F600}},
                    CodePointCase{"Highest", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
                    CodePointCase{"AboveTheHighest", "\xF4\x90\x80\x80", {X, X, X, X}},
                    CodePointCase{"Overlong", "\xC0\xAF", {X, X}},
                    CodePointCase{"OverlongThreeBytes", "\xE0\x80\xAF", {X, X, X}},
                    CodePointCase{"Surrogate", "\xED\xA0\x80", {X, X, X}},
                    CodePointCase{"StrayContinuation", "\x80" "a", {X, 'a'}},
                    CodePointCase{"CutAtTheEnd", "a\xE6\x9D", {'a', X, X}},
                    CodePointCase{"InterruptedByAscii", "\xE6" "a", {X, 'a'}},
                    CodePointCase{"Latin1Byte", "T\xEFtle", {'T', X, 't', 'l', 'e'}},
                    CodePointCase{"ByteFF", "\xFF", {X}}),
    [](const testing::TestParamInfo<CodePointCase>& info) { return std::string(info.param.name); });

// Each character beyond U+00FF becomes a single question mark however many bytes it took, as does
// each malformed byte.
TEST(TagText, Latin1FormReplacesWhatLatin1Lacks) {
    EXPECT_EQ(utf8_to_latin1("T\xC3\xAFtle"), "T\xEFtle");
    EXPECT_EQ(utf8_to_latin1("\xE6\x9D\xB1\xE4\xBA\xAC"), "??");
    EXPECT_EQ(utf8_to_latin1("a\xFF" "b"), "a?b");
    EXPECT_TRUE(fits_latin1("\xC3\xBF plain"));
    EXPECT_FALSE(fits_latin1("\xC4\x80"));  // U+0100
    EXPECT_FALSE(fits_latin1("\xFF"));      // a malformed byte stands for U+FFFD
    // Eleven bytes, seven characters: five letters, a space and one four-byte character.
    EXPECT_EQ(character_count("T\xC3\xAFtle \xF0\x9F\x98\x80"), 7u);
}

// The text is little-endian after the mark FF FE; the lengths are given because some of the
// strings hold zero bytes.
TEST(TagText, Utf16FormHasAByteOrderMarkAndSurrogatePairs) {
    EXPECT_EQ(utf8_to_utf16_with_bom(""), std::string("\xFF\xFE", 2));
    EXPECT_EQ(utf8_to_utf16_with_bom("A\xE6\x9D\xB1"), std::string("\xFF\xFE" "A\0\x71\x67", 6));
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits give D83D, the lower ten DE00, each
    // stored low byte first.
    EXPECT_EQ(utf8_to_utf16_with_bom("\xF0\x9F\x98\x80"), std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6));
    EXPECT_EQ(utf8_to_utf16_with_bom("\x80"), std::string("\xFF\xFE\xFD\xFF", 4));
}

TEST(TagText, CutKeepsWholeCharactersWithinTheLimitOfEveryForm) {
    struct Case {
        std::string text;
        size_t limit;
        std::string kept;
    };
    const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";  // 6 bytes of UTF-8, 2 + 4 of UTF-16
    // Limit 8 keeps more than limit 9. At 8 the last character falls to the UTF-8 limit and six
    // Latin-1 bytes remain; at 9 it passes that check, the text needs UTF-16, and 2 + 3 * 2 = 8
    // bytes fit where a fourth letter would make 10.
    for (const Case& c : {
             Case{"abcdef", 4, "abcd"},
             Case{"ab\xC3\xAF", 3, "ab"},  // the two bytes of the last character would cross
             Case{"ab\xC3\xAF", 4, "ab\xC3\xAF"},
             Case{tokyo, 6, tokyo},
             Case{tokyo, 5, "\xE6\x9D\xB1"},
             Case{tokyo, 3, ""},  // one character takes 2 + 2 bytes of UTF-16
             Case{tokyo, 4, "\xE6\x9D\xB1"},
             // Mostly ASCII: UTF-16 takes about twice the bytes of UTF-8.
             Case{"abcdef\xE6\x9D\xB1", 9, "abc"},
             Case{"abcdef\xE6\x9D\xB1", 18, "abcdef\xE6\x9D\xB1"},
             // The character that forced UTF-16 is cut off: Latin-1 again.
             Case{"abcdef\xE6\x9D\xB1", 8, "abcdef"},
         }) {
        SCOPED_TRACE(c.text + " to " + std::to_string(c.limit));
        EXPECT_EQ(std::string(cut_tag_text(c.text, c.limit)), c.kept);
    }
}

}  // namespace
}  // namespace korb
