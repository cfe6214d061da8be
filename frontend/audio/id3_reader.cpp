// Reading ID3 tags defensively: synchsafe sizes, unsynchronisation, the
// extended header and the four text encodings, each length checked.
#include "id3_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "text_encoding.h"

namespace korb {

namespace {

constexpr size_t HEADER_BYTES = 10;
// Larger tags are not read: the largest picture taken and room for texts.
constexpr size_t TAG_LIMIT = (size_t{16} << 20) + (size_t{1} << 20);
constexpr uint8_t FLAG_UNSYNCHRONISED = 0x80;
constexpr uint8_t FLAG_EXTENDED_HEADER = 0x40;  // in version 2.2: compressed, which is not read

uint32_t big_endian(const uint8_t* p, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | p[i];
    return value;
}

// Seven bits a byte; false when a byte has its top bit set.
bool synchsafe(const uint8_t* p, uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] & 0x80) return false;
        value = value << 7 | p[i];
    }
    return true;
}

// Undoes unsynchronisation: a zero byte after 0xFF was inserted by the writer.
std::vector<uint8_t> resynchronise(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == 0xFF && i + 1 < size && bytes[i + 1] == 0) ++i;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 in the byte order given (a byte-order mark changes it); a lone
// surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big) {
    std::string out;
    size_t i = 0;
    auto unit = [&](size_t at) {
        const auto a = static_cast<uint8_t>(bytes[at]), b = static_cast<uint8_t>(bytes[at + 1]);
        return static_cast<char32_t>(big ? a << 8 | b : b << 8 | a);
    };
    if (bytes.size() >= 2) {
        const char32_t mark = unit(0);
        if (mark == 0xFEFF || mark == 0xFFFE) {
            big = big == (mark == 0xFEFF);
            i = 2;
        }
    }
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

// Where the string that starts at pos ends (its terminator, one zero byte or
// two aligned ones by encoding), or the end of the bytes.
size_t string_end(std::string_view bytes, size_t pos, uint8_t encoding) {
    if (encoding == 1 || encoding == 2) {
        for (size_t i = pos; i + 1 < bytes.size(); i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0) return i;
        return bytes.size();
    }
    const size_t zero = bytes.find('\0', pos);
    return zero == std::string_view::npos ? bytes.size() : zero;
}

size_t terminator_bytes(uint8_t encoding) { return encoding == 1 || encoding == 2 ? 2 : 1; }

// The first string from pos in the encoding (0 Latin-1, 1 UTF-16 with a
// byte-order mark, 2 UTF-16 big-endian, 3 UTF-8), as UTF-8.
std::string decode_text(std::string_view bytes, size_t pos, uint8_t encoding) {
    const std::string_view text = bytes.substr(std::min(pos, bytes.size()), string_end(bytes, pos, encoding) - std::min(pos, bytes.size()));
    switch (encoding) {
    case 0: return latin1_to_utf8(std::string(text));
    case 1: return utf16_to_utf8(text, false);
    case 2: return utf16_to_utf8(text, true);
    default: {
        const std::string utf8(text);
        return is_valid_utf8(utf8) ? utf8 : latin1_to_utf8(utf8);
    }
    }
}

// Keeps the first value of a field.
void keep(std::string& field, std::string text) {
    if (field.empty()) field = std::move(text);
}

// A genre "(17)", "(17)Rock" or "17" is the number, any other text the name.
std::string genre_text(const std::string& text) {
    if (text.size() > 2 && text[0] == '(' && text[1] != '(') {
        const size_t close = text.find(')');
        if (close != std::string::npos) return text.substr(1, close - 1);
    }
    return text;
}

void take_frame(std::string_view id, std::string_view body, Id3Fields& fields) {
    if (body.empty()) return;
    const auto encoding = static_cast<uint8_t>(body[0]);
    if (encoding > 3) return;
    struct TextFrame {
        const char* id3;  // versions 2.3 and 2.4
        const char* id2;  // version 2.2
        std::string Id3Fields::*field;
    };
    static constexpr TextFrame texts[] = {
        {"TIT2", "TT2", &Id3Fields::title},  {"TPE1", "TP1", &Id3Fields::artist},
        {"TALB", "TAL", &Id3Fields::album},  {"TYER", "TYE", &Id3Fields::year},
        {"TDRC", "TDRC", &Id3Fields::year},  {"TRCK", "TRK", &Id3Fields::track},
        {"TCON", "TCO", &Id3Fields::genre},  {"TPE2", "TP2", &Id3Fields::album_artist},
    };
    for (const TextFrame& t : texts)
        if (id == t.id3 || id == t.id2) {
            std::string text = decode_text(body, 1, encoding);
            keep(fields.*t.field, t.field == &Id3Fields::genre ? genre_text(text) : std::move(text));
            return;
        }
    if (id == "COMM" || id == "COM") {
        // The encoding, a language of three bytes, a description, the text.
        if (body.size() < 4) return;
        const size_t description_end = string_end(body, 4, encoding);
        if (description_end >= body.size()) return;
        keep(fields.comment, decode_text(body, description_end + terminator_bytes(encoding), encoding));
        return;
    }
    size_t pos = 1;
    if (id == "APIC") {
        pos = string_end(body, 1, 0) + 1;  // the MIME type, in Latin-1
    } else if (id == "PIC") {
        pos = 4;  // a format of three bytes
    } else {
        return;
    }
    if (pos >= body.size()) return;
    const auto type = static_cast<uint8_t>(body[pos]);
    const size_t description_end = string_end(body, pos + 1, encoding);
    const size_t data = description_end + terminator_bytes(encoding);
    if (description_end >= body.size() || data > body.size()) return;
    offer_picture(fields.picture, type, reinterpret_cast<const uint8_t*>(body.data()) + data, body.size() - data);
}

}  // namespace

