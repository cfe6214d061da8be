// Writing the ID3 version 2.3 tag (at the start of the stream) and the
// version 1.1 tag (at its end) into the bit buffer.
#pragma once

#include <string>

#include "tags/id3_settings.h"

namespace korb {

struct Configuration;
struct StreamOutput;

// Whether the settings call for each tag.
bool id3_v1_wanted(const Id3Settings& id3);
bool id3_v2_wanted(const Id3Settings& id3);

// The bytes of each tag; empty when the settings call for none.
std::string id3_v2_tag(const Id3Settings& id3);
std::string id3_v1_tag(const Id3Settings& id3);

// Appends the version 2 tag to the bit buffer. Returns its size, 0 when no
// tag is wanted, -1 when the bit buffer has no room for it.
int id3_write_v2(const Configuration& config, StreamOutput& output, const Id3Settings& id3);
// Appends the version 1 tag to the bit buffer. Returns 128, 0 when no tag is
// wanted, -1 when the bit buffer has no room for it.
int id3_write_v1(const Configuration& config, StreamOutput& output, const Id3Settings& id3);

}  // namespace korb
