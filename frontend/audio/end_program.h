// Ending the program from the input readers: a message on standard error,
// then the exit status.
#pragma once

namespace korb {

[[noreturn]] void end_program(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace korb