bool parse_id3v2(const uint8_t* bytes, size_t size, Id3Fields& fields) {
    if (size < HEADER_BYTES || std::memcmp(bytes, "ID3", 3) != 0) return false;
    const int version = bytes[3];
    const uint8_t flags = bytes[5];
    uint32_t tag_size = 0;
    if (version < 2 || version > 4 || !synchsafe(bytes + 6, tag_size)) return false;
    if (version == 2 && (flags & FLAG_EXTENDED_HEADER)) return false;
    if (tag_size > size - HEADER_BYTES) return false;

    // Versions 2.2 and 2.3 unsynchronise the whole tag, 2.4 frame by frame.
    std::vector<uint8_t> whole;
    const uint8_t* body = bytes + HEADER_BYTES;
    size_t body_size = tag_size;
    if (version < 4 && (flags & FLAG_UNSYNCHRONISED)) {
        whole = resynchronise(body, body_size);
        body = whole.data();
        body_size = whole.size();
    }
    size_t pos = 0;
    if (version > 2 && (flags & FLAG_EXTENDED_HEADER)) {
        if (body_size < 4) return true;
        uint32_t extended = 0;
        if (version == 3)
            extended = big_endian(body, 4);
        else if (!synchsafe(body, extended))
            return true;
        // In version 2.3 the size leaves out its own four bytes.
        const uint64_t skip = uint64_t{extended} + (version == 3 ? 4 : 0);
        if (skip > body_size) return true;
        pos = static_cast<size_t>(skip);
    }
    const size_t id_bytes = version == 2 ? 3 : 4;
    const size_t frame_header = version == 2 ? 6 : 10;
    while (pos + frame_header <= body_size && body[pos] != 0) {
        const std::string_view id(reinterpret_cast<const char*>(body + pos), id_bytes);
        uint32_t frame_size = 0;
        if (version == 2)
            frame_size = big_endian(body + pos + 3, 3);
        else if (version == 3)
            frame_size = big_endian(body + pos + 4, 4);
        else if (!synchsafe(body + pos + 4, frame_size))
            return true;
        const uint8_t format = version == 2 ? 0 : body[pos + 9];
        pos += frame_header;
        if (frame_size > body_size - pos) return true;
        const uint8_t* data = body + pos;
        size_t data_size = frame_size;
        pos += frame_size;
        // Compressed or encrypted frames are passed over.
        if (version == 3 && (format & 0xC0)) continue;
        if (version == 4 && (format & 0x0C)) continue;
        // A group byte, and in 2.4 a data length, come before the content.
        size_t skip = 0;
        if (version == 3 && (format & 0x20)) skip += 1;
        if (version == 4 && (format & 0x40)) skip += 1;
        if (version == 4 && (format & 0x01)) skip += 4;
        if (skip > data_size) continue;
        data += skip;
        data_size -= skip;
        std::vector<uint8_t> frame;
        if (version == 4 && ((format & 0x02) || (flags & FLAG_UNSYNCHRONISED))) {
            frame = resynchronise(data, data_size);
            data = frame.data();
            data_size = frame.size();
        }
        take_frame(id, {reinterpret_cast<const char*>(data), data_size}, fields);
    }
    return true;
}

// Version 1 fields have fixed widths and need no terminating zero; trailing
// zeros and spaces are filler. Their text is Latin-1.
bool parse_id3v1(const std::array<uint8_t, 128>& tag, Id3Fields& fields) {
    if (std::memcmp(tag.data(), "TAG", 3) != 0) return false;
    auto text = [&tag](size_t offset, size_t width) {
        std::string t(reinterpret_cast<const char*>(tag.data() + offset), width);
        t.resize(std::min(t.find('\0'), t.size()));
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return latin1_to_utf8(t);
    };
    fields.title = text(3, 30);
    fields.artist = text(33, 30);
    fields.album = text(63, 30);
    fields.year = text(93, 4);
    // Version 1.1 ends the comment with a zero byte and the track number.
    const bool has_track = tag[125] == 0 && tag[126] != 0;
    fields.comment = text(97, has_track ? 28 : 30);
    if (has_track) fields.track = std::to_string(tag[126]);
    if (tag[127] != 255) fields.genre = std::to_string(tag[127]);
    return true;
}

namespace {
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
}  // namespace

bool read_id3_file(const std::string& path, Id3Fields& fields) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    uint8_t header[HEADER_BYTES];
    uint32_t tag_size = 0;
    if (std::fread(header, 1, sizeof header, file.get()) == sizeof header && std::memcmp(header, "ID3", 3) == 0 &&
        synchsafe(header + 6, tag_size) && tag_size <= TAG_LIMIT) {
        std::vector<uint8_t> tag(HEADER_BYTES + tag_size);
        std::memcpy(tag.data(), header, HEADER_BYTES);
        if (std::fread(tag.data() + HEADER_BYTES, 1, tag_size, file.get()) == tag_size &&
            parse_id3v2(tag.data(), tag.size(), fields))
            return true;
    }
    std::array<uint8_t, 128> v1{};
    if (std::fseek(file.get(), -128, SEEK_END) != 0 || std::fread(v1.data(), 1, v1.size(), file.get()) != v1.size())
        return false;
    return parse_id3v1(v1, fields);
}

}  // namespace korb
