/*
 * Records what header parsing reads from a source, and later delivers recorded bytes again before
 * fresh ones. Both input functions advance replay_position through the replay and turn to the
 * handle only for what it cannot supply.
 */
#include "header_replay.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

#include "input.h"
#include "input_source.h"

namespace korb {

namespace {

ssize_t read_and_keep(void* cookie, char* buffer, size_t size) {
    KeepingSource& k = *static_cast<KeepingSource*>(cookie);
    // With the limit reached, size becomes 0 and the parser sees an end of file. Since kept never
    // grows past the limit here, the subtraction cannot wrap.
    size = std::min(size, HEADER_REPLAY_LIMIT - k.kept->size());
    size_t got = std::fread(buffer, 1, size, k.source);
    k.kept->insert(k.kept->end(), buffer, buffer + got);
    if (got == 0 && std::ferror(k.source)) return -1;
    return static_cast<ssize_t>(got);
}

}  // namespace

FILE* open_keeping_stream(KeepingSource& source) {
    cookie_io_functions_t functions{};
    functions.read = read_and_keep;
    FILE* stream = fopencookie(&source, "rb", functions);
    // Unbuffered, so that it takes from the source exactly what the header readers use.
    if (stream) std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

size_t read_input_bytes(InputSource& in, uint8_t* to, size_t count) {
    size_t taken = std::min(count, in.replay.size() - in.replay_position);
    if (taken > 0) {
        std::memcpy(to, in.replay.data() + in.replay_position, taken);
        in.replay_position += taken;
    }
    if (taken == count) return count;
    return taken + std::fread(to + taken, 1, count - taken, in.handle);
}

bool skip_input_bytes(InputSource& in, long count) {
    // With 10 bytes left to replay, a count of 25 uses up those and skips 15 in the handle.
    long taken = std::min(count, static_cast<long>(in.replay.size() - in.replay_position));
    if (taken > 0) in.replay_position += static_cast<size_t>(taken);
    return count == taken || skip_bytes(in.handle, count - taken);
}

}  // namespace korb
