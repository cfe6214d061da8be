#include "text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "tags/tag_text.h"

namespace korb {

namespace {

bool is_ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The character set the environment names for text (LC_ALL, LC_CTYPE, LANG,
// the first that is set, as "language_territory.charset@modifier"); empty
// when the name gives none, as "C" and "POSIX" do. The process's own locale
// stays "C", so number parsing and case folding of option names are the same
// everywhere.
std::string environment_charset() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string name = value;
        size_t dot = name.find('.');
        if (dot == std::string::npos) return "";
        return name.substr(dot + 1, name.find('@', dot) - dot - 1);
    }
    return "";
}

bool is_utf8_name(std::string charset) {
    std::transform(charset.begin(), charset.end(), charset.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return charset == "utf-8" || charset == "utf8";
}

std::string utf8_or_latin1(const std::string& text) {
    return is_valid_utf8(text) ? text : latin1_to_utf8(text);
}

// False when the text is not in that character set, or the set is unknown.
bool convert_to_utf8(const std::string& charset, const std::string& text, std::string& out) {
    iconv_t converter = iconv_open("UTF-8", charset.c_str());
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
    const std::string charset = environment_charset();
    std::string out;
    if (!charset.empty() && !is_utf8_name(charset) && convert_to_utf8(charset, text, out)) return out;
    return utf8_or_latin1(text);
}

bool is_valid_utf8(const std::string& text) { return is_well_formed_utf8(text); }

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
