// The output file name of each track of a cuesheet run.
#pragma once
#include <string>

#include "cuesheet.h"
#include "cuesheet_args.h"

namespace korb {

// Track k's name: in base-name mode the output name with the two-digit track
// number in front of its last component and ".mp3" appended; under a naming
// rule the rule with its escapes replaced (%t %p the track's title and
// performer, %T %P the disc's, %n the number, %% and $$ the character
// itself). Only the rule's own slashes make folders: texts from the sheet
// have theirs turned into '-'. A text never makes a name that is standard
// output, an empty, "." or ".." or hidden file name (then the name is the
// number form "01.mp3" in the rule's folder) or such a folder (left out when
// empty, else its leading dots become '-'). The texts are shortened at a
// character boundary until each component has at most NAME_MAX bytes and the
// name at most PATH_BUFFER_SIZE - 1. k is the track's position in the sheet.
std::string cuesheet_output_name(const CuesheetArgs& args, const Cuesheet& sheet, int k);

}  // namespace korb
