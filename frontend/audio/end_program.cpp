#include "end_program.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace korb {

void end_program(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::exit(status);
}

}  // namespace korb
