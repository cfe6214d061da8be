// ID3 fields of a track from the cuesheet (--tag).
#pragma once

#include "cuesheet.h"

namespace korb {

struct EncoderFlags;

// Title and artist from track k's TITLE and PERFORMER, the album and the album
// artist from the disc's TITLE and PERFORMER, the track number k of the
// sheet's number of tracks ("k/N"), and the year and genre from the REM DATE
// and REM GENRE lines (the track's own over the disc's). A field that the
// sheet lacks keeps the value it had, as the setters ignore empty texts; a
// genre that is no known name or number is left out.
void cuesheet_tag_track(EncoderFlags& flags, const Cuesheet& sheet, int k);

}  // namespace korb
