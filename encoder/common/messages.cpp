#include <cstdio>

#include "state.h"

namespace korb {

static void emit(MessageSink sink, const char* format, va_list args) {
    if (sink) {
        sink(format, args);
    } else {
        std::vfprintf(stderr, format, args);
        std::fflush(stderr);
    }
}

void report_message(const EncoderState& state, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(state.message_sink, format, args);
    va_end(args);
}

void report_error(const EncoderState& state, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(state.error_sink, format, args);
    va_end(args);
}

}  // namespace korb
