// Encoding the tracks of a cuesheet run one after another, or several at a
// time on threads of their own.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "replay_gain_run.h"

namespace korb {

struct TrackResult {
    int status = 0;         // 0, or the status the run ends with when this is its first failure
    bool ends_run = false;  // no later track is started
    std::string label;      // "file [start, end)" once the track was placed
    std::string out_name;
    MeasuredFile measured;  // with --replaygain, for the album gain
};

using EncodeTrack = std::function<TrackResult(int k)>;

// Tracks first..last in order on the calling thread; a result that ends the
// run, or a stop signal, stops there. The results of the tracks done, in order.
std::vector<TrackResult> encode_tracks_in_turn(int first, int last, const EncodeTrack& encode);

// The same on `threads` threads: each takes the next track not yet started;
// after a result that ends the run, or a stop signal, no later track is
// started (the tracks already running finish). Each finished track writes one line to standard
// error unless quiet. The results by track, first..last; a track that was not
// started has status 0.
std::vector<TrackResult> encode_tracks_side_by_side(int first, int last, int threads, bool quiet,
                                                    const EncodeTrack& encode);

// The status of the first track that failed, 0 when none did.
int first_failure(const std::vector<TrackResult>& results);

}  // namespace korb
