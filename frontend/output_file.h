// The output files of a run: created, written with every failure told, and
// closed. An output this run created and no byte ever reached (the input
// failed before the first frame, the configuration was refused, the disk was
// full) is removed, however the run ends; so is one the run ends without
// finishing (an input that cannot be read on ends it in the middle).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korb {

// "-" is standard output; any other name is created or truncated and opened
// for reading and writing. Null on failure.
FILE* create_output_file(const std::string& name);

// Writes every byte; false after "Error writing mp3 output \n".
bool write_output(FILE* out, const uint8_t* bytes, size_t count);

// Writes out the stream's buffer; false after the message when that fails.
bool flush_output(FILE* out);

// Closes the output; false when some byte could not be written (the message
// comes once, here or at the failed write). A file this run created that is
// still empty is removed. Standard output is flushed and stays open.
bool close_output_file(FILE* out);

// The output is complete and closed elsewhere from now on (decode mode closes
// its own): it is forgotten here, and no longer removed.
void hand_over_output_file(FILE* out);

// Closes an output that is given up; removes it when this run created it.
// Standard output stays open.
void discard_output_file(FILE* out);

// Closes and removes every file this run created that is still open: a file
// the run did not finish; for the end of the program, whichever way it ends.
void discard_unfinished_outputs();

}  // namespace korb
