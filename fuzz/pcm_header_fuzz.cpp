// Fuzzes the WAVE, AIFF and raw readers: the first bytes choose the front
// end's raw settings and whether the input is a file or a pipe, the rest is
// the input. It is opened, read to its end block by block (32- and 16-bit
// blocks by turns, with a skip now and then) and closed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/end_program.h"
#include "audio/input.h"
#include "audio/input_state.h"
#include "frontend_options.h"
#include "korb.h"

namespace korb {

// What the target catches where the program would have ended.
struct ProgramEnded {
    int status;
};

// The readers' end of the program becomes an exception here, so that one run
// goes on with the next input. This definition takes the place of the front
// end's own (the linker then leaves that one out).
void end_program(int status, const char* format, ...) {
    // Formats the message as the real one does, so that its arguments are checked too.
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw ProgramEnded{status};
}

}  // namespace korb

namespace {

struct Setup {
    korb::EncoderFlags* flags = korb::encoder_new();
    int file = memfd_create("korb-fuzz-input", 0);
    std::string path = "/proc/self/fd/" + std::to_string(file);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korb;
    static Setup setup;
    if (size < 3) return 0;

    constexpr int widths[] = {8, 16, 24, 32, 12, 0};
    frontend_options = FrontEndOptions{};
    frontend_options.raw_bit_width = widths[data[0] % 6];
    frontend_options.input_format = data[0] & 0x80 ? INPUT_RAW : INPUT_NONE;
    frontend_options.swap_bytes = data[1] & 1;
    set_input_channels(*setup.flags, data[1] & 2 ? 2 : 1);
    set_input_rate_hz(*setup.flags, 44100);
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
    try {
        open_input_file(*setup.flags, path.c_str());
        PcmBlock block;
        PcmBlock16 block16;
        for (int n = 1, round = 0; n > 0 && round < 100000; ++round) {
            if (skip_every && round % skip_every == 0) seek_input_samples(*setup.flags, skip_every);
            n = round & 1 ? read_pcm_block16(*setup.flags, block16) : read_pcm_block(*setup.flags, block);
        }
        close_input_file(input_state.handle);
    } catch (const ProgramEnded&) {
        // What the end of the program would have closed.
        if (input_state.header_stream) std::fclose(input_state.header_stream);
        input_state.header_stream = nullptr;
        if (input_state.handle) std::fclose(input_state.handle);
        input_state.handle = nullptr;
    }
    if (piped) close(pipe_ends[0]);
    return 0;
}
