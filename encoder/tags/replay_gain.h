// ReplayGain 2.0 values: gains from the loudness measurement, and the forms
// they take in the encoder tag and in the ID3 version 2 TXXX frames.
#pragma once
#include <cstdint>
#include <string>

#include "korb.h"

namespace korb {

constexpr double REPLAY_GAIN_REFERENCE_LUFS = -18.0;

// Name codes and originator of the encoder tag's replay gain fields.
constexpr int REPLAY_GAIN_NAME_TRACK = 1;  // the radio field
constexpr int REPLAY_GAIN_NAME_ALBUM = 2;  // the audiophile field
constexpr int REPLAY_GAIN_SET_AUTOMATICALLY = 3;

// The integrated loudness of blocks gated by EBU R128 (absolute gate -70
// LUFS, relative gate 10 LU below the mean of the blocks above it); -HUGE_VAL
// when no block passes.
double gated_loudness_lufs(const TrackLoudness& loudness);

// The 16-bit field: 3 bits name code, 3 bits originator, a sign bit and 9 bits
// of the gain's magnitude in 0.1 dB (at most 51.1 dB).
uint16_t replay_gain_field(int name_code, double gain_db);

// The texts of the TXXX frames: "-6.52 dB", "0.988312". The gain is held
// within +-99.99 dB and the peak below 100000, so that the frames always
// fit the room below.
std::string replay_gain_text(double gain_db);
std::string replay_peak_text(double peak);

// Bytes the version 2 tag keeps free for the four ReplayGain frames.
constexpr int REPLAY_GAIN_VALUE_BYTES = 12;  // the longest text of either kind
constexpr int REPLAY_GAIN_ID3_ROOM = 4 * (10 + 1 + 21 + 1 + REPLAY_GAIN_VALUE_BYTES);

}  // namespace korb
