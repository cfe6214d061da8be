// Running a Python script, for checks by independent readers (python3-mutagen,
// eyeD3) of what the encoder wrote.
#pragma once
#include <string>
#include <vector>

namespace korb::test {

// Runs the script text with the system's python3 and the arguments (passed
// as they are, no shell), its text streams in UTF-8; returns what it wrote to
// standard output and standard error, in that order.
std::string run_python(const std::string& script, const std::vector<std::string>& args);

}  // namespace korb::test
