#include "mpeg_frame_search.h"

#include <algorithm>
#include <cstring>

#include "input.h"

namespace korb {

namespace {

constexpr int ID3V2_HEADER_BYTES = 10;

// Bytes read ahead of the search window, handed out before the stream's own.
struct ByteSource {
    FILE* stream;
    std::array<uint8_t, ID3V2_HEADER_BYTES> ahead{};
    size_t ahead_count = 0;
    size_t ahead_next = 0;

    // The next byte, or -1 at the end of the stream.
    int next() {
        if (ahead_next < ahead_count) return ahead[ahead_next++];
        return std::fgetc(stream);
    }
    bool fill(uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            int c = next();
            if (c < 0) return false;
            bytes[i] = static_cast<uint8_t>(c);
        }
        return true;
    }
};

bool is_album_id(const std::array<uint8_t, 4>& window) {
    return window[0] == 'A' && window[1] == 'i' && window[2] == 'D' && window[3] == 1;
}

// Bytes of the whole tag, footer included, or 0 when the ten bytes are no
// ID3 version 2 header (a size byte with its top bit set cannot be one).
long id3v2_tag_bytes(const std::array<uint8_t, ID3V2_HEADER_BYTES>& h) {
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF) return 0;
    long size = 0;
    for (int i = 6; i < 10; ++i) {
        if (h[i] & 0x80) return 0;
        size = size << 7 | h[i];
    }
    const bool footer = h[3] == 4 && (h[5] & 0x10);
    return ID3V2_HEADER_BYTES + size + (footer ? ID3V2_HEADER_BYTES : 0);
}

// Skips the ID3 version 2 tags that begin at the window; the window then
// holds the four bytes after them. A window that only looks like a tag's
// start is left for the byte-by-byte search, the bytes read after it kept.
bool skip_id3v2_tags(ByteSource& source, std::array<uint8_t, 4>& window) {
    while (window[0] == 'I' && window[1] == 'D' && window[2] == '3') {
        std::array<uint8_t, ID3V2_HEADER_BYTES> header{};
        std::memcpy(header.data(), window.data(), window.size());
        size_t got = 0;
        while (got < 6) {
            int c = source.next();
            if (c < 0) break;
            header[4 + got++] = static_cast<uint8_t>(c);
        }
        long tag_bytes = got == 6 ? id3v2_tag_bytes(header) : 0;
        if (tag_bytes == 0) {
            // Not a tag: these bytes go through the search like any others.
            source.ahead = {};
            std::memcpy(source.ahead.data(), header.data() + 4, got);
            source.ahead_count = got;
            source.ahead_next = 0;
            return true;
        }
        if (!skip_bytes(source.stream, tag_bytes - ID3V2_HEADER_BYTES)) return false;
        if (!source.fill(window.data(), window.size())) return false;
    }
    return true;
}

}  // namespace

bool is_mpeg_frame_header(const uint8_t b[4]) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    const int version = (b[1] >> 3) & 3;
    const int layer = (b[1] >> 1) & 3;
    const int bitrate_index = b[2] >> 4;
    const int rate_index = (b[2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitrate_index == 15 || rate_index == 3) return false;
    // The pairs are forbidden in MPEG-1 only; the lower sampling frequencies
    // of MPEG-2 allow every bitrate with every mode.
    const int mode = b[3] >> 6;
    if (layer == 2 && version == 3 && (LAYER2_FORBIDDEN_MODES[bitrate_index] >> mode & 1)) return false;
    return true;
}

bool find_first_frame(FILE* stream, FirstFrameStart& start) {
    ByteSource source{stream};
    std::array<uint8_t, 4> window{};
    if (!source.fill(window.data(), window.size())) return false;
    if (is_album_id(window)) {
        uint8_t length_bytes[2];
        if (!source.fill(length_bytes, 2)) return false;
        int length = length_bytes[0] | length_bytes[1] << 8;
        std::fprintf(stderr, "Album ID found.  length=%i \n", length);
        // A length shorter than the block's own six bytes skips nothing, rather than going back.
        if (!skip_bytes(stream, std::max(length - 6, 0))) return false;
        if (!source.fill(window.data(), window.size())) return false;
    }
    if (!skip_id3v2_tags(source, window)) return false;
    while (!is_mpeg_frame_header(window.data())) {
        int c = source.next();
        if (c < 0) return false;
        std::memmove(window.data(), window.data() + 1, 3);
        window[3] = static_cast<uint8_t>(c);
    }
    std::memcpy(start.bytes.data(), window.data(), window.size());
    start.count = window.size();
    while (source.ahead_next < source.ahead_count)
        start.bytes[start.count++] = source.ahead[source.ahead_next++];
    return true;
}

}  // namespace korb
