#include "tags/tag_text.h"

namespace korb {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

char32_t or_replacement(char32_t c) { return c == NOT_UTF8 ? REPLACEMENT_CHARACTER : c; }

// Bytes of the character in UTF-16 (a malformed byte stands for U+FFFD).
size_t utf16_bytes(char32_t c) { return c > 0xFFFF && c != NOT_UTF8 ? 4 : 2; }

constexpr size_t BOM_BYTES = 2;

}  // namespace

// The caller must keep pos below text.size(), as the lead byte is read unchecked.
char32_t next_code_point(std::string_view text, size_t& pos) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    size_t length;
    char32_t value;
    char32_t smallest;  // anything below is an overlong form
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        ++pos;
        return NOT_UTF8;
    }
    if (text.size() - pos < length) {
        ++pos;
        return NOT_UTF8;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[pos + i]);
        if (!is_continuation(byte)) {
            // Only the lead byte is skipped, so the byte that broke the sequence is read afresh:
            // C3 41 gives NOT_UTF8, then 'A'.
            ++pos;
            return NOT_UTF8;
        }
        // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
        value = value << 6 | (byte & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return NOT_UTF8;
    }
    pos += length;
    return value;
}

bool is_well_formed_utf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();)
        if (next_code_point(text, pos) == NOT_UTF8) return false;
    return true;
}

size_t character_count(std::string_view utf8) {
    size_t count = 0;
    for (size_t pos = 0; pos < utf8.size(); ++count) next_code_point(utf8, pos);
    return count;
}

bool fits_latin1(std::string_view utf8) {
    // NOT_UTF8 lies above 0xFF, so malformed text does not fit either.
    for (size_t pos = 0; pos < utf8.size();)
        if (next_code_point(utf8, pos) > 0xFF) return false;
    return true;
}

std::string utf8_to_latin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        char32_t c = next_code_point(utf8, pos);
        out += c <= 0xFF ? static_cast<char>(c) : '?';
    }
    return out;
}

std::string utf8_to_utf16_with_bom(std::string_view utf8) {
    std::string out = "\xFF\xFE";
    auto unit = [&out](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (size_t pos = 0; pos < utf8.size();) {
        // Replaced before the test below, since NOT_UTF8 is above 0xFFFF and would come out as a
        // surrogate pair.
        char32_t c = or_replacement(next_code_point(utf8, pos));
        if (c > 0xFFFF) {
            // U+1F600 leaves 0xF600, whose upper and lower ten bits give D83D and DE00.
            c -= 0x10000;
            unit(0xD800 | (c >> 10));
            unit(0xDC00 | (c & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

std::string_view cut_tag_text(std::string_view utf8, size_t limit) {
    size_t end = 0;
    // end follows pos only while it is within the limit, so a character that crosses it is dropped
    // whole.
    for (size_t pos = 0; pos < utf8.size() && pos <= limit;) {
        next_code_point(utf8, pos);
        if (pos <= limit) end = pos;
    }
    std::string_view kept = utf8.substr(0, end);
    // Latin-1 never takes more bytes than UTF-8; UTF-16 may take up to twice as many.
    if (fits_latin1(kept)) return kept;
    // The byte-order mark counts towards the limit: at 2048 bytes, 1023 two-byte characters fit,
    // even if their UTF-8 is much shorter.
    size_t stored = BOM_BYTES;
    for (size_t pos = 0; pos < kept.size();) {
        size_t start = pos;
        stored += utf16_bytes(next_code_point(kept, pos));
        if (stored > limit) return kept.substr(0, start);
    }
    return kept;
}

}  // namespace korb
