/*
 * Runs the script through run_command and joins both captured streams, so an uncaught exception's
 * traceback appears in the returned text.
 */
#include "run_python.h"

#include "run_program.h"

namespace korb::test {

std::string run_python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run_command(argv, "", {"PYTHONIOENCODING=utf-8"});
    return r.out + r.err;
}

}  // namespace korb::test
