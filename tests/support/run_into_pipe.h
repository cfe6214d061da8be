// Running the korb program with its standard output on a pipe, as in
// "korb --decode album.mp3 - | aplay".
#pragma once
#include <string>
#include <vector>

#include "run_program.h"

namespace korb::test {

// `out` receives what the program wrote into the pipe, `err` its standard error.
RunResult run_korb_into_pipe(const std::vector<std::string>& args, const std::string& dir = "");

}  // namespace korb::test
