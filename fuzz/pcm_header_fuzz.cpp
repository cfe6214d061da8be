// Fuzzes the WAVE, AIFF and raw readers: the first bytes choose the readers'
// raw settings and whether the input is a file or a pipe, the rest is
// the input. It is opened, read to its end block by block (32- and 16-bit
// blocks by turns, with a skip now and then) and closed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/input.h"

namespace {

struct Setup {
    int file = memfd_create("korb-fuzz-input", 0);
    std::string path = "/proc/self/fd/" + std::to_string(file);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korb;
    static Setup setup;
    if (size < 3) return 0;

    constexpr int widths[] = {8, 16, 24, 32, 12, 0};
    SourceOptions options;
    options.raw_bit_width = widths[data[0] % 6];
    options.kind = data[0] & 0x80 ? INPUT_RAW : INPUT_NONE;
    options.swap_bytes = data[1] & 1;
    options.raw_channels = data[1] & 2 ? 2 : 1;
    options.raw_rate_hz = 44100;
    const uint8_t skip_every = data[2];

    // A pipe holds up to 64 KiB, so the whole input is written before it is read.
    const bool piped = data[1] & 4;
    std::string path = setup.path;
    int pipe_ends[2] = {-1, -1};
    if (piped) {
        if (pipe(pipe_ends) != 0) return 0;
        bool written = write(pipe_ends[1], data + 3, size - 3) == static_cast<ssize_t>(size - 3);
        close(pipe_ends[1]);
        if (!written) {
            close(pipe_ends[0]);
            return 0;
        }
        path = "/proc/self/fd/" + std::to_string(pipe_ends[0]);
    } else if (ftruncate(setup.file, 0) != 0 ||
               pwrite(setup.file, data + 3, size - 3, 0) != static_cast<ssize_t>(size - 3)) {
        return 0;
    }
    // A refused input and a read that fails are answers too; the source is
    // closed however it ends.
    if (OpenedSource opened = open_source(path, options); opened.source) {
        InputSource& source = *opened.source;
        PcmBlock block;
        PcmBlock16 block16;
        for (int n = 1, round = 0; n > 0 && round < 100000; ++round) {
            if (skip_every && round % skip_every == 0) seek_source(source, skip_every);
            n = round & 1 ? read_source_block16(source, block16, 1152) : read_source_block(source, block, 1152);
        }
    }
    if (piped) close(pipe_ends[0]);
    return 0;
}
