/*
 * Formats a message in two passes, measuring and then writing, and appends it to one global
 * string.
 */
#include "captured_messages.h"

#include <cstdio>

namespace korb::test {

std::string captured_messages;

void capture_message(const char* format, va_list args) {
    // Measuring uses up its argument list.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
    captured_messages += text;
}

}  // namespace korb::test
