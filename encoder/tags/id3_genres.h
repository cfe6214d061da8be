// The ID3 version 1 genre list with its common extensions.
#pragma once

namespace korb {

// Name of genre index 0..147, null for any other index.
const char* id3_genre_name(int index);
// Index of the genre whose name equals text, ignoring case; -1 when none does.
int id3_genre_index(const char* text);

}  // namespace korb
