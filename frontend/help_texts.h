// The fixed texts of the program: banner, usage texts, long help, licence,
// the preset texts, the table of sample rates and bitrates and the genre
// list. Each writes to the given stream.
#pragma once
#include <cstdio>

namespace korb {

struct EncoderFlags;

// The banner for a version text and project address: one line when it fits in
// 80 columns, else the address in parentheses ending in column 80 on a second line.
void write_banner(FILE* stream, const char* version, const char* address);
// The banner of this build (version_full, project_address).
void print_banner(FILE* stream);

void print_short_usage(FILE* stream, const char* program_name);
// Names the current VBR quality as the default of -V.
void print_usage_help(const EncoderFlags& flags, FILE* stream, const char* program_name);
// With pauses, waits for a key on standard input after each of its first seven pieces.
void print_long_help(const EncoderFlags& flags, FILE* stream, const char* program_name, bool pause);
void print_licence_text(FILE* stream);
// The kinds of input the program reads, as one line of text.
const char* supported_input_kinds();
void print_bitrate_table(FILE* stream);

// Banner and the guide to the presets (--preset help); no final line end.
void print_preset_help(FILE* stream);
// Banner and the list of valid --preset profiles, naming the program in its examples.
void print_invalid_profile(FILE* stream, const char* program_name);
// Banner and the message for an average-bitrate preset outside its range.
void print_preset_out_of_range(FILE* stream, const char* program_name);

// Every genre as "%3d %s\n", in the order the tag library lists them.
void print_genre_list(FILE* stream);

}  // namespace korb
