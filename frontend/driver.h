// The program's entry point: start-up, the kinds of run, the per-file encode
// loop and the exit statuses.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace korb {

struct EncoderFlags;
struct MeasuredFile;

int run_program(int argc, char** argv);

// "-" gives standard output; any other name is created or truncated and
// opened for reading and writing (the VBR header frame is read back and
// rewritten when the file is complete). Null on failure.
FILE* open_output_file(const std::string& name);

// Opens the input (the reader ends the program when it cannot) and the
// output. Null, after a message, when both name the same file or the output
// cannot be created; the input is then not touched.
FILE* open_files(EncoderFlags& flags, const std::string& in_name, const std::string& out_name);

// Encodes the open input into out. With continuation the samples still
// buffered stay in the encoder for the next file of a gapless run. The label
// is only displayed. 0 on success, 1 on an encode or write failure (every
// write is checked, buffered bytes are written out at the end).
int encode_stream(EncoderFlags& flags, FILE* out, bool continuation, const std::string& label,
                  const std::string& out_name);

// Writes the VBR header frame into a finished file and, with --replaygain,
// its track gain (the measurement goes into `measured` when given, for the
// album), then closes its output and its input. 0, or 1 after a message when
// the header frame, the gain or buffered bytes could not be written.
int finish_file(EncoderFlags& flags, FILE* out, MeasuredFile* measured = nullptr);
// Closes the output and the input of a file that is given up, without the
// VBR header frame; the output is removed when the run created it.
void abandon_file(FILE* out);

// An input (or the part of one that a file takes) and its output's name.
struct EncodingTarget {
    std::string label;
    std::string out_name;
};
// The configuration report and the "Encoding" lines at the start of a file:
// one "Encoding <label> to <name>" line per target, then the output format.
void print_encoding_report(const EncoderFlags& flags, const std::vector<EncodingTarget>& targets);
// Before each file: the histogram for the VBR limits, when it is shown.
void start_display(EncoderFlags& flags);

// The output name of one file of a nogap list: next to the input, or with
// use_directory in that directory; a final ".wav" becomes ".mp3", any other
// name gets ".mp3" appended.
void make_nogap_output_name(bool use_directory, const std::string& input, std::string& output,
                            const std::string& directory);

}  // namespace korb
