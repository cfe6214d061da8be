/*
 * Copies the sheet's texts for one track into the encoder's ID3 fields, with entry 0 of the sheet
 * standing for the disc.
 */
#include "cuesheet_tags.h"

#include <string>

#include "korb.h"

namespace korb {

namespace {

const char* text_of(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

void cuesheet_tag_track(EncoderFlags& flags, const Cuesheet& sheet, int k) {
    const CueTrack& track = sheet.entries[k];
    const CueTrack& disc = sheet.entries[0];
    id3_set_title(flags, text_of(track.title));
    id3_set_artist(flags, text_of(track.performer));
    id3_set_album(flags, text_of(disc.title));
    id3_set_track(flags, std::to_string(k).c_str());
    // The disc goes first so that the track's own date and genre, where present, replace it.
    for (const CueTrack* entry : {&disc, &track}) {
        id3_set_year(flags, text_of(entry->date));
        id3_set_genre(flags, text_of(entry->genre));
    }
}

}  // namespace korb
