// The program's entry point: start-up, the kinds of run (one file, a nogap
// list, cuesheet mode, decode mode) and the exit statuses.
#pragma once
#include <string>

namespace korb {

int run_program(int argc, char** argv);

// The output name of one file of a nogap list: next to the input, or with
// use_directory in that directory; a final ".wav" becomes ".mp3", any other
// name gets ".mp3" appended.
void make_nogap_output_name(bool use_directory, const std::string& input, std::string& output,
                            const std::string& directory);

}  // namespace korb
