// The few operating-system services the front end needs beyond the standard
// library, in their Linux form.
#pragma once
#include <cstdio>

namespace korb {

// True when the stream is attached to a terminal (console cursor control is
// only meaningful there).
bool stream_is_terminal(FILE* stream);

// True for a regular file, which can be rewound and rewritten (a pipe or a
// device cannot).
bool stream_is_regular_file(FILE* stream);

// Moves a terminal's cursor to the start of the line `rows` lines above the
// present one (ANSI control sequences).
void terminal_cursor_up(FILE* stream, int rows);

// True when both names exist and refer to the same file, whatever the spelling
// of the paths (./a.wav and a.wav, hard and symbolic links).
bool same_existing_file(const char* a, const char* b);

}  // namespace korb
