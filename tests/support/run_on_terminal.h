// Running the korb program with a pseudo-terminal as its console.
#pragma once
#include <string>
#include <vector>

#include "run_program.h"

namespace korb::test {

// Runs the korb binary in the directory (when not empty) with standard input,
// output and error on a pseudo-terminal; `out` receives everything the
// terminal showed (line ends as CR LF), `err` stays empty.
RunResult run_korb_on_terminal(const std::vector<std::string>& args, const std::string& dir = "");

}  // namespace korb::test
