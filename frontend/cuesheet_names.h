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
// itself). Texts from the sheet cannot add folders to the name. At most
// PATH_BUFFER_SIZE - 1 bytes. k is the track's position in the sheet.
std::string cuesheet_output_name(const CuesheetArgs& args, const Cuesheet& sheet, int k);

}  // namespace korb
