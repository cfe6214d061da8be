// Tag texts are held in UTF-8; the ID3 tags store them in Latin-1, or in
// UTF-16 where Latin-1 cannot hold them.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace korb {

// Returned by next_code_point for a byte that starts no well-formed sequence
// (a stray continuation byte, a cut or overlong sequence, a surrogate, a value
// above U+10FFFF).
constexpr char32_t NOT_UTF8 = 0x110000;
// What a malformed byte stands for in the tags.
constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The code point that starts at pos, and pos moved past it; NOT_UTF8 moves pos
// by one byte, so a walk over any bytes always ends.
char32_t next_code_point(std::string_view text, size_t& pos);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool is_well_formed_utf8(std::string_view text);
// Characters of the text (each malformed byte counts as one).
size_t character_count(std::string_view utf8);
// True when every character is in Latin-1 (U+0000..U+00FF).
bool fits_latin1(std::string_view utf8);
// Latin-1 bytes; a character Latin-1 lacks, or a malformed byte, becomes '?'.
std::string utf8_to_latin1(std::string_view utf8);
// UTF-16 little-endian after the byte-order mark FF FE; characters above
// U+FFFF become surrogate pairs, malformed bytes U+FFFD.
std::string utf8_to_utf16_with_bom(std::string_view utf8);

// The longest prefix, cut between characters, that takes at most limit bytes
// in UTF-8 and in the form a version 2 tag stores it in.
std::string_view cut_tag_text(std::string_view utf8, size_t limit);

}  // namespace korb
