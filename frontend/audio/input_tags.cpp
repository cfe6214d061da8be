// --tag-by-input: the tags and the front cover of the open input.
#include "input_tags.h"

#include <cstdlib>
#include <string>

#include "korb.h"

#include "ape_input.h"
#include "flac_input.h"
#include "id3_reader.h"
#include "input_source.h"
#include "ogg_input.h"
#include "vorbis_comments.h"

namespace korb {

namespace {

// The tags of an MPEG input fill the fields the command line left empty.
void apply_id3_fields(EncoderFlags& flags, const Id3Fields& fields, unsigned given) {
    struct Field {
        unsigned bit;
        const std::string Id3Fields::*text;
        int (*set)(EncoderFlags&, const char*);
    };
    static constexpr Field all[] = {
        {GIVEN_TITLE, &Id3Fields::title, id3_set_title},       {GIVEN_ARTIST, &Id3Fields::artist, id3_set_artist},
        {GIVEN_ALBUM, &Id3Fields::album, id3_set_album},       {GIVEN_YEAR, &Id3Fields::year, id3_set_year},
        {GIVEN_COMMENT, &Id3Fields::comment, id3_set_comment}, {GIVEN_TRACK, &Id3Fields::track, id3_set_track},
        {GIVEN_GENRE, &Id3Fields::genre, id3_set_genre},       {0, &Id3Fields::album_artist, id3_set_album_artist},
    };
    for (const Field& f : all)
        if (!(given & f.bit)) f.set(flags, (fields.*f.text).c_str());  // "3/12" gives 3, a genre ID3 lacks is left out
    // The number of tracks of "3/12" goes into the version 2 tag with the track.
    const size_t slash = fields.track.find('/');
    if (!(given & GIVEN_TRACK) && slash != std::string::npos)
        id3_set_track_total(flags, std::atoi(fields.track.c_str() + slash + 1));
}

// The fields of a Monkey's Audio tag, all of them.
void apply_ape_fields(EncoderFlags& flags, const Id3Fields& fields) {
    id3_set_title(flags, fields.title.c_str());
    id3_set_artist(flags, fields.artist.c_str());
    id3_set_album(flags, fields.album.c_str());
    id3_set_year(flags, fields.year.c_str());     // "2004-05-12" gives 2004
    id3_set_comment(flags, fields.comment.c_str());
    id3_set_track(flags, fields.track.c_str());   // "3/12" gives 3
    id3_set_genre(flags, fields.genre.c_str());  // a genre ID3 does not know is left out
}

}  // namespace

void apply_input_tags(EncoderFlags& flags, const InputSource& source, unsigned fields_given, bool picture_given) {
    Id3Fields fields;
    const InputPicture* picture = nullptr;
    switch (source.kind) {
    case INPUT_APE:
        if (read_ape_tags(source, fields)) {
            apply_ape_fields(flags, fields);
            picture = &fields.picture;
        }
        break;
    case INPUT_FLAC:
        apply_vorbis_comments(flags, flac_input_comments(source));
        picture = &flac_input_comments(source).picture;
        break;
    case INPUT_OGG:
        apply_vorbis_comments(flags, ogg_input_comments(source));
        picture = &ogg_input_comments(source).picture;
        break;
    case INPUT_MP1:
    case INPUT_MP2:
    case INPUT_MP3:
        if (source.name != "-" && read_id3_file(source.name, fields)) {
            apply_id3_fields(flags, fields, fields_given);
            picture = &fields.picture;
        }
        break;
    default: break;
    }
    // --ti wins; each file of a list gets its own input's picture, or none.
    if (picture_given) return;
    if (picture && !picture->bytes.empty())
        id3_set_picture(flags, picture->bytes.data(), picture->bytes.size());
    else
        id3_set_picture(flags, nullptr, 0);
}

}  // namespace korb
