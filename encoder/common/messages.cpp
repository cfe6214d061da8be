// The message sinks: a stage's report goes to the sink the configuration names, else to standard error.
#include "common/messages.h"

#include <cstdarg>
#include <cstdio>

#include "configuration/configuration.h"

namespace korb {

static void emit(MessageSink sink, const char* format, va_list args) {
    if (sink) {
        sink(format, args);
    } else {
        std::vfprintf(stderr, format, args);
        std::fflush(stderr);
    }
}

void report_message(const Configuration& config, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(config.message_sink, format, args);
    va_end(args);
}

void report_error(const Configuration& config, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(config.error_sink, format, args);
    va_end(args);
}

}  // namespace korb
