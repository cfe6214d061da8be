// The tags of FLAC and Ogg Vorbis files: "NAME=value" entries in UTF-8, names
// in any case. The fields that have an ID3 counterpart are kept.
#pragma once
#include <string>
#include <string_view>

#include "input_picture.h"

namespace korb {

struct EncoderFlags;

struct VorbisComments {
    std::string title, artist, album, date, track_number, genre, comment, description;
    InputPicture picture;  // METADATA_BLOCK_PICTURE, or a FLAC PICTURE block
};

// Takes one entry; the first entry of a name wins (for pictures, the first
// front cover), entries of other names are ignored.
void take_vorbis_comment(VorbisComments& comments, std::string_view entry);

// Sets the ID3 fields that the comments fill; COMMENT before DESCRIPTION. A
// genre that ID3 does not know is left out.
void apply_vorbis_comments(EncoderFlags& flags, const VorbisComments& comments);

}  // namespace korb
