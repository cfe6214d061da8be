/*
 * Runs korb with its standard output on a pipe by setting stdout_pipe for run_korb.
 */
#include "run_into_pipe.h"

namespace korb::test {

RunResult run_korb_into_pipe(const std::vector<std::string>& args, const std::string& dir) {
    RunOptions options;
    options.dir = dir;
    options.stdout_pipe = true;
    return run_korb(args, options);
}

}  // namespace korb::test
