// The tag calls of korb.h on an encoder: each hands the tags' record of the
// encoder's state to tags/, which sees the record alone.
#include "korb.h"
#include "state.h"
#include "tags/id3_fields.h"
#include "tags/vbr_header.h"

namespace korb {
namespace {

// Returns a reference into the encoder's state, so setters change the record in place. The state
// must exist: there is no null check here, nor in the ID3 calls built on it.
Id3Settings& id3_of(EncoderFlags& flags) { return flags.state->tags.id3; }

}  // namespace

// Assigning a fresh record drops all texts, the picture and the flags at once, so it belongs
// before the setters.
void id3_init(EncoderFlags& flags) { id3_of(flags) = Id3Settings{}; }

// The inner call picks the overload taking Id3Settings, declared by tags/, so these functions
// forward and do not call themselves.
void id3_add_v2(EncoderFlags& flags) { id3_add_v2(id3_of(flags)); }
void id3_v1_only(EncoderFlags& flags) { id3_v1_only(id3_of(flags)); }
void id3_v2_only(EncoderFlags& flags) { id3_v2_only(id3_of(flags)); }
void id3_space_v1(EncoderFlags& flags) { id3_space_v1(id3_of(flags)); }
void id3_pad_v2(EncoderFlags& flags) { id3_pad_v2(id3_of(flags)); }

// The setters pass back the result of the tags/ overload unchanged.
int id3_set_title(EncoderFlags& flags, const char* text) { return id3_set_title(id3_of(flags), text); }
int id3_set_artist(EncoderFlags& flags, const char* text) { return id3_set_artist(id3_of(flags), text); }
int id3_set_album(EncoderFlags& flags, const char* text) { return id3_set_album(id3_of(flags), text); }
int id3_set_comment(EncoderFlags& flags, const char* text) { return id3_set_comment(id3_of(flags), text); }
int id3_set_album_artist(EncoderFlags& flags, const char* text) {
    return id3_set_album_artist(id3_of(flags), text);
}
int id3_set_year(EncoderFlags& flags, const char* text) { return id3_set_year(id3_of(flags), text); }
int id3_set_track(EncoderFlags& flags, const char* text) { return id3_set_track(id3_of(flags), text); }
int id3_set_track_total(EncoderFlags& flags, int total) { return id3_set_track_total(id3_of(flags), total); }
int id3_set_genre(EncoderFlags& flags, const char* text) { return id3_set_genre(id3_of(flags), text); }
int id3_set_picture(EncoderFlags& flags, const uint8_t* bytes, size_t size) {
    return id3_set_picture(id3_of(flags), bytes, size);
}

int write_vbr_header_to_file(EncoderFlags& flags, FILE* file) {
    // Without a state there is nothing to write, and the result is 0.
    if (!flags.state) return 0;
    const EncoderState& st = *flags.state;
    return write_vbr_header_frame(flags, st.config, st.output, st.tags, file);
}

// Meant to be called in pairs around the writing: a nonzero start prints the text without a line
// break, and zero then completes the line as "Writing KORB Tag...done".
void vbr_header_notice(const EncoderFlags& flags, int start) {
    if (!flags.state || !flags.write_vbr_header) return;
    report_message(flags.state->config, start ? "Writing KORB Tag..." : "done\n");
}

}  // namespace korb
