/*
 * Fills the encoder's ID3 fields for one track from two sheet entries, the disc's at index 0 and
 * the track's at k.
 */
#include "cuesheet_tags.h"

#include <algorithm>
#include <string>

#include "korb.h"

namespace korb {

namespace {

// Points into the sheet's own string, so use it before that entry changes.
const char* text_of(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

void cuesheet_tag_track(EncoderFlags& flags, const Cuesheet& sheet, int k) {
    const CueTrack& track = sheet.entries[k];
    const CueTrack& disc = sheet.entries[0];
    id3_set_title(flags, text_of(track.title));
    id3_set_artist(flags, text_of(track.performer));
    id3_set_album(flags, text_of(disc.title));
    id3_set_album_artist(flags, text_of(disc.performer));
    id3_set_track(flags, std::to_string(k).c_str());
    // 300 tracks give a total of 255.
    id3_set_track_total(flags, std::min(sheet.track_count(), 255));
    // Disc first: the track's value, set second, replaces it, and an absent one leaves it.
    for (const CueTrack* entry : {&disc, &track}) {
        id3_set_year(flags, text_of(entry->date));
        id3_set_genre(flags, text_of(entry->genre));
    }
}

}  // namespace korb
