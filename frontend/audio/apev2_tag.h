// The APEv2 tag that Monkey's Audio files (and others) carry at their end:
// text items in UTF-8 under case-insensitive keys, and binary items.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korb {

struct ApeTagFields {
    std::string title, artist, album, year, track, genre, comment;
    // The picture of the binary item "Cover Art (Front)" (a file name, a zero
    // byte, the picture), when it is at most 16 MiB; empty when none.
    std::vector<uint8_t> front_cover;
};

// True when the file ends in an APEv2 tag (before an ID3 version 1 tag, if
// there is one); fields holds its text items with those keys, the first of
// a list of values each.
bool read_apev2_tag(const std::string& path, ApeTagFields& fields);

}  // namespace korb
