// Warnings the readers (FLAC, Ogg Vorbis, Monkey's Audio, WAVE, AIFF, MPEG)
// give about their input, worded alike for every kind. Each reader decides when, and
// gives each at most once.
#pragma once
#include <cstdint>
#include <string>

namespace korb {

// The input ended after `delivered` samples per channel: a warning when its
// header promised more (total; 0 when it promised nothing).
void warn_if_ended_early(const std::string& name, uint64_t delivered, uint64_t total);

// The input held `delivered` samples per channel: a warning when its header
// promised fewer (total; 0 when it promised nothing).
void warn_if_longer(const std::string& name, uint64_t delivered, uint64_t total);

// A seek to the sample failed; the reader then delivers nothing more.
void warn_seek_failed(const std::string& name, uint64_t target);

}  // namespace korb
