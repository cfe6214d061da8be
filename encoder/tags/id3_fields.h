// Setting the ID3 fields and switches on the tags' settings; korb.h's calls
// of the same names hand them the encoder's record (settings/tag_calls.cpp).
// The values each field takes are those of korb.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tags/id3_settings.h"

namespace korb {

void id3_add_v2(Id3Settings& id3);
void id3_v1_only(Id3Settings& id3);
void id3_v2_only(Id3Settings& id3);
void id3_space_v1(Id3Settings& id3);
void id3_pad_v2(Id3Settings& id3);
int id3_set_title(Id3Settings& id3, const char* text);
int id3_set_artist(Id3Settings& id3, const char* text);
int id3_set_album(Id3Settings& id3, const char* text);
int id3_set_comment(Id3Settings& id3, const char* text);
int id3_set_album_artist(Id3Settings& id3, const char* text);
int id3_set_year(Id3Settings& id3, const char* text);
int id3_set_track(Id3Settings& id3, const char* text);
int id3_set_track_total(Id3Settings& id3, int total);
int id3_set_genre(Id3Settings& id3, const char* text);
int id3_set_picture(Id3Settings& id3, const uint8_t* bytes, size_t size);

}  // namespace korb
