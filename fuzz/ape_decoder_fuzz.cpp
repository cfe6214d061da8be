// Any bytes as a Monkey's Audio file: opened, decoded to the end (and again
// from a block the input names), its tags read. The decoder opens files by
// path, so the bytes become an in-memory file with a path of its own.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ape/ape_decoder.h"
#include "audio/apev2_tag.h"

namespace {

// Enough to reach every frame of a small file; a header may claim far more.
constexpr int64_t MAX_BLOCKS = 1 << 18;

void decode(korb::ApeDecoder& decoder, std::vector<uint8_t>& buffer) {
    int64_t delivered = 0;
    for (int got = 1; got > 0 && delivered < MAX_BLOCKS; delivered += got)
        korb::ape_decompress_get_data(decoder, buffer.data(), 1152, got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = memfd_create("ape", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

    korb::ApeOpenError error;
    korb::ApeDecoderHandle decoder = korb::ape_decompress_create(path, error);
    if (decoder) {
        std::vector<uint8_t> buffer(1152 * 6);
        decode(*decoder, buffer);
        uint32_t block = 0;
        if (size >= 4) std::memcpy(&block, data + size - 4, 4);
        korb::ape_decompress_seek(*decoder, block % (ape_decompress_get_info(*decoder, korb::APE_INFO_TOTAL_BLOCKS) + 2));
        decode(*decoder, buffer);
    }
    std::array<uint8_t, 128> tag;
    korb::ape_get_id3_tag(path, tag);
    korb::ApeTagFields fields;
    korb::read_apev2_tag(path, fields);
    return 0;
}
