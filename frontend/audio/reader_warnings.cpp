/*
 * Words the warnings about an input's length and seeking; it keeps no record of those given, so a
 * reader guards against repeats itself, as the Ogg one does with end_noted.
 */
#include "reader_warnings.h"

#include "progress.h"

namespace korb {

void warn_if_ended_early(Console* console, const std::string& name, uint64_t delivered, uint64_t total) {
    // With a total of 1000, 999 delivered warns and 1000 does not; a surplus is left to
    // warn_if_longer.
    if (total == 0 || delivered >= total) return;
    // uint64_t may be unsigned long, so the counts are cast to match %llu.
    console_message(console, "Warning: %s ended after %llu of its %llu samples\n", name.c_str(),
                    static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(total));
}

void warn_if_longer(Console* console, const std::string& name, uint64_t delivered, uint64_t total) {
    if (total == 0 || delivered <= total) return;
    console_message(console, "Warning: %s holds %llu samples, more than the %llu its header gives\n", name.c_str(),
                    static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(total));
}

void warn_seek_failed(Console* console, const std::string& name, uint64_t target) {
    console_message(console, "Warning: cannot seek to sample %llu in %s\n", static_cast<unsigned long long>(target),
                    name.c_str());
}

}  // namespace korb
