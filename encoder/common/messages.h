// Message output of every encoder stage: through the configuration's sinks, or
// to standard error (flushed at once) when a sink is null.
#pragma once

namespace korb {

struct Configuration;

void report_message(const Configuration& config, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report_error(const Configuration& config, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace korb
