// The ID3 tags of an MPEG input, read for --tag-by-input: the version 2 tag
// at the start (versions 2.2, 2.3 and 2.4), else the version 1 tag at the end.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "input_picture.h"

namespace korb {

struct Id3Fields {
    // UTF-8; empty where the tag has none.
    std::string title, artist, album, year, track, genre, comment, album_artist;
    InputPicture picture;
};

// Reads a whole version 2 tag (its ten-byte header first). False when the
// bytes hold no tag of a version read here; every size in it is checked
// against the bytes there are, and a frame that does not fit ends the walk.
bool parse_id3v2(const uint8_t* bytes, size_t size, Id3Fields& fields);

// A version 1 (or 1.1) tag; false when the bytes do not start with "TAG".
bool parse_id3v1(const std::array<uint8_t, 128>& tag, Id3Fields& fields);

// The version 2 tag at the start of the file, else its version 1 tag. False
// when it has neither or cannot be read.
bool read_id3_file(const std::string& path, Id3Fields& fields);

}  // namespace korb
