/*
 * Finds an APEv2 tag by its footer at the end of a file and collects the known text fields and the
 * front cover. The search runs backwards: an ID3 version 1 tag is stepped over first, then the
 * footer gives the size and the item count, from which the start of the items follows. The items
 * are then walked forwards, each bounded by the start of the footer. Damage among the items ends
 * the walk but keeps the fields read so far.
 */
#include "apev2_tag.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace korb {

namespace {

constexpr uint32_t FOOTER_BYTES = 32;
constexpr uint32_t ID3V1_BYTES = 128;
constexpr uint32_t APEV2_VERSION = 2000;
constexpr uint32_t IS_HEADER = 1u << 29;
constexpr uint32_t ITEM_KIND = 3u << 1;  // 0: UTF-8 text, else binary data or a locator
constexpr size_t MAX_KEY_BYTES = 255;
// More of a text than any tag field keeps.
constexpr uint32_t MAX_TEXT_BYTES = 65536;
constexpr uint32_t ITEM_BINARY = 1u << 1;
constexpr const char* FRONT_COVER_KEY = "Cover Art (Front)";
// The largest picture taken, with room for the file name before it.
constexpr uint32_t MAX_COVER_ITEM_BYTES = (16u << 20) + 4096;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Leaves the file just behind the bytes read, which read_items relies on to go on with the key and
// the value.
bool read_at(FILE* file, int64_t offset, void* out, size_t count) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, count, file) == count;
}

std::string* field_for_key(ApeTagFields& fields, const char* key) {
    struct Field {
        const char* key;
        std::string ApeTagFields::*field;
    };
    static constexpr Field known[] = {
        {"Title", &ApeTagFields::title}, {"Artist", &ApeTagFields::artist},
        {"Album", &ApeTagFields::album}, {"Year", &ApeTagFields::year},
        {"Track", &ApeTagFields::track}, {"Genre", &ApeTagFields::genre},
        {"Comment", &ApeTagFields::comment},
    };
    for (const Field& f : known)
        if (strcasecmp(key, f.key) == 0) return &(fields.*f.field);
    return nullptr;
}

// Reads the items between offset and end; stops at the first that does not fit.
void read_items(FILE* file, int64_t offset, int64_t end, uint32_t count, ApeTagFields& fields) {
    // The smallest item takes 9 bytes: two 4-byte numbers and the zero byte that ends the key.
    for (uint32_t item = 0; item < count && end - offset >= 9; ++item) {
        uint8_t head[8];
        if (!read_at(file, offset, head, sizeof head)) return;
        uint32_t length = le32(head);
        uint32_t flags = le32(head + 4);
        offset += sizeof head;
        char key[MAX_KEY_BYTES + 1];
        size_t key_length = 0;
        for (int c; (c = std::fgetc(file)) != 0; ++key_length) {
            if (c == EOF || key_length == MAX_KEY_BYTES || offset + static_cast<int64_t>(key_length) >= end) return;
            key[key_length] = static_cast<char>(c);
        }
        key[key_length] = '\0';
        offset += static_cast<int64_t>(key_length) + 1;
        // Checked before any buffer is sized by length, so a false length cannot reach into the
        // footer or beyond.
        if (length > end - offset) return;
        if ((flags & ITEM_KIND) == ITEM_BINARY && strcasecmp(key, FRONT_COVER_KEY) == 0 &&
            fields.front_cover.empty() && length <= MAX_COVER_ITEM_BYTES) {
            std::vector<uint8_t> item(length);
            if (length > 0 && std::fread(item.data(), 1, length, file) != length) return;
            // The item holds a file name, a zero byte and then the picture. Without a zero byte
            // the cover stays empty, and a later item may still supply it.
            const auto name_end = std::find(item.begin(), item.end(), uint8_t{0});
            if (name_end != item.end()) fields.front_cover.assign(name_end + 1, item.end());
            offset += length;
            continue;
        }
        std::string* field = (flags & ITEM_KIND) == 0 ? field_for_key(fields, key) : nullptr;
        // The first non-empty value of a repeated key wins.
        if (field && field->empty()) {
            std::string value(std::min(length, MAX_TEXT_BYTES), '\0');
            if (!value.empty() && std::fread(value.data(), 1, value.size(), file) != value.size()) return;
            // A list of values is separated by zero bytes; the first one counts.
            field->assign(value.c_str());
        }
        // Moves by the full length even if less was read: of a 70000-byte text 65536 bytes are
        // read, yet the next item starts 70000 further on. The next read_at seeks there.
        offset += length;
    }
}

}  // namespace

bool read_apev2_tag(const std::string& path, ApeTagFields& fields) {
    fields = ApeTagFields{};
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0) return false;
    // A failed ftello gives -1, which the footer size check below turns into false.
    int64_t end = ftello(file.get());
    uint8_t id3[3];
    if (end >= ID3V1_BYTES && read_at(file.get(), end - ID3V1_BYTES, id3, sizeof id3) &&
        std::memcmp(id3, "TAG", 3) == 0)
        end -= ID3V1_BYTES;

    uint8_t footer[FOOTER_BYTES];
    if (end < FOOTER_BYTES || !read_at(file.get(), end - FOOTER_BYTES, footer, sizeof footer)) return false;
    if (std::memcmp(footer, "APETAGEX", 8) != 0 || le32(footer + 8) != APEV2_VERSION) return false;
    uint32_t size = le32(footer + 12);  // the items and this footer
    uint32_t count = le32(footer + 16);
    if (le32(footer + 20) & IS_HEADER) return false;
    // Keeps the start of the items from falling before the file or behind the footer.
    if (size < FOOTER_BYTES || size > end) return false;
    // With end at 999872 and a size of 232, the items lie from 999640 to 999840, 200 bytes.
    read_items(file.get(), end - size, end - FOOTER_BYTES, count, fields);
    // True even if no field was filled, so the caller does not turn to the ID3 tag then.
    return true;
}

}  // namespace korb
