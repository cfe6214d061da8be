#include "output_file.h"

namespace korb {

namespace {

void report_write_error() { std::fputs("Error writing mp3 output \n", stderr); }

}  // namespace

FILE* create_output_file(const std::string& name) {
    if (name == "-") return stdout;  // no text mode to leave on this system
    return std::fopen(name.c_str(), "wb+");
}

bool write_output(FILE* out, const uint8_t* bytes, size_t count) {
    if (count == 0 || std::fwrite(bytes, 1, count, out) == count) return true;
    report_write_error();
    return false;
}

bool flush_output(FILE* out) {
    if (std::fflush(out) == 0) return true;
    report_write_error();
    return false;
}

bool close_output_file(FILE* out) {
    const bool failed_before = std::ferror(out) != 0;  // and told then
    const bool closed = std::fclose(out) == 0;
    if (!closed && !failed_before) report_write_error();
    return closed && !failed_before;
}

}  // namespace korb
