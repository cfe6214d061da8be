// Texts from the command line, in the locale's encoding, as UTF-8.
#include "text_encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>


namespace korb {
namespace {

// Sets the locale environment of this process for one test.
class LocaleEnvironment {
public:
    LocaleEnvironment(const char* variable, const std::string& name) : variable_(variable) {
        // LC_ALL outranks LC_CTYPE, which outranks LANG, so one left set could hide the variable
        // under test. Clearing has to come before setting, as variable is itself one of the three.
        for (const char* v : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(v);
        setenv(variable, name.c_str(), 1);
    }
    // Earlier values are not brought back: after this the three variables are all unset.
    ~LocaleEnvironment() { unsetenv(variable_); }

private:
    // Kept as a pointer, so the name must outlive the object; the tests pass literals.
    const char* variable_;
};

// A correctly encoded U+FFFD, EF BF BD, is valid; validity therefore cannot be judged by finding
// the replacement character after decoding.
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
    // Byte 0 is left out; the other 255 must all come out as well-formed UTF-8.
    for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
    EXPECT_TRUE(is_valid_utf8(latin1_to_utf8(all)));
}

TEST(LocaleText, Utf8LocaleKeepsUtf8AndReadsOtherBytesAsLatin1) {
    LocaleEnvironment locale("LC_ALL", "C.UTF-8");
    EXPECT_EQ(locale_text_to_utf8("T\xC3\xAFtle"), "T\xC3\xAFtle");
    EXPECT_EQ(locale_text_to_utf8("\xE6\x9D\xB1\xE4\xBA\xAC"), "\xE6\x9D\xB1\xE4\xBA\xAC");
    // EF announces three bytes but a letter follows, so the text is not UTF-8 and is read as
    // Latin-1 instead.
    EXPECT_EQ(locale_text_to_utf8("T\xEFtle"), "T\xC3\xAFtle");
}

TEST(LocaleText, LocaleWithoutCharacterSetTakesUtf8WhenItIsUtf8) {
    for (const char* name : {"C", "POSIX", "de_DE"}) {
        SCOPED_TRACE(name);
        // LANG takes effect here since the constructor cleared the two that outrank it.
        LocaleEnvironment locale("LANG", name);
        EXPECT_EQ(locale_text_to_utf8("plain"), "plain");
        EXPECT_EQ(locale_text_to_utf8("T\xC3\xAFtle"), "T\xC3\xAFtle");
        EXPECT_EQ(locale_text_to_utf8("T\xEFtle"), "T\xC3\xAFtle");
    }
}

TEST(LocaleText, EightBitLocaleConvertsEveryByte) {
    struct Case {
        const char* variable;
        const char* name;
        std::string text, utf8;
    };
    // An 8-bit set is applied even to bytes that happen to be valid UTF-8. A4 tells ISO-8859-15
    // from Latin-1, where it is the currency sign, not the euro.
    for (const Case& c : {
             Case{"LC_ALL", "en_US.ISO-8859-1", "T\xEFtle", "T\xC3\xAFtle"},
             // In Latin-1 these two bytes are the two characters "Ã¯".
             Case{"LC_ALL", "en_US.ISO-8859-1", "T\xC3\xAFtle", "T\xC3\x83\xC2\xAFtle"},
             Case{"LC_CTYPE", "de_DE.ISO-8859-15@euro", "\xA4", "\xE2\x82\xAC"},  // the euro sign
             Case{"LANG", "ru_RU.KOI8-R", "\xD4\xC5", "\xD1\x82\xD0\xB5"},
             // A character set nobody knows: UTF-8 if it is, else Latin-1.
             Case{"LC_ALL", "xx_XX.NO-SUCH-SET", "T\xEFtle", "T\xC3\xAFtle"},
         }) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.name);
        LocaleEnvironment locale(c.variable, c.name);
        EXPECT_EQ(locale_text_to_utf8(c.text), c.utf8);
    }
}

}  // namespace
}  // namespace korb
