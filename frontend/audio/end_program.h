// Ending the program from the input readers: a message on standard error,
// then the exit status.
#pragma once

namespace korb {

// What end_program throws, instead of exiting, on a thread that asked for it:
// a cuesheet run ends the one track, finishes the others and then ends with
// this status.
struct ProgramEnd {
    int status;
};

[[noreturn]] void end_program(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// While on (per thread), end_program throws ProgramEnd after its message.
// Returns the setting it replaces.
bool set_end_program_throws(bool on);

}  // namespace korb
