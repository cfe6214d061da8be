/*
 * Prints a last message, then exits, or throws ProgramEnd when the calling thread has asked for
 * that.
 */
#include "end_program.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "progress.h"

namespace korb {

namespace {
thread_local bool end_program_throws = false;
}  // namespace

void end_program(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    console_vmessage(format, args);
    va_end(args);
    if (end_program_throws) {
        // Exiting flushes the streams by itself; a throw does not.
        std::fflush(stderr);
        throw ProgramEnd{status};
    }
    std::exit(status);
}

bool set_end_program_throws(bool on) {
    bool before = end_program_throws;
    end_program_throws = on;
    return before;
}

}  // namespace korb
