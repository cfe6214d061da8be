/*
 * Ties an output stream to the path that may have to be removed with it, one owner at a time.
 * create_output_file records the path only when the name did not exist before. Closing,
 * discarding, handing over and moving each empty the owner, so the destructor that follows finds
 * nothing left to do. Write failures are told on the console, and a stream already in error is not
 * reported again at close.
 */
#include "output_file.h"

#include <sys/stat.h>

#include <utility>

#include "progress.h"

namespace korb {

namespace {

void report_write_error(Console* console) { console_message(console, "Error writing mp3 output \n"); }

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// A failed stat or something other than a regular file, such as a device, counts as not empty, so
// closing never removes it.
bool is_empty_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

}  // namespace

OutputFile::OutputFile(OutputFile&& other) noexcept
    : stream(std::exchange(other.stream, nullptr)),
      created_path(std::move(other.created_path)),
      console(other.console) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // The output held so far is given up before its members are overwritten, or its stream
        // would leak; the test above keeps a self-assignment from discarding it.
        discard_output_file(*this);
        stream = std::exchange(other.stream, nullptr);
        created_path = std::move(other.created_path);
        console = other.console;
    }
    return *this;
}

OutputFile::~OutputFile() { discard_output_file(*this); }

OutputFile create_output_file(const std::string& name, Console* console) {
    OutputFile out;
    out.console = console;
    if (name == "-") {
        out.stream = stdout;  // no text mode to leave on this system
        return out;
    }
    // Asked before fopen, because "wb+" creates the file and the name would then exist in either
    // case.
    const bool existed = exists(name);
    out.stream = std::fopen(name.c_str(), "wb+");
    if (out.stream && !existed) out.created_path = name;
    return out;
}

bool write_output(OutputFile& out, const uint8_t* bytes, size_t count) {
    if (count == 0 || std::fwrite(bytes, 1, count, out.stream) == count) return true;
    report_write_error(out.console);
    return false;
}

bool flush_output(OutputFile& out) {
    if (std::fflush(out.stream) == 0) return true;
    report_write_error(out.console);
    return false;
}

bool close_output_file(OutputFile& output) {
    FILE* out = std::exchange(output.stream, nullptr);
    const std::string path = std::move(output.created_path);
    output.created_path.clear();
    if (!out) return true;
    // Standard output stays open for the next file of the run (the tracks of
    // a cuesheet may all go there); its bytes go out now.
    if (out == stdout) {
        const bool failed_before = std::ferror(out) != 0;
        const bool flushed = std::fflush(out) == 0;
        if (!flushed && !failed_before) report_write_error(output.console);
        // Clears the old error, or the next output sent here would count as failed from the start.
        std::clearerr(out);
        return flushed && !failed_before;
    }
    const bool failed_before = std::ferror(out) != 0;  // and told then
    const bool closed = std::fclose(out) == 0;
    if (!closed && !failed_before) report_write_error(output.console);
    // Checked only after fclose, since buffered bytes may reach the file no earlier than that.
    if (!path.empty() && is_empty_file(path)) std::remove(path.c_str());
    return closed && !failed_before;
}

FILE* hand_over_output_file(OutputFile& output) {
    output.created_path.clear();
    return std::exchange(output.stream, nullptr);
}

void discard_output_file(OutputFile& output) {
    FILE* out = std::exchange(output.stream, nullptr);
    const std::string path = std::move(output.created_path);
    output.created_path.clear();
    // What reached standard output cannot be taken back; it stays open for
    // the next file of the run.
    if (!out || out == stdout) return;
    std::fclose(out);
    if (!path.empty()) std::remove(path.c_str());
}

}  // namespace korb
