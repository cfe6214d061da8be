// Texts from the command line, in the locale's encoding, as UTF-8.
#include "text_encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "temp_dir.h"
#include "test_locale.h"

namespace korb {
namespace {

// Sets the locale environment of this process for one test.
class LocaleEnvironment {
public:
    LocaleEnvironment(const std::string& name, const std::string& path = "") {
        setenv("LC_ALL", name.c_str(), 1);
        if (!path.empty()) setenv("LOCPATH", path.c_str(), 1);
    }
    ~LocaleEnvironment() {
        unsetenv("LC_ALL");
        unsetenv("LOCPATH");
    }
};

TEST(Utf8Validity, RefusesEveryMalformedForm) {
    for (const char* good : {"", "plain", "T\xC3\xAFtle", "\xE6\x9D\xB1\xE4\xBA\xAC", "\xF0\x9F\x98\x80",
                             "\xEF\xBF\xBD"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(is_valid_utf8(good));
    }
    for (const char* bad : {"T\xEFtle", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE6\x9D",
                            "\xFE", "\xFF"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_valid_utf8(bad));
    }
}

TEST(Latin1Text, EveryByteBecomesItsCharacter) {
    EXPECT_EQ(latin1_to_utf8("T\xEFtle"), "T\xC3\xAFtle");
    EXPECT_EQ(latin1_to_utf8("\x80\xFF"), "\xC2\x80\xC3\xBF");
    EXPECT_EQ(latin1_to_utf8("plain"), "plain");
    std::string all;
    for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
    EXPECT_TRUE(is_valid_utf8(latin1_to_utf8(all)));
}

TEST(LocaleText, Utf8LocaleKeepsUtf8AndReadsOtherBytesAsLatin1) {
    LocaleEnvironment locale("C.UTF-8");
    EXPECT_EQ(locale_text_to_utf8("T\xC3\xAFtle"), "T\xC3\xAFtle");
    EXPECT_EQ(locale_text_to_utf8("\xE6\x9D\xB1\xE4\xBA\xAC"), "\xE6\x9D\xB1\xE4\xBA\xAC");
    EXPECT_EQ(locale_text_to_utf8("T\xEFtle"), "T\xC3\xAFtle");
}

TEST(LocaleText, CLocaleTakesUtf8WhenItIsUtf8) {
    LocaleEnvironment locale("C");
    EXPECT_EQ(locale_text_to_utf8("plain"), "plain");
    EXPECT_EQ(locale_text_to_utf8("T\xC3\xAFtle"), "T\xC3\xAFtle");
    EXPECT_EQ(locale_text_to_utf8("T\xEFtle"), "T\xC3\xAFtle");
}

TEST(LocaleText, Latin1LocaleConvertsEveryByte) {
    test::TempDir dir;
    LocaleEnvironment locale(test::build_latin1_locale(dir.path), dir.path);
    EXPECT_EQ(locale_text_to_utf8("T\xEFtle"), "T\xC3\xAFtle");
    // In Latin-1 these two bytes are the two characters "Ã¯".
    EXPECT_EQ(locale_text_to_utf8("T\xC3\xAFtle"), "T\xC3\x83\xC2\xAFtle");
}

}  // namespace
}  // namespace korb
