// The output bit buffer: appending bits with the pending frame headers
// inserted at their stream positions, raw bytes, and the copy-out.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "bitstream/bitstream.h"
#include "bitstream/crc16.h"
#include "common/messages.h"
#include "configuration/configuration.h"

namespace korb {

namespace {

// Compilers make this one byte-swapping store.
void store_big_endian(uint8_t* p, uint64_t v) {
    for (int k = 0; k < 8; ++k) p[k] = static_cast<uint8_t>(v >> (56 - 8 * k));
}

// Starts the next byte. With headers on, the oldest pending header goes in
// first when the stream has reached its position. Bytes beyond the buffer's
// end are counted but not stored, so the stream positions stay right and
// memory stays safe when a client does not copy out.
void open_byte(const Configuration& config, StreamOutput& out, bool with_headers) {
    BitBuffer& bb = out.bit_buffer;
    HeaderRing& ring = out.header_ring;
    int end_before = bb.byte_index + 1;
    ++bb.byte_index;
    HeaderEntry& pending = ring.entries[ring.read_index];
    // An empty ring (read index at the write index) holds no built header.
    if (with_headers && ring.read_index != ring.write_index &&
        pending.write_timing == bb.total_bits) {
        int n = std::clamp(config.side_info_bytes, 0, static_cast<int>(pending.buf.size()));
        int room = bb.capacity - bb.byte_index;
        if (room > 0) std::memcpy(bb.bytes.get() + bb.byte_index, pending.buf.data(), std::min(n, room));
        bb.byte_index += n;
        bb.total_bits += 8 * n;
        ring.read_index = (ring.read_index + 1) % MAX_HEADER_BUF;
    }
    if (bb.byte_index < bb.capacity) bb.bytes[bb.byte_index] = 0;
    bb.bits_free = 8;
    if (end_before <= bb.capacity && bb.byte_index + 1 > bb.capacity)
        report_error(config, "Error: bit buffer full, output bytes lost\n");
}

// The low count bits of value (count up to 64), most significant first: the
// rest of the open byte, then whole bytes, then the start of a new one.
void append_bits(const Configuration& config, StreamOutput& out, uint64_t value, int count, bool with_headers) {
    BitBuffer& bb = out.bit_buffer;
    if (count <= 0) return;
    auto bits_below = [value](int end, int k) {  // k bits of value that end above bit `end`
        return end >= 64 ? 0u : static_cast<unsigned>((value >> end) & ((1u << k) - 1));
    };
    if (bb.bits_free > 0) {
        const int k = std::min(count, bb.bits_free);
        count -= k;
        bb.bits_free -= k;
        if (bb.byte_index < bb.capacity) bb.bytes[bb.byte_index] |= static_cast<uint8_t>(bits_below(count, k) << bb.bits_free);
        bb.total_bits += k;
    }
    if (count == 0) return;
    // No header falls due at any byte this call opens and the buffer has room
    // for them all: the bytes go straight in.
    const HeaderRing& ring = out.header_ring;
    const int due = ring.entries[ring.read_index].write_timing - bb.total_bits;
    const bool no_header = !with_headers || ring.read_index == ring.write_index || due < 0 || due >= count;
    // They go as one eight-byte store, most significant byte first, whose
    // bytes beyond the last bit are opened afresh later.
    if (no_header && bb.byte_index + 8 < bb.capacity) {
        bb.total_bits += count;
        const uint64_t aligned = value << (64 - count);
        store_big_endian(bb.bytes.get() + bb.byte_index + 1, aligned);
        bb.byte_index += (count + 7) / 8;
        bb.bits_free = (8 - count % 8) % 8;
        return;
    }
    while (count >= 8) {
        open_byte(config, out, with_headers);
        count -= 8;
        bb.bits_free = 0;
        if (bb.byte_index < bb.capacity) bb.bytes[bb.byte_index] = static_cast<uint8_t>(bits_below(count, 8));
        bb.total_bits += 8;
    }
    if (count > 0) {
        open_byte(config, out, with_headers);
        bb.bits_free = 8 - count;
        if (bb.byte_index < bb.capacity) bb.bytes[bb.byte_index] = static_cast<uint8_t>(bits_below(0, count) << bb.bits_free);
        bb.total_bits += count;
    }
}

}  // namespace

void bitbuffer_init(StreamOutput& out) {
    BitBuffer& bb = out.bit_buffer;
    bb.bytes.reset(new (std::nothrow) uint8_t[BIT_BUFFER_BYTES]());
    bb.capacity = bb.bytes ? BIT_BUFFER_BYTES : 0;
    bb.total_bits = 0;
    bb.byte_index = -1;
    bb.bits_free = 0;
    out.header_ring = HeaderRing{};
}

void put_bits(const Configuration& config, StreamOutput& out, uint32_t value, int count) {
    append_bits(config, out, value, count, true);
}

void put_bits64(const Configuration& config, StreamOutput& out, uint64_t value, int count) {
    append_bits(config, out, value, count, true);
}

void put_header_bits(StreamOutput& out, uint32_t value, int count) {
    HeaderEntry& e = out.header_ring.entries[out.header_ring.write_index];
    constexpr int capacity_bits = 8 * static_cast<int>(sizeof e.buf);
    while (count > 0 && e.bit_pos < capacity_bits) {
        int bits_free = 8 - (e.bit_pos & 7);
        int k = std::min(count, bits_free);
        count -= k;
        uint32_t chunk = count >= 32 ? 0 : (value >> count) & ((1u << k) - 1);
        e.buf[e.bit_pos >> 3] |= static_cast<uint8_t>(chunk << (bits_free - k));
        e.bit_pos += k;
    }
}

void append_raw_byte(const Configuration& config, StreamOutput& out, uint8_t byte) {
    append_raw_bytes(config, out, &byte, 1);
}

// The headers move once for the whole block: a picture of megabytes would
// otherwise walk the ring once per byte.
void append_raw_bytes(const Configuration& config, StreamOutput& out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) append_bits(config, out, bytes[i], 8, false);
    const int bits = static_cast<int>(8 * count);
    for (HeaderEntry& e : out.header_ring.entries) e.write_timing += bits;
}

bool bitbuffer_make_room(StreamOutput& out, int bytes) {
    BitBuffer& bb = out.bit_buffer;
    const int used = std::min(bb.byte_index + 1, bb.capacity);
    if (bytes <= bb.capacity - (bb.byte_index + 1)) return true;
    if (bytes > INT32_MAX - BIT_BUFFER_BYTES - used) return false;
    const int capacity = used + bytes + BIT_BUFFER_BYTES;
    StageBlock<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]());
    if (!grown) return false;
    if (used > 0) std::memcpy(grown.get(), bb.bytes.get(), used);
    bb.bytes = std::move(grown);
    bb.capacity = capacity;
    return true;
}

int copy_out(StreamOutput& out, uint8_t* dest, int capacity, bool update_crc) {
    BitBuffer& bb = out.bit_buffer;
    // Bytes lost to a full buffer were never stored.
    int n = std::min(bb.byte_index + 1, bb.capacity);
    if (n <= 0) return 0;
    if ((capacity != 0 && capacity < n) || !dest) return -1;
    std::memcpy(dest, bb.bytes.get(), n);
    bb.byte_index = -1;
    bb.bits_free = 0;
    if (update_crc) out.music_crc = crc16_arc_update(out.music_crc, dest, n);
    return n;
}

}  // namespace korb
