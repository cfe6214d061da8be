// The client's ID3 settings: which tags to write and the text fields.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "state.h"
#include "tags/id3_genres.h"
#include "tags/tag_text.h"

namespace korb {
namespace {

Id3Settings& settings(EncoderFlags& flags) { return flags.state->id3; }

void switch_flags(EncoderFlags& flags, int set, int clear) {
    int& bits = settings(flags).flags;
    bits = (bits | set) & ~clear;
}

// UTF-8 text; a character that crosses the limit is left out whole.
int set_text(EncoderFlags& flags, std::string& field, const char* text) {
    if (!text || !*text) return 0;
    constexpr size_t LONGEST_CHARACTER = 4;
    field = cut_tag_text({text, strnlen(text, ID3_TEXT_LIMIT + LONGEST_CHARACTER)}, ID3_TEXT_LIMIT);
    settings(flags).flags |= ID3_WANTED;
    return 0;
}

// The leading decimal number of text, as atol reads it but saturated at the
// long range; 0 when there is none.
long leading_number(const char* text) {
    if (!text) return 0;
    return std::strtol(text, nullptr, 10);
}

}  // namespace

void id3_init(EncoderFlags& flags) { settings(flags) = Id3Settings{}; }

void id3_add_v2(EncoderFlags& flags) { switch_flags(flags, ID3_ADD_V2, ID3_V1_ONLY); }
void id3_v1_only(EncoderFlags& flags) { switch_flags(flags, ID3_V1_ONLY, ID3_ADD_V2 | ID3_V2_ONLY); }
void id3_v2_only(EncoderFlags& flags) { switch_flags(flags, ID3_V2_ONLY, ID3_V1_ONLY); }
void id3_space_v1(EncoderFlags& flags) { switch_flags(flags, ID3_SPACE_V1, ID3_V2_ONLY); }
void id3_pad_v2(EncoderFlags& flags) { switch_flags(flags, ID3_PAD_V2, ID3_V1_ONLY); }

int id3_set_title(EncoderFlags& flags, const char* text) {
    return set_text(flags, settings(flags).title, text);
}
int id3_set_artist(EncoderFlags& flags, const char* text) {
    return set_text(flags, settings(flags).artist, text);
}
int id3_set_album(EncoderFlags& flags, const char* text) {
    return set_text(flags, settings(flags).album, text);
}
int id3_set_comment(EncoderFlags& flags, const char* text) {
    return set_text(flags, settings(flags).comment, text);
}
int id3_set_album_artist(EncoderFlags& flags, const char* text) {
    return set_text(flags, settings(flags).album_artist, text);
}

const char* id3_picture_mime(const uint8_t* bytes, size_t size) {
    static constexpr uint8_t JPEG[] = {0xFF, 0xD8, 0xFF};
    static constexpr uint8_t PNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!bytes) return nullptr;
    if (size >= sizeof JPEG && std::memcmp(bytes, JPEG, sizeof JPEG) == 0) return "image/jpeg";
    if (size >= sizeof PNG && std::memcmp(bytes, PNG, sizeof PNG) == 0) return "image/png";
    return nullptr;
}

int id3_set_picture(EncoderFlags& flags, const uint8_t* bytes, size_t size) {
    if (size == 0) {
        settings(flags).picture.clear();
        return 0;
    }
    if (size > ID3_PICTURE_LIMIT) return -2;
    if (!id3_picture_mime(bytes, size)) return -1;
    settings(flags).picture.assign(bytes, bytes + size);
    settings(flags).flags |= ID3_WANTED;
    return 0;
}

int id3_set_year(EncoderFlags& flags, const char* text) {
    long year = leading_number(text);
    if (year <= 0) return 0;
    settings(flags).year = year > 9999 ? 9999 : static_cast<int>(year);
    settings(flags).flags |= ID3_WANTED;
    return 0;
}

int id3_set_track(EncoderFlags& flags, const char* text) {
    long track = leading_number(text);
    if (track <= 0) return 0;
    settings(flags).track = track > 255 ? 255 : static_cast<int>(track);
    settings(flags).flags |= ID3_WANTED;
    return 0;
}

int id3_set_track_total(EncoderFlags& flags, int total) {
    if (total < 0 || total > 255) return -1;
    settings(flags).track_total = total;
    if (total) settings(flags).flags |= ID3_WANTED;
    return 0;
}

// A whole decimal number names the genre by index; any other text must equal
// one of the names.
int id3_set_genre(EncoderFlags& flags, const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    errno = 0;
    long number = std::strtol(text, &end, 10);
    int index;
    if (end != text && *end == '\0')
        index = errno == 0 && number >= 0 && number < ID3_GENRE_COUNT ? static_cast<int>(number) : -1;
    else
        index = id3_genre_index(text);
    if (index < 0) return -1;
    settings(flags).genre = index;
    settings(flags).flags |= ID3_WANTED;
    return 0;
}

}  // namespace korb
