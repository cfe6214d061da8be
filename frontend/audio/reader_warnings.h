// Warnings the readers (FLAC, Ogg Vorbis, Monkey's Audio, WAVE, AIFF, MPEG)
// give about their input, worded alike for every kind. Each reader decides when, and
// gives each at most once.
#pragma once
#include <cstdint>
#include <string>

namespace korb {

struct Console;

// Each goes to the console when there is one (console_message).

// The input ended after `delivered` samples per channel: a warning when its
// header promised more (total; 0 when it promised nothing).
void warn_if_ended_early(Console* console, const std::string& name, uint64_t delivered, uint64_t total);

// The input held `delivered` samples per channel: a warning when its header
// promised fewer (total; 0 when it promised nothing).
void warn_if_longer(Console* console, const std::string& name, uint64_t delivered, uint64_t total);

// A seek to the sample failed; the reader then delivers nothing more.
void warn_seek_failed(Console* console, const std::string& name, uint64_t target);

}  // namespace korb
