// Writing the track gain into each finished file and the album gain into the
// files of an album, with the lines that report them.
#include "replay_gain_run.h"

#include <cstdio>

#include "platform.h"
#include "stop_signal.h"

namespace korb {

namespace {

std::string gain_text(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dB", db);
    return text;
}

}  // namespace

int write_track_gain(EncoderFlags& flags, FILE* out, MeasuredFile& file, int silent_level) {
    if (take_track_loudness(flags, file.loudness) != 0) {
        std::fputs("Error: the loudness could not be measured\n", stderr);
        return 1;
    }
    // Standard output is not read back, even when it is a file, and a pipe
    // cannot be rewound: the tags keep the room left for the values.
    if (out == stdout || !stream_is_regular_file(out)) {
        std::fputs("Note: no ReplayGain values on standard output, which cannot be rewound\n", stderr);
        return 0;
    }
    const ReplayGain gain = track_replay_gain(file.loudness);
    if (write_replay_gain_to_file(out, gain) != 0) {
        std::fprintf(stderr, "Error writing the ReplayGain values into %s\n", file.path.c_str());
        return 1;
    }
    file.finished = true;
    if (silent_level <= 0) {
        if (gain.track_known)
            std::fprintf(stderr, "ReplayGain: track %s, peak %.6f\n", gain_text(gain.track_gain_db).c_str(),
                         gain.track_peak);
        else
            std::fputs("ReplayGain: too short or too quiet for a track gain\n", stderr);
    }
    return 0;
}

int write_album_gain(const std::vector<MeasuredFile>& files, int silent_level) {
    // A stopped run cuts its last file short: the album is not whole.
    if (stop_requested()) {
        std::fputs("Note: no album gain, since the run was stopped\n", stderr);
        return 0;
    }
    std::vector<TrackLoudness> tracks;
    for (const MeasuredFile& file : files) {
        if (!file.finished) {
            std::fputs("Note: no album gain, since not every file of the album was finished\n", stderr);
            return 0;
        }
        tracks.push_back(file.loudness);
    }
    const ReplayGain album = album_replay_gain(tracks);
    if (!album.album_known) return 0;
    int status = 0;
    for (const MeasuredFile& file : files) {
        bool written = false;
        if (FILE* out = std::fopen(file.path.c_str(), "r+b")) {
            written = write_replay_gain_to_file(out, album) == 0;
            written = std::fclose(out) == 0 && written;
        }
        if (!written) {
            std::fprintf(stderr, "Error writing the album gain into %s\n", file.path.c_str());
            status = 1;
        }
    }
    if (silent_level < 10)
        std::fprintf(stderr, "ReplayGain: album %s, peak %.6f, over %zu files\n",
                     gain_text(album.album_gain_db).c_str(), album.album_peak, files.size());
    return status;
}

}  // namespace korb
