#include "text_encoding.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>

#include "tags/tag_text.h"

namespace korb {

namespace {

bool is_ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The character set of the locale the environment names. The process's own
// locale stays "C", so number parsing and case folding of option names are
// the same everywhere.
std::string environment_codeset() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
    std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return codeset;
}

bool is_utf8_name(const std::string& codeset) { return codeset == "UTF-8" || codeset == "utf8"; }

// The C locale's character set: it says nothing about the bytes above 127.
bool is_ascii_name(const std::string& codeset) {
    return codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII";
}

std::string utf8_or_latin1(const std::string& text) {
    return is_valid_utf8(text) ? text : latin1_to_utf8(text);
}

// False when the text is not in that character set.
bool convert_to_utf8(const std::string& codeset, const std::string& text, std::string& out) {
    iconv_t converter = iconv_open("UTF-8", codeset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string input = text;
    char* in = input.data();
    size_t in_left = input.size();
    out.assign(4 * text.size() + 4, '\0');  // no character set needs more per byte
    char* to = out.data();
    size_t out_left = out.size();
    bool complete = iconv(converter, &in, &in_left, &to, &out_left) != static_cast<size_t>(-1) &&
                    iconv(converter, nullptr, nullptr, &to, &out_left) != static_cast<size_t>(-1);
    iconv_close(converter);
    out.resize(out.size() - out_left);
    return complete && in_left == 0;
}

}  // namespace

std::string locale_text_to_utf8(const std::string& text) {
    if (is_ascii(text)) return text;
    const std::string codeset = environment_codeset();
    if (is_utf8_name(codeset) || is_ascii_name(codeset)) return utf8_or_latin1(text);
    std::string out;
    if (convert_to_utf8(codeset, text, out)) return out;
    return utf8_or_latin1(text);
}

bool is_valid_utf8(const std::string& text) {
    for (size_t pos = 0; pos < text.size();)
        if (next_code_point(text, pos) == NOT_UTF8) return false;
    return true;
}

std::string latin1_to_utf8(const std::string& text) {
    std::string out;
    out.reserve(2 * text.size());
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

}  // namespace korb
