// The output files of a run: created, written with every failure told, and
// closed. An output this run created and no byte ever reached (the input
// failed before the first frame, the configuration was refused, the disk was
// full) is removed, however the run ends; so is one the run ends without
// finishing (an input that cannot be read on ends it in the middle): each
// output is owned by the file it belongs to, and removed when it goes
// unfinished.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korb {

// An output file of the run: its stream, and its path when this run created
// it (a file that existed before is the user's, and is never removed). One
// that is neither closed nor handed over when it goes is given up: closed,
// and removed when the run created it.
struct Console;

struct OutputFile {
    FILE* stream = nullptr;
    std::string created_path;  // empty for standard output and for a file that existed
    Console* console = nullptr;  // where a write error is told

    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    explicit operator bool() const { return stream != nullptr; }
};

// "-" is standard output; any other name is created or truncated and opened
// for reading and writing. No stream on failure.
OutputFile create_output_file(const std::string& name, Console* console);
// Writes every byte; false after "Error writing mp3 output \n".
bool write_output(OutputFile& out, const uint8_t* bytes, size_t count);
// Writes out the stream's buffer; false after the message when that fails.
bool flush_output(OutputFile& out);
// Closes the output; false when some byte could not be written (the message
// comes once, here or at the failed write). A file this run created that is
// still empty is removed. Standard output is flushed and stays open.
bool close_output_file(OutputFile& out);
// The output is complete and closed by the caller from now on (decode mode
// closes its own): its stream, no longer removed.
FILE* hand_over_output_file(OutputFile& out);
// Closes an output that is given up; removes it when this run created it.
// Standard output stays open.
void discard_output_file(OutputFile& out);

}  // namespace korb
