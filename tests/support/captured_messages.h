// A message sink for the encoder that collects what it is given, so that tests
// can check the encoder's messages. Clear captured_messages before use.
#pragma once
#include <cstdarg>
#include <string>

namespace korb::test {

extern std::string captured_messages;
void capture_message(const char* format, va_list args);

}  // namespace korb::test
