// The client's ID3 settings: which tags to write and the text fields.
#include "tags/id3_fields.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "korb.h"
#include "tags/id3_genres.h"
#include "tags/tag_text.h"

namespace korb {
namespace {

void switch_flags(Id3Settings& id3, int set, int clear) {
    int& bits = id3.flags;
    // Setting comes before clearing, so a bit named in both masks would end up off. With
    // ID3_ADD_V2 and ID3_PAD_V2 on (34), id3_v1_only gives (34 | 4) & ~10 = 36: the padding bit
    // stays.
    bits = (bits | set) & ~clear;
}

// UTF-8 text; a character that crosses the limit is left out whole.
int set_text(Id3Settings& id3, std::string& field, const char* text) {
    if (!text || !*text) return 0;
    constexpr size_t LONGEST_CHARACTER = 4;
    // Reads at most 2052 bytes of the client's text. The four extra bytes let the cut see a
    // character that crosses the limit whole; ending the view at 2048 would turn it into malformed
    // single bytes, which count as characters and would be kept.
    field = cut_tag_text({text, strnlen(text, ID3_TEXT_LIMIT + LONGEST_CHARACTER)}, ID3_TEXT_LIMIT);
    id3.flags |= ID3_WANTED;
    return 0;
}

// The leading decimal number of text, as atol reads it but saturated at the
// long range; 0 when there is none.
long leading_number(const char* text) {
    if (!text) return 0;
    return std::strtol(text, nullptr, 10);
}

}  // namespace

// These switches keep ID3_V1_ONLY from standing together with ID3_ADD_V2 or ID3_V2_ONLY; of two
// conflicting calls the later wins. None of them raises ID3_WANTED.
void id3_add_v2(Id3Settings& id3) { switch_flags(id3, ID3_ADD_V2, ID3_V1_ONLY); }
void id3_v1_only(Id3Settings& id3) { switch_flags(id3, ID3_V1_ONLY, ID3_ADD_V2 | ID3_V2_ONLY); }
void id3_v2_only(Id3Settings& id3) { switch_flags(id3, ID3_V2_ONLY, ID3_V1_ONLY); }
void id3_space_v1(Id3Settings& id3) { switch_flags(id3, ID3_SPACE_V1, ID3_V2_ONLY); }
void id3_pad_v2(Id3Settings& id3) { switch_flags(id3, ID3_PAD_V2, ID3_V1_ONLY); }

int id3_set_title(Id3Settings& id3, const char* text) {
    return set_text(id3, id3.title, text);
}
int id3_set_artist(Id3Settings& id3, const char* text) {
    return set_text(id3, id3.artist, text);
}
int id3_set_album(Id3Settings& id3, const char* text) {
    return set_text(id3, id3.album, text);
}
int id3_set_comment(Id3Settings& id3, const char* text) {
    return set_text(id3, id3.comment, text);
}
int id3_set_album_artist(Id3Settings& id3, const char* text) {
    return set_text(id3, id3.album_artist, text);
}

const char* id3_picture_mime(const uint8_t* bytes, size_t size) {
    static constexpr uint8_t JPEG[] = {0xFF, 0xD8, 0xFF};
    static constexpr uint8_t PNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!bytes) return nullptr;
    if (size >= sizeof JPEG && std::memcmp(bytes, JPEG, sizeof JPEG) == 0) return "image/jpeg";
    if (size >= sizeof PNG && std::memcmp(bytes, PNG, sizeof PNG) == 0) return "image/png";
    return nullptr;
}

int id3_set_picture(Id3Settings& id3, const uint8_t* bytes, size_t size) {
    // Size zero removes the picture without looking at bytes, which may then be null; ID3_WANTED
    // stays as it was.
    if (size == 0) {
        id3.picture.clear();
        return 0;
    }
    if (size > ID3_PICTURE_LIMIT) return -2;
    // A refused picture leaves the earlier one in place. Null bytes with a nonzero size also end
    // here.
    if (!id3_picture_mime(bytes, size)) return -1;
    id3.picture.assign(bytes, bytes + size);
    id3.flags |= ID3_WANTED;
    return 0;
}

int id3_set_year(Id3Settings& id3, const char* text) {
    long year = leading_number(text);
    if (year <= 0) return 0;
    // Clamped while still a long, so the narrowing cannot overflow: "12000" is stored as 9999.
    id3.year = year > 9999 ? 9999 : static_cast<int>(year);
    id3.flags |= ID3_WANTED;
    return 0;
}

int id3_set_track(Id3Settings& id3, const char* text) {
    long track = leading_number(text);
    if (track <= 0) return 0;
    // Parsing stops at the first non-digit, so "7/12" stores 7; "300" stores 255.
    id3.track = track > 255 ? 255 : static_cast<int>(track);
    id3.flags |= ID3_WANTED;
    return 0;
}

int id3_set_track_total(Id3Settings& id3, int total) {
    // Unlike the track number, a total out of range is refused, not clamped.
    if (total < 0 || total > 255) return -1;
    id3.track_total = total;
    if (total) id3.flags |= ID3_WANTED;
    return 0;
}

// A whole decimal number names the genre by index; any other text must equal
// one of the names.
int id3_set_genre(Id3Settings& id3, const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    // strtol reports overflow only through errno, so an older error must be cleared first.
    errno = 0;
    long number = std::strtol(text, &end, 10);
    int index;
    // "17" is taken as an index and "148" is refused without trying it as a name; "17 " has a
    // trailing character and goes to the name lookup.
    if (end != text && *end == '\0')
        index = errno == 0 && number >= 0 && number < ID3_GENRE_COUNT ? static_cast<int>(number) : -1;
    else
        index = id3_genre_index(text);
    if (index < 0) return -1;
    id3.genre = index;
    id3.flags |= ID3_WANTED;
    return 0;
}

}  // namespace korb
