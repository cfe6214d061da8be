/*
 * Dispatches on the input format: FLAC and Ogg Vorbis comments share one routine, Monkey's Audio
 * has its own.
 */
#include "input_tags.h"

#include "ape_input.h"
#include "flac_input.h"
#include "frontend_options.h"
#include "ogg_input.h"
#include "vorbis_comments.h"

namespace korb {

void apply_input_tags(EncoderFlags& flags) {
    switch (frontend_options.input_format) {
    case INPUT_APE: apply_ape_tags(flags); break;
    case INPUT_FLAC: apply_vorbis_comments(flags, flac_input_comments()); break;
    // Call after opening: with no Ogg input held, the comment set is empty.
    case INPUT_OGG: apply_vorbis_comments(flags, ogg_input_comments()); break;
    default: break;
    }
}

}  // namespace korb
