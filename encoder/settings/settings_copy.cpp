// Copying the settings of one unconfigured record into another, so that
// several encoders can run the same configuration side by side.
#include "state.h"

namespace korb {

// The settings (EncoderSettings) are copied whole; every field that the
// record adds must be either copied below or be a result of the
// configuration (or the record's ownership): a new field fails here until it
// is placed.
static_assert(sizeof(EncoderFlags) - sizeof(EncoderSettings) == 88,
              "place the new EncoderFlags field in encoder_copy_settings");

int encoder_copy_settings(EncoderFlags& to, const EncoderFlags& from) {
    if (!to.state || !from.state) return -1;
    if (to.state->magic == ENCODER_STATE_MAGIC || from.state->magic == ENCODER_STATE_MAGIC) return -1;
    static_cast<EncoderSettings&>(to) = from;
    to.psy_tune_files = from.psy_tune_files;
    to.cpu_switch_mmx = from.cpu_switch_mmx;
    to.cpu_switch_3dnow = from.cpu_switch_3dnow;
    to.cpu_switch_sse = from.cpu_switch_sse;
    // The settings that presets and the tag options keep in the state.
    to.state->config.preset_tune = from.state->config.preset_tune;
    to.state->tags.id3 = from.state->tags.id3;
    return 0;
}

}  // namespace korb
