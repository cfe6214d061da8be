// The C interface's presets by name, as `korb --preset` takes them.
#include <algorithm>
#include <string_view>

#include "c_api/handle.h"

using korb::EncoderFlags;

namespace {

// A whole number of decimal digits (saturated far above any bitrate), else -1.
long whole_number(std::string_view text) {
    // An empty text has no digits to fail on, so without this test it would come out as 0 instead
    // of -1.
    if (text.empty()) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        // The cap is applied at each digit, so value * 10 + 9 stays near ten million and cannot
        // overflow even a 32-bit long: "99999999" ends as 1000000.
        value = std::min(value * 10 + (c - '0'), 1000000L);
    }
    return value;
}

}  // namespace

extern "C" {

// Every refusal returns before apply_preset, so a rejected text leaves the settings as they were.
int korb_encoder_set_preset_name(korb_encoder* enc, const char* words) {
    if (!words) return KORB_ERR_NULL_POINTER;
    return korb::c_api::change_settings(enc, [&](EncoderFlags& f) -> int {
        bool fast = false, cbr = false;
        std::string_view rest(words);
        std::string_view name;
        // Takes words off the front until one is neither switch: "fast cbr 192" sets both flags
        // and leaves name as "192" with rest empty. When the words run out, name is empty, which
        // ends the loop too.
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
        // Switches must come before the name, so "192 cbr" is refused here.
        if (rest.find_first_not_of(' ') != std::string_view::npos) return KORB_ERR_INVALID_PRESET;
        bool mono = false;
        int alias_kbps = 0;
        long kbps = -1;
        if (korb::preset_bitrate_for_name(name, alias_kbps, mono)) {
            kbps = alias_kbps;
        } else {
            // "tarvo" is the encoder's preset number 1000.
            const int number = !fast && name == "tarvo" ? 1000 : korb::preset_number_for_name(name, fast);
            if (number) {
                korb::apply_preset(f, number);
                return KORB_OK;
            }
            kbps = whole_number(name);
        }
        // A text that is no number (-1) and 0 are invalid presets, while 5 or 400 is a number out
        // of range. Only named presets can be fast.
        if (kbps <= 0 || fast) return KORB_ERR_INVALID_PRESET;
        if (kbps < 8 || kbps > 320) return KORB_ERR_PRESET_OUT_OF_RANGE;
        const int coded = cbr ? korb::frame_bitrate_nearest(static_cast<int>(kbps)) : static_cast<int>(kbps);
        korb::apply_preset(f, coded);
        // Comes after apply_preset, so that the words of the caller have the last say over the
        // preset.
        if (cbr) korb::set_vbr_mode(f, korb::Cbr);
        if (mono) korb::set_channel_mode(f, korb::Mono);
        return KORB_OK;
    });
}

}  // extern "C"
