// Decodes a Monkey's Audio file with KORB's decoder and drops the samples:
// korb_ape_decode IN.ape. The benchmark times the whole process.
#include <cstdio>
#include <vector>

#include "ape/ape_decoder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IN.ape\n", argv[0]);
        return 1;
    }
    korb::ApeOpenError error;
    korb::ApeDecoderHandle decoder = korb::ape_decompress_create(argv[1], error);
    if (!decoder) {
        std::fprintf(stderr, "%s: cannot open %s (error %d)\n", argv[0], argv[1], error.code);
        return 1;
    }
    std::vector<uint8_t> buffer(1152 * 6);
    int got = 0;
    int result = korb::APE_OK;
    do {
        result = korb::ape_decompress_get_data(*decoder, buffer.data(), 1152, got);
    } while (got > 0 && result == korb::APE_OK);
    if (result != korb::APE_OK) {
        std::fprintf(stderr, "%s: %s is damaged\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
