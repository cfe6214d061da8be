/*
 * Sorts tag entries by name into a VorbisComments and later passes its text fields to the ID3
 * setters. Entries come one at a time, so apply_vorbis_comments belongs after the last of them. A
 * picture is stored too, but not passed on here.
 */
#include "vorbis_comments.h"

#include <algorithm>
#include <cctype>

#include "korb.h"

namespace korb {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    // Lengths must match too, so TITLE does not equal TITLES. The casts keep bytes above 0x7F from
    // reaching toupper as negative values, which is undefined.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

}  // namespace

void take_vorbis_comment(VorbisComments& comments, std::string_view entry) {
    size_t equals = entry.find('=');
    if (equals == std::string_view::npos) return;
    std::string_view name = entry.substr(0, equals);
    // Only the first '=' splits: "TITLE=a=b" has the value "a=b".
    std::string_view value = entry.substr(equals + 1);
    if (same_name(name, "METADATA_BLOCK_PICTURE")) {
        take_picture_comment(comments.picture, value);  // a damaged one is passed over
        return;
    }
    struct Field {
        const char* name;
        std::string VorbisComments::*field;
    };
    static constexpr Field fields[] = {
        {"TITLE", &VorbisComments::title},     {"ARTIST", &VorbisComments::artist},
        {"ALBUM", &VorbisComments::album},     {"DATE", &VorbisComments::date},
        {"TRACKNUMBER", &VorbisComments::track_number}, {"GENRE", &VorbisComments::genre},
        {"COMMENT", &VorbisComments::comment}, {"DESCRIPTION", &VorbisComments::description},
    };
    for (const Field& f : fields) {
        if (!same_name(name, f.name)) continue;
        std::string& text = comments.*f.field;
        // An empty value claims nothing: after "TITLE=", a later "TITLE=x" still fills the field.
        if (text.empty()) text.assign(value);
        return;
    }
}

void apply_vorbis_comments(EncoderFlags& flags, const VorbisComments& comments) {
    id3_set_title(flags, comments.title.c_str());
    id3_set_artist(flags, comments.artist.c_str());
    id3_set_album(flags, comments.album.c_str());
    id3_set_year(flags, comments.date.c_str());  // "2004-05-12" gives 2004
    // Chosen only here, so the order of the two entries does not matter.
    id3_set_comment(flags, (comments.comment.empty() ? comments.description : comments.comment).c_str());
    id3_set_track(flags, comments.track_number.c_str());  // "3/12" gives 3
    id3_set_genre(flags, comments.genre.c_str());
}

}  // namespace korb
