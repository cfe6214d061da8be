// The program's entry point: start-up, the kinds of run, the per-file encode
// loop and the exit statuses.
#pragma once

namespace korb {

int run_program(int argc, char** argv);

}  // namespace korb
