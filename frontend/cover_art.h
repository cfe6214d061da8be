// The front cover for the version 2 tag: a picture file (--ti), or the
// picture that lies beside a cuesheet.
#pragma once
#include <string>

namespace korb {

struct EncoderFlags;

// Reads a JPEG or PNG file of at most 16 MiB as the front cover. False, after
// a message that names the file ("Error: ..." or "Warning: ..." by severity),
// when it cannot be read, is of another kind or is larger; its size is checked
// before anything is read.
bool set_picture_file(EncoderFlags& flags, const std::string& path, const char* severity = "Error");

// cover.jpg, folder.jpg or front.jpg in the cuesheet's folder, the first that
// exists; empty when none does.
std::string picture_beside(const std::string& sheet_path);

}  // namespace korb
