// A stream that cannot seek back (a pipe) loses the bytes that recognising
// its header read. While the header is read, the bytes are kept, so that an
// input that turns out to be raw PCM is read from its first byte, as a file
// is (read_input_bytes and skip_input_bytes, input_source.h, read them again).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace korb {

// Most bytes kept; reading the header through the stream ends there, so that
// a damaged header on a pipe cannot make it hold more.
constexpr size_t HEADER_REPLAY_LIMIT = 16u << 20;

// Where a keeping stream reads from and what it has kept.
struct KeepingSource {
    FILE* source = nullptr;
    std::vector<uint8_t>* kept = nullptr;
};

// An unbuffered stream that reads from the source and appends every byte it
// delivers to the kept bytes; close it with fclose (the source stays open).
// The record must outlive the stream. Null when it cannot be made.
FILE* open_keeping_stream(KeepingSource& source);

}  // namespace korb
