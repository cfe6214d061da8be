// The sequence that every file of a run goes through, whichever the kind of
// run (one file, a nogap list, the tracks of a cuesheet): open its input and
// its output, tell the encoder the input's facts and tags, configure,
// encode, finish. The calls into the encoder that a file needs are here.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/input_source.h"
#include "frontend_options.h"
#include "output_file.h"

namespace korb {

struct EncoderFlags;
struct MeasuredFile;

// How a step ends: status 0, or the status of the file's failure. With
// ends_run the run ends at once with that status: the input could not be
// opened or read on, or its close failed.
struct FileStatus {
    int status = 0;
    bool ends_run = false;
};

// A file of the run: its input and its output, both closed (the output
// removed when the run created it) if the file goes unfinished.
struct OpenFile {
    std::unique_ptr<InputSource> source;
    OutputFile out;
};

// "-" gives standard output; any other name is created or truncated and
// opened for reading and writing (the VBR header frame is read back and
// rewritten when the file is complete). No stream on failure. Write errors
// are told on the console.
OutputFile open_output_file(const std::string& name, Console* console);

// Opens the input as `kind` (INPUT_NONE: by its header) and tells the
// encoder its channel count, rate and length; the run's options then take
// what the input leaves to the next one (carry_to_next_input). A refusal is
// told and ends the run with its status; file.source stays null then.
FileStatus open_input(EncoderFlags& flags, FrontEndOptions& fe, InputFormat kind, const std::string& name,
                      OpenFile& file);

// Opens the input and then the output. Status -1, after a message, when both
// name the same file (the input is then not touched) or the output cannot be
// created; a refused input ends the run.
FileStatus open_files(EncoderFlags& flags, FrontEndOptions& fe, InputFormat kind, const std::string& in_name,
                      const std::string& out_name, OpenFile& file);

// --tag-by-input: the input's own tags become the output's ID3 fields.
// Before the configuration or the restart that writes the version 2 tag.
void take_input_tags(EncoderFlags& flags, const FrontEndOptions& fe, const InputSource& source);

// Derives the encoder's configuration from its settings and the input's
// facts. The result of derive_configuration: below 0, after the messages of
// a refused configuration.
int configure_encoder(EncoderFlags& flags, InputSource& source);

// The part of the input that a cuesheet track takes, told to the encoder
// too. An input that cannot be read up to the start ends the run.
FileStatus place_input(EncoderFlags& flags, const FrontEndOptions& fe, InputSource& source, uint32_t start,
                       uint32_t length);

// Encodes the input into file.out. With continuation the samples still
// buffered stay in the encoder for the next file of a gapless run. The label
// is only displayed. Status 1 on an encode or write failure (every write is
// checked, buffered bytes are written out at the end); an input that cannot
// be read on ends the run after its message.
FileStatus encode_stream(EncoderFlags& flags, const FrontEndOptions& fe, OpenFile& file, bool continuation,
                         const std::string& label, const std::string& out_name);

// Writes the VBR header frame into a finished file and, with --replaygain,
// its track gain (the measurement goes into `measured` when given, for the
// album), then closes its output and its input. Status 1 after a message
// when the header frame, the gain or buffered bytes could not be written; a
// failed close of the input ends the run (status 2).
FileStatus finish_file(EncoderFlags& flags, const FrontEndOptions& fe, OpenFile& file,
                       MeasuredFile* measured = nullptr);
// Closes the output and the input of a file that is given up, without the
// VBR header frame; the output is removed when the run created it.
void abandon_file(OpenFile& file);

// An input (or the part of one that a file takes) and its output's name.
struct EncodingTarget {
    std::string label;
    std::string out_name;
};
// The configuration report and the "Encoding" lines at the start of a file:
// one "Encoding <label> to <name>" line per target, then the output format.
void print_encoding_report(const EncoderFlags& flags, const std::vector<EncodingTarget>& targets);
// Before each file: the histogram for the VBR limits, when it is shown (it
// is not from then on when the console cannot show it).
void start_display(EncoderFlags& flags, FrontEndOptions& fe);

}  // namespace korb
