// What the mp3val stream checker says about files.
#pragma once
#include <string>
#include <vector>

namespace korb::test {

// mp3val's warnings and errors about each of the files (checked in one run,
// in their order), one per line; empty for a clean file. A file without
// tags always gets the remark that it has none, which is left out unless
// tags are expected.
std::vector<std::string> stream_complaints(const std::vector<std::string>& paths, bool tags);

}  // namespace korb::test
