#include "output_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "progress.h"

namespace korb {

namespace {

// Files this run created, while they are open. A file that existed before is
// the user's, and is never removed. The tracks of a cuesheet run create and
// close theirs on several threads.
struct CreatedOutput {
    FILE* file;
    std::string path;
};
std::vector<CreatedOutput> created_outputs;
std::mutex created_outputs_lock;

void report_write_error() { console_message("Error writing mp3 output \n"); }

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool is_empty_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

// Forgets the file; true when this run created it, with its path.
bool take_created(FILE* file, std::string& path) {
    std::lock_guard<std::mutex> lock(created_outputs_lock);
    auto it = std::find_if(created_outputs.begin(), created_outputs.end(),
                           [file](const CreatedOutput& c) { return c.file == file; });
    if (it == created_outputs.end()) return false;
    path = it->path;
    created_outputs.erase(it);
    return true;
}

}  // namespace

FILE* create_output_file(const std::string& name) {
    if (name == "-") return stdout;  // no text mode to leave on this system
    const bool existed = exists(name);
    FILE* file = std::fopen(name.c_str(), "wb+");
    if (file && !existed) {
        std::lock_guard<std::mutex> lock(created_outputs_lock);
        created_outputs.push_back({file, name});
    }
    return file;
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
    // Standard output stays open for the next file of the run (the tracks of
    // a cuesheet may all go there); its bytes go out now.
    if (out == stdout) {
        const bool failed_before = std::ferror(out) != 0;
        const bool flushed = std::fflush(out) == 0;
        if (!flushed && !failed_before) report_write_error();
        std::clearerr(out);
        return flushed && !failed_before;
    }
    std::string path;
    const bool created = take_created(out, path);
    const bool failed_before = std::ferror(out) != 0;  // and told then
    const bool closed = std::fclose(out) == 0;
    if (!closed && !failed_before) report_write_error();
    if (created && is_empty_file(path)) std::remove(path.c_str());
    return closed && !failed_before;
}

void hand_over_output_file(FILE* out) {
    std::string path;
    take_created(out, path);
}

void discard_output_file(FILE* out) {
    // What reached standard output cannot be taken back; it stays open for
    // the next file of the run.
    if (out == stdout) return;
    std::string path;
    const bool created = take_created(out, path);
    std::fclose(out);
    if (created) std::remove(path.c_str());
}

void discard_unfinished_outputs() {
    std::lock_guard<std::mutex> lock(created_outputs_lock);
    while (!created_outputs.empty()) {
        CreatedOutput output = created_outputs.back();
        created_outputs.pop_back();
        std::fclose(output.file);
        std::remove(output.path.c_str());
    }
}

}  // namespace korb
