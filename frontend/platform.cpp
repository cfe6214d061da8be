/*
 * Answers questions about streams and paths through isatty, fstat and stat, a failed call counting
 * as no, and moves the terminal cursor.
 */
#include "platform.h"

#include <sys/stat.h>
#include <unistd.h>

namespace korb {

bool stream_is_terminal(FILE* stream) { return stream && isatty(fileno(stream)) == 1; }

bool stream_is_regular_file(FILE* stream) {
    struct stat info {};
    return stream && fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

void terminal_cursor_up(FILE* stream, int rows) {
    std::fputc('\r', stream);
    // A count of 0 would mean 1 to the terminal.
    if (rows > 0) std::fprintf(stream, "\033[%dA", rows);
}

bool same_existing_file(const char* a, const char* b) {
    struct stat sa {};
    struct stat sb {};
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    // An inode number is unique only within its device, so both must match.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace korb
