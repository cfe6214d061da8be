#include "run_on_terminal.h"

#include <pty.h>
#include <unistd.h>

#include <stdexcept>

namespace korb::test {

RunResult run_korb_on_terminal(const std::vector<std::string>& args, const std::string& dir) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        exec_korb(args, dir);
    }
    // Reading ends with EIO once the program has exited and closed the terminal.
    RunResult r;
    r.out = read_until_end(master);
    r.status = wait_for_status(pid);
    return r;
}

}  // namespace korb::test
