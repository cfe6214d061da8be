// Texts from outside the program (the command line, files) turned into the
// UTF-8 that the tag setters take.
#pragma once
#include <string>

namespace korb {

// Command-line text in the character set of the user's locale (the one the
// locale name in LC_ALL, LC_CTYPE or LANG ends in, as in "de_DE.ISO-8859-1"),
// as UTF-8. Text in a UTF-8 locale, in a locale whose name gives no character
// set ("C"), or that its character set cannot read, is taken as UTF-8 when it
// is well-formed UTF-8, else as Latin-1, so no byte is lost.
std::string locale_text_to_utf8(const std::string& text);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool is_valid_utf8(const std::string& text);

// Every byte is the Latin-1 character of its value.
std::string latin1_to_utf8(const std::string& text);

}  // namespace korb
