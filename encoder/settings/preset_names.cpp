// The presets' names: the words of `--preset` that name a preset, the names
// that stand for an average bitrate, and the frame bitrate of "cbr".
#include <array>

#include "korb.h"
#include "tables/stream_tables.h"

namespace korb {

namespace {

// Names that stand for an average bitrate; the speech and broadcast names
// below 64 kbps also make the stream mono.
struct BitrateName {
    std::string_view name;
    int kbps;
    bool mono;
};
constexpr std::array<BitrateName, 13> bitrate_names = {{
    {"phone", 16, true},   {"phon+", 24, true},  {"lw", 24, true},    {"mw-eu", 24, true},  {"sw", 24, true},
    {"mw-us", 40, true},   {"voice", 56, true},  {"fm", 112, false},  {"radio", 112, false},
    {"tape", 112, false},  {"hifi", 160, false}, {"cd", 192, false},  {"studio", 256, false},
}};

}  // namespace

int preset_number_for_name(std::string_view name, bool fast) {
    if (name == "medium") return fast ? 1007 : 1006;
    if (name == "standard") return fast ? 1004 : 1001;
    if (name == "extreme") return fast ? 1005 : 1002;
    if (!fast && (name == "insane" || name == "320")) return 1003;
    return 0;
}

bool preset_bitrate_for_name(std::string_view name, int& kbps, bool& mono) {
    for (const BitrateName& alias : bitrate_names)
        if (name == alias.name) {
            kbps = alias.kbps;
            mono = alias.mono;
            return true;
        }
    return false;
}

int frame_bitrate_nearest(int kbps) {
    const int mpeg_version = kbps < 32 ? 0 : 1;
    return bitrate_index_of(kbps, mpeg_version) > 0 ? kbps : nearest_bitrate(kbps, mpeg_version);
}

}  // namespace korb
