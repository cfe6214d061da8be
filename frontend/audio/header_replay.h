// A stream that cannot seek back (a pipe) loses the bytes that recognising
// its header read. While the header is read, the bytes are kept, so that an
// input that turns out to be raw PCM is read from its first byte, as a file
// is (read_input_bytes and skip_input_bytes, input_state.h, read them again).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace korb {

// Most bytes kept; reading the header through the stream ends there, so that
// a damaged header on a pipe cannot make it hold more.
constexpr size_t HEADER_REPLAY_LIMIT = 16u << 20;

// An unbuffered stream that reads from source and appends every byte it
// delivers to kept; close it with fclose (source stays open). Null when it
// cannot be made.
FILE* open_keeping_stream(FILE* source, std::vector<uint8_t>& kept);

}  // namespace korb
