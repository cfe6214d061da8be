// --tag-by-input: the tags and the front cover of the open input.
#include "input_tags.h"

#include "korb.h"

#include "ape_input.h"
#include "flac_input.h"
#include "frontend_options.h"
#include "ogg_input.h"
#include "vorbis_comments.h"

namespace korb {

void apply_input_tags(EncoderFlags& flags) {
    InputPicture ape_picture;
    const InputPicture* picture = nullptr;
    switch (frontend_options.input_format) {
    case INPUT_APE:
        apply_ape_tags(flags, ape_picture);
        picture = &ape_picture;
        break;
    case INPUT_FLAC:
        apply_vorbis_comments(flags, flac_input_comments());
        picture = &flac_input_comments().picture;
        break;
    case INPUT_OGG:
        apply_vorbis_comments(flags, ogg_input_comments());
        picture = &ogg_input_comments().picture;
        break;
    default: break;
    }
    // --ti wins; each file of a list gets its own input's picture, or none.
    if (frontend_options.picture_given) return;
    if (picture && !picture->bytes.empty())
        id3_set_picture(flags, picture->bytes.data(), picture->bytes.size());
    else
        id3_set_picture(flags, nullptr, 0);
}

}  // namespace korb
