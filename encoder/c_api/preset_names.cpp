// The C interface's presets by name: the words of `korb --preset`, the names
// that stand for an average bitrate, and "cbr" at the nearest MPEG bitrate.
#include <algorithm>
#include <string_view>

#include "c_api/handle.h"
#include "tables/stream_tables.h"

using korb::EncoderFlags;

namespace {

// Names that stand for an average bitrate; the speech and broadcast names
// below 64 kbps also make the stream mono.
struct BitrateName {
    std::string_view name;
    int kbps;
    bool mono;
};
constexpr BitrateName bitrate_names[] = {
    {"phone", 16, true},   {"phon+", 24, true},  {"lw", 24, true},    {"mw-eu", 24, true},  {"sw", 24, true},
    {"mw-us", 40, true},   {"voice", 56, true},  {"fm", 112, false},  {"radio", 112, false},
    {"tape", 112, false},  {"hifi", 160, false}, {"cd", 192, false},  {"studio", 256, false},
};

// The number of a named preset, 0 for a name that is none.
int named_preset(std::string_view name, bool fast) {
    if (name == "medium") return fast ? KORB_PRESET_FAST_MEDIUM : KORB_PRESET_MEDIUM;
    if (name == "standard") return fast ? KORB_PRESET_FAST_STANDARD : KORB_PRESET_STANDARD;
    if (name == "extreme") return fast ? KORB_PRESET_FAST_EXTREME : KORB_PRESET_EXTREME;
    if (!fast && (name == "insane" || name == "320")) return KORB_PRESET_INSANE;
    if (!fast && name == "tarvo") return 1000;  // the encoder's number of that tuning
    return 0;
}

// A whole number of decimal digits (saturated far above any bitrate), else -1.
long whole_number(std::string_view text) {
    if (text.empty()) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = std::min(value * 10 + (c - '0'), 1000000L);
    }
    return value;
}

// Frames of a constant bitrate come in the standard's bitrates only: those
// of MPEG-1 from 32 kbps on, those of MPEG-2 below.
int frame_bitrate_nearest(int kbps) {
    const int mpeg_version = kbps < 32 ? 0 : 1;
    return korb::bitrate_index_of(kbps, mpeg_version) > 0 ? kbps : korb::nearest_bitrate(kbps, mpeg_version);
}

}  // namespace

extern "C" {

int korb_encoder_set_preset_name(korb_encoder* enc, const char* words) {
    if (!words) return KORB_ERR_NULL_POINTER;
    return korb::c_api::change_settings(enc, [&](EncoderFlags& f) -> int {
        bool fast = false, cbr = false;
        std::string_view rest(words);
        std::string_view name;
        for (;;) {
            const size_t start = rest.find_first_not_of(' ');
            rest = start == std::string_view::npos ? std::string_view() : rest.substr(start);
            const size_t end = rest.find(' ');
            name = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
            if (name == "fast")
                fast = true;
            else if (name == "cbr")
                cbr = true;
            else
                break;
        }
        if (rest.find_first_not_of(' ') != std::string_view::npos) return KORB_ERR_INVALID_PRESET;
        bool mono = false;
        long kbps = -1;
        for (const BitrateName& alias : bitrate_names)
            if (name == alias.name) {
                kbps = alias.kbps;
                mono = alias.mono;
            }
        if (kbps < 0) {
            if (const int number = named_preset(name, fast)) {
                korb::apply_preset(f, number);
                return KORB_OK;
            }
            kbps = whole_number(name);
        }
        if (kbps <= 0 || fast) return KORB_ERR_INVALID_PRESET;
        if (kbps < 8 || kbps > 320) return KORB_ERR_PRESET_OUT_OF_RANGE;
        const int coded = cbr ? frame_bitrate_nearest(static_cast<int>(kbps)) : static_cast<int>(kbps);
        korb::apply_preset(f, coded);
        if (cbr) korb::set_vbr_mode(f, korb::Cbr);
        if (mono) korb::set_channel_mode(f, korb::Mono);
        return KORB_OK;
    });
}

}  // extern "C"
