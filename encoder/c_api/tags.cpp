// The C interface's tag calls (UTF-8 texts checked before the tag fields
// take them) and the tags' bytes for a caller that places them itself.
#include <cstring>
#include <string>
#include <string_view>

#include "c_api/handle.h"
#include "state.h"
#include "tags/id3.h"
#include "tags/id3_fields.h"
#include "tags/tag_text.h"

using korb::EncoderFlags;
using korb::c_api::change_tags;

namespace {

using TextSetter = int (*)(korb::Id3Settings&, const char*);

// Empty and NULL texts leave the field unset, as the tag fields do.
int set_text(korb_encoder* enc, const char* utf8, TextSetter set) {
    return change_tags(enc, [&](EncoderFlags& f) -> int {
        // Returns before set is called, so a text given earlier stays in place.
        if (!utf8 || !*utf8) return KORB_OK;
        // Looks at no more than one byte past the limit. That is enough to tell a text that just
        // fits from one that is too long, without running through a huge one.
        const std::string_view text(utf8, strnlen(utf8, korb::ID3_TEXT_LIMIT + 1));
        // The length comes before the UTF-8 check because a text cut off by strnlen may end in the
        // middle of a character; it is then reported as too long and not as malformed. The second
        // test refuses a text that cut_tag_text would shorten, so no tag loses its end silently.
        if (text.size() > korb::ID3_TEXT_LIMIT || korb::cut_tag_text(text, korb::ID3_TEXT_LIMIT).size() < text.size())
            return KORB_ERR_TEXT_TOO_LONG;
        // From here text is the whole string, so set can take the caller's pointer with its
        // closing zero.
        if (!korb::is_well_formed_utf8(text)) return KORB_ERR_INVALID_UTF8;
        set(f.state->tags.id3, utf8);
        return KORB_OK;
    });
}

// A tag option: switching on also takes back the version choice the option
// has always taken back; switching off clears the option's own bit only.
int set_tag_switch(korb_encoder* enc, int on, void (*switch_on)(korb::Id3Settings&), int bit) {
    return change_tags(enc, [&](EncoderFlags& f) -> int {
        if (on != 0 && on != 1) return KORB_ERR_INVALID_SWITCH;
        if (on)
            switch_on(f.state->tags.id3);
        else
            f.state->tags.id3.flags &= ~bit;
        return KORB_OK;
    });
}

// Copies a tag's bytes out: their count, or an error when they do not fit.
int give_bytes(const std::string& bytes, uint8_t* out, int capacity) {
    // A caller asks twice: first with a null out to learn the size, then with a buffer of at least
    // that many bytes. A buffer that is too small is left untouched.
    const int count = static_cast<int>(bytes.size());
    if (!out) return count;
    if (capacity < count) return KORB_ERR_BUFFER_TOO_SMALL;
    std::memcpy(out, bytes.data(), bytes.size());
    return count;
}

}  // namespace

