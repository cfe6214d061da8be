// ReplayGain in the driver: each finished file gets its track gain, and the
// files of an album (a nogap list, the tracks of a cuesheet) get the album
// gain once the last of them is measured.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "korb.h"

namespace korb {

// A finished file and the loudness measured for it.
struct MeasuredFile {
    std::string path;
    TrackLoudness loudness;
    bool finished = false;  // encoded, measured and its track gain written
};

// After the header frame of a finished file (still open): takes the
// encoder's measurement into `file` and writes the track gain into out (and
// says so unless silent_level is above 0). 0, or 1 after a message when it
// cannot be written.
int write_track_gain(EncoderFlags& flags, FILE* out, MeasuredFile& file, int silent_level);

// After the last file of an album: the album gain over every file, written
// into each. Only when every file was finished and the run was not stopped;
// else a note says why not.
// The album's values are shown while silent_level is below 10.
// 0, or 1 after a message for each file it could not be written into.
int write_album_gain(const std::vector<MeasuredFile>& files, int silent_level);

}  // namespace korb
