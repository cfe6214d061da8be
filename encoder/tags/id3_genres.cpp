// Genre names by index and the alphabetical order in which they are listed.
#include "tags/id3_genres.h"

#include <array>
#include <cctype>

#include "korb.h"
#include "tags/id3_settings.h"

namespace korb {
namespace {

// The position of a name is the genre number that goes into the tags, so existing entries must not
// move. A new name goes at the end, together with a higher ID3_GENRE_COUNT and an entry in
// listing_order. Raising the count alone would leave a null pointer here, which the name search
// would then read through.
constexpr std::array<const char*, ID3_GENRE_COUNT> genre_names = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alt. Rock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta Rap", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk/Rock", "National Folk", "Swing", "Fast-Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A Cappella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop",
};

// Indexes in alphabetical order of their names.
constexpr std::array<int, ID3_GENRE_COUNT> listing_order = {
    123, 34, 74, 73, 99, 20, 40, 26, 145, 90, 116, 41, 135, 85, 96, 138, 89, 0, 107, 132, 65, 88,
    104, 102, 97, 136, 61, 141, 32, 1, 112, 128, 57, 140, 2, 139, 58, 3, 125, 50, 22, 4, 55, 127,
    122, 120, 98, 52, 48, 54, 124, 25, 84, 80, 115, 81, 119, 5, 30, 36, 59, 126, 38, 49, 91, 6,
    129, 79, 137, 7, 35, 100, 131, 19, 33, 46, 47, 8, 29, 146, 63, 86, 71, 45, 142, 9, 77, 82, 64,
    133, 10, 66, 39, 11, 103, 12, 75, 134, 13, 53, 62, 109, 117, 23, 108, 92, 67, 93, 43, 121, 15,
    68, 14, 16, 76, 87, 118, 17, 78, 143, 114, 110, 69, 21, 111, 95, 105, 42, 37, 24, 56, 44, 101,
    83, 94, 106, 147, 113, 18, 51, 130, 144, 60, 70, 31, 72, 27, 28,
};

bool equal_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        // The casts matter because tolower is undefined for negative values, which bytes above
        // 0x7F become where char is signed.
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    // The loop stops at the end of the shorter string, so the two are equal only if both end here.
    // "Rock" against "Rock & Roll" compares a zero byte with a space and fails.
    return *a == *b;
}

}  // namespace

const char* id3_genre_name(int index) {
    // ID3_NO_GENRE is 255 and so gives null as well.
    if (index < 0 || index >= ID3_GENRE_COUNT) return nullptr;
    return genre_names[index];
}

// Compares whole names, so "rock" gives 17 and does not match "Classic Rock" at 1. The text must
// not be null; id3_set_genre checks that before calling.
int id3_genre_index(const char* text) {
    for (int i = 0; i < ID3_GENRE_COUNT; ++i)
        if (equal_ignoring_case(text, genre_names[i])) return i;
    return -1;
}

void id3_list_genres(Id3GenreCallback callback, void* user) {
    if (!callback) return;
    // The callback receives the genre's own index, not its place in the list: the first call
    // passes 123 with "A Cappella", the second 34 with "Acid". The names are string literals, so
    // the pointers stay valid after the call.
    for (int index : listing_order) callback(index, genre_names[index], user);
}

}  // namespace korb
