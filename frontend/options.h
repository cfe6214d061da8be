// The option parser: turns an argument vector (the words of the KORBOPT
// environment variable and the command line) into encoder settings, front-end
// settings, the input and output names and the nogap input list.
#pragma once
#include <string>
#include <vector>

#include "frontend_options.h"

namespace korb {

struct EncoderFlags;

// A name that gets an extension (".mp3", ".wav") appended is first cut to this
// many bytes, so that the result fits in a path buffer.
constexpr size_t NAME_STEM_LIMIT = PATH_BUFFER_SIZE - 4;

constexpr int PARSE_OK = 0;
constexpr int PARSE_FAILED = -1;      // a message or the short usage was printed
constexpr int PARSE_TEXT_SHOWN = -2;  // a help, version, licence or genre text was printed

// argv[0] is the program name used in messages. The encoder's settings go
// into flags, the front end's own into fe. nogap_names may be null (a
// --nogap list is then refused); on entry *nogap_count is its capacity, on
// success the number of names stored. Names are cut at PATH_BUFFER_SIZE bytes.
int parse_arguments(EncoderFlags& flags, FrontEndOptions& fe, int argc, const char* const* argv,
                    std::string& in_path, std::string& out_path, std::vector<std::string>* nogap_names,
                    int* nogap_count);

// The index of the argument that parse_arguments takes as the first file
// name (the input name, or the first name of a nogap list): option values are
// skipped as the parser consumes them. 0 when there is none.
int input_name_index(int argc, const char* const* argv);

// Parses the words of an option string (the KORBOPT environment variable;
// null or empty for none) followed by the command line's arguments, as one
// command line: the option string's words stand first, after the program
// name argv[0]. The string is cut into words at every single space (two
// spaces make an empty word); at most MAX_OPTION_STRING_WORDS words are
// taken, and a warning names the cut.
constexpr int MAX_OPTION_STRING_WORDS = 126;
int parse_command_line(EncoderFlags& flags, FrontEndOptions& fe, const char* option_string, int argc,
                       const char* const* argv, std::string& in_path, std::string& out_path,
                       std::vector<std::string>* nogap_names, int* nogap_count);

// Whether the option string and the command line, read as parse_command_line
// reads them, end with the verbosity of --quiet or --silent. Parses nothing
// and prints nothing: the start-up lines, written before the parser's own
// messages, depend on it.
bool quiet_run_requested(const char* option_string, int argc, const char* const* argv);

// Applies the preset of a --preset name (an alias, "medium", "standard",
// "extreme", "insane" or an average bitrate 8..320), modified by fast and
// cbr. -1 after printing a text: the preset help for "help", else the reason
// the name was refused. The program name fills the texts' examples.
int preset_by_name(EncoderFlags& flags, bool fast, bool cbr, const char* name,
                   const char* program_name);

// Every option the parser knows, as it is written on the command line:
// "-b" for a letter, "--abr" for a word (words are matched ignoring case).
std::vector<std::string> option_names();

// A --resample value in kHz (or Hz from 1000 on) as one of the nine MPEG rates
// in Hz; 0, after a message, for any other value.
int resample_rate_from_text(const char* value);

}  // namespace korb