extern "C" {

int korb_encoder_set_title(korb_encoder* enc, const char* utf8) { return set_text(enc, utf8, korb::id3_set_title); }
int korb_encoder_set_artist(korb_encoder* enc, const char* utf8) {
    return set_text(enc, utf8, korb::id3_set_artist);
}
int korb_encoder_set_album(korb_encoder* enc, const char* utf8) { return set_text(enc, utf8, korb::id3_set_album); }
int korb_encoder_set_comment(korb_encoder* enc, const char* utf8) {
    return set_text(enc, utf8, korb::id3_set_comment);
}

int korb_encoder_set_year(korb_encoder* enc, int year) {
    return change_tags(enc, [&](EncoderFlags& f) -> int {
        // At most four digits, which is the width of the year in an ID3 version 1 tag.
        if (year < 1 || year > 9999) return KORB_ERR_INVALID_YEAR;
        // The string is a temporary that is gone after this statement, so the setter must not keep
        // the pointer.
        korb::id3_set_year(f.state->tags.id3, std::to_string(year).c_str());
        return KORB_OK;
    });
}

int korb_encoder_set_track(korb_encoder* enc, int track, int total) {
    return change_tags(enc, [&](EncoderFlags& f) -> int {
        // A total of 0 means that none is given. Otherwise it cannot be below the track: 3 of 12
        // and 3 of 0 pass, 5 of 4 is refused. 255 is the largest track number that fits the single
        // byte of an ID3 version 1 tag.
        if (track < 1 || track > 255 || (total != 0 && (total < track || total > 255))) return KORB_ERR_INVALID_TRACK;
        korb::id3_set_track(f.state->tags.id3, std::to_string(track).c_str());
        korb::id3_set_track_total(f.state->tags.id3, total);
        return KORB_OK;
    });
}

int korb_encoder_set_genre(korb_encoder* enc, const char* utf8) {
    return change_tags(enc, [&](EncoderFlags& f) -> int {
        return korb::id3_set_genre(f.state->tags.id3, utf8) == 0 ? KORB_OK : KORB_ERR_UNKNOWN_GENRE;
    });
}

int korb_encoder_set_id3_versions(korb_encoder* enc, int versions) {
    return change_tags(enc, [&](EncoderFlags& f) -> int {
        int& bits = f.state->tags.id3.flags;
        // The three bits exclude one another, so each case clears them all before setting its own.
        // Bits outside this mask, such as the padding option, keep their value, and an unknown
        // choice changes nothing.
        const int choice = korb::ID3_ADD_V2 | korb::ID3_V1_ONLY | korb::ID3_V2_ONLY;
        switch (versions) {
            case KORB_ID3_AUTO: bits &= ~choice; break;
            case KORB_ID3_BOTH: bits = (bits & ~choice) | korb::ID3_ADD_V2; break;
            case KORB_ID3_V1_ONLY: bits = (bits & ~choice) | korb::ID3_V1_ONLY; break;
            case KORB_ID3_V2_ONLY: bits = (bits & ~choice) | korb::ID3_V2_ONLY; break;
            default: return KORB_ERR_INVALID_ID3_VERSIONS;
        }
        return KORB_OK;
    });
}

int korb_encoder_set_tags_in_stream(korb_encoder* enc, int on) {
    return change_tags(enc, [&](EncoderFlags&) -> int {
        if (on != 0 && on != 1) return KORB_ERR_INVALID_SWITCH;
        // Kept in the handle and not in the settings record. When it is off, the caller can fetch
        // the tags with the two get calls below and place them itself, and the header frame no
        // longer counts 128 bytes for a version 1 tag.
        enc->tags_in_stream = on == 1;
        return KORB_OK;
    });
}

int korb_encoder_set_album_artist(korb_encoder* enc, const char* utf8) {
    return set_text(enc, utf8, korb::id3_set_album_artist);
}

int korb_encoder_set_front_cover(korb_encoder* enc, const uint8_t* bytes, size_t size) {
    return change_tags(enc, [&](EncoderFlags& f) -> int {
        // Null is refused only together with a size; null with size 0 goes on to id3_set_picture,
        // whose result decides.
        if (size > 0 && !bytes) return KORB_ERR_NULL_POINTER;
        switch (korb::id3_set_picture(f.state->tags.id3, bytes, size)) {
            case 0: return KORB_OK;
            case -2: return KORB_ERR_PICTURE_TOO_LARGE;
            default: return KORB_ERR_INVALID_PICTURE;
        }
    });
}

const char* korb_picture_mime(const uint8_t* bytes, size_t size) { return korb::id3_picture_mime(bytes, size); }

int korb_encoder_set_id3v2_padding(korb_encoder* enc, int on) {
    return set_tag_switch(enc, on, korb::id3_pad_v2, korb::ID3_PAD_V2);
}

int korb_encoder_set_id3v1_spaces(korb_encoder* enc, int on) {
    return set_tag_switch(enc, on, korb::id3_space_v1, korb::ID3_SPACE_V1);
}

void korb_list_genres(korb_genre_callback callback, void* user) {
    if (callback) korb::id3_list_genres(callback, user);
}

int korb_utf8_is_well_formed(const char* text, size_t size) {
    // The size is explicit, so the text needs no closing zero. A null text answers 0 whatever the
    // size.
    return text && korb::is_well_formed_utf8(std::string_view(text, size)) ? 1 : 0;
}

// Built from the caller's settings and not from the configured copy, so it can be called before
// korb_encoder_configure as well as after.
int korb_encoder_get_id3v2_tag(const korb_encoder* enc, uint8_t* out, int capacity) {
    if (!enc) return KORB_ERR_NULL_POINTER;
    return korb::c_api::guarded(
        [&]() -> int { return give_bytes(korb::id3_v2_tag(enc->settings.state->tags.id3), out, capacity); });
}

int korb_encoder_get_id3v1_tag(const korb_encoder* enc, uint8_t* out, int capacity) {
    if (!enc) return KORB_ERR_NULL_POINTER;
    return korb::c_api::guarded(
        [&]() -> int { return give_bytes(korb::id3_v1_tag(enc->settings.state->tags.id3), out, capacity); });
}

}  // extern "C"
