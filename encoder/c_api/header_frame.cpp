// The header frame of a finished C interface stream: built from what the
// encoder handed out, as bytes or written over its reservation in a file.
#include <array>
#include <cstring>

#include "c_api/handle.h"
#include "state.h"
#include "tags/id3.h"
#include "tags/vbr_header.h"

namespace {

// Builds the frame into frame (VBR_HEADER_MAX_BYTES long): its length, or an error.
int build_frame(const korb_encoder* enc, uint8_t* frame) {
    if (!enc) return KORB_ERR_NULL_POINTER;
    if (!enc->coder) return KORB_ERR_NOT_CONFIGURED;
    if (!enc->flushed) return KORB_ERR_NOT_FLUSHED;
    const korb::EncoderFlags& coder = *enc->coder;
    if (!coder.write_vbr_header || enc->first_audio_header_seen < 4) return KORB_ERR_NO_HEADER_FRAME;
    const korb::StreamPlacement placement{
        static_cast<long>(enc->stream_bytes), static_cast<long>(enc->tag_bytes_in_stream),
        static_cast<long>(enc->tag_bytes_in_stream + coder.header_frame_bytes),
        enc->tags_in_stream && korb::id3_v1_wanted(coder.state->tags.id3) ? 128L : 0L};
    if (korb::build_vbr_header_frame(coder, coder.state->config, coder.state->output, coder.state->tags,
                                    enc->first_audio_header.data(), placement, frame) != 0)
        return KORB_ERR_NO_HEADER_FRAME;
    return coder.header_frame_bytes;
}

// Bytes of the ID3 version 2 tag at the file's start; 0 when there is none,
// -1 when the file cannot be read there.
long id3_v2_bytes_in(FILE* file) {
    uint8_t head[10];
    if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
    const size_t got = std::fread(head, 1, sizeof head, file);
    if (got < sizeof head || std::memcmp(head, "ID3", 3) != 0) return std::ferror(file) ? -1 : 0;
    long size = 0;
    for (int i = 6; i < 10; ++i) size = (size << 7) | (head[i] & 0x7F);
    return size + 10;
}

}  // namespace

extern "C" {

int korb_encoder_get_header_frame(const korb_encoder* enc, uint8_t* out, int capacity) {
    return korb::c_api::guarded([&]() -> int {
        std::array<uint8_t, korb::VBR_HEADER_MAX_BYTES> frame;
        const int length = build_frame(enc, frame.data());
        if (length < 0 || !out) return length;
        if (capacity < length) return KORB_ERR_BUFFER_TOO_SMALL;
        std::memcpy(out, frame.data(), static_cast<size_t>(length));
        return length;
    });
}

// The frame goes over the reservation, which follows the file's ID3 version 2
// tag; the first audio frame's header after it must be the one the encoder
// wrote, else the file does not hold this stream.
int korb_encoder_write_header_frame_to_file(const korb_encoder* enc, FILE* file) {
    return korb::c_api::guarded([&]() -> int {
        std::array<uint8_t, korb::VBR_HEADER_MAX_BYTES> frame;
        const int length = build_frame(enc, frame.data());
        if (length < 0) return length;
        if (!file) return KORB_ERR_NULL_POINTER;
        const long at = id3_v2_bytes_in(file);
        if (at < 0) return KORB_ERR_FILE;
        uint8_t first_header[4];
        if (std::fseek(file, at + length, SEEK_SET) != 0 ||
            std::fread(first_header, 1, sizeof first_header, file) != sizeof first_header ||
            std::memcmp(first_header, enc->first_audio_header.data(), sizeof first_header) != 0)
            return KORB_ERR_FILE;
        if (std::fseek(file, at, SEEK_SET) != 0 || std::fwrite(frame.data(), 1, length, file) != static_cast<size_t>(length) ||
            std::fflush(file) != 0 || std::fseek(file, 0, SEEK_END) != 0)
            return KORB_ERR_FILE;
        return KORB_OK;
    });
}

}  // extern "C"
