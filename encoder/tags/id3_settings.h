// The ID3 tag fields and switches the client sets; the tags themselves are
// written by id3.cpp when the bitstream starts and when it is flushed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korb {

// Bits of Id3Settings::flags.
constexpr int ID3_WANTED = 1 << 0;    // some field was set, a tag is wanted
constexpr int ID3_ADD_V2 = 1 << 1;    // add a version 2 tag
constexpr int ID3_V1_ONLY = 1 << 2;   // version 1 tag only
constexpr int ID3_V2_ONLY = 1 << 3;   // version 2 tag only
constexpr int ID3_SPACE_V1 = 1 << 4;  // pad version 1 fields with spaces instead of zero bytes
constexpr int ID3_PAD_V2 = 1 << 5;    // add 128 zero bytes of padding to the version 2 tag
constexpr int ID3_GAIN_ROOM = 1 << 6;  // room for the ReplayGain frames; a version 2 tag holds it

constexpr int ID3_NO_GENRE = 255;
constexpr int ID3_GENRE_COUNT = 148;

// Longest text kept per field, in bytes of UTF-8 and of the form the version 2
// tag stores it in. It keeps the largest version 2 tag, together with the VBR
// header frame and the first audio frame, inside the bit buffer.
constexpr int ID3_TEXT_LIMIT = 2048;

// Largest picture a version 2 tag takes, in bytes.
constexpr size_t ID3_PICTURE_LIMIT = size_t{16} << 20;

struct Id3Settings {
    int flags = 0;
    // UTF-8 copies of the client's texts; empty when not set.
    std::string title;
    std::string artist;
    std::string album;
    std::string comment;
    std::string album_artist;  // in the version 2 tag only
    int year = 0;   // 0 none, else 1..9999
    int track = 0;  // 0 none, else 1..255
    int track_total = 0;  // 0 none, else track..255; version 2 only
    int genre = ID3_NO_GENRE;
    // The front cover, JPEG or PNG; empty when none. In the version 2 tag only.
    std::vector<uint8_t> picture;
};

}  // namespace korb
