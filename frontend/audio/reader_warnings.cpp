#include "reader_warnings.h"

#include "progress.h"

namespace korb {

void warn_if_ended_early(const std::string& name, uint64_t delivered, uint64_t total) {
    if (total == 0 || delivered >= total) return;
    console_message("Warning: %s ended after %llu of its %llu samples\n", name.c_str(),
                    static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(total));
}

void warn_if_longer(const std::string& name, uint64_t delivered, uint64_t total) {
    if (total == 0 || delivered <= total) return;
    console_message("Warning: %s holds %llu samples, more than the %llu its header gives\n", name.c_str(),
                    static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(total));
}

void warn_seek_failed(const std::string& name, uint64_t target) {
    console_message("Warning: cannot seek to sample %llu in %s\n", static_cast<unsigned long long>(target),
                    name.c_str());
}

}  // namespace korb
