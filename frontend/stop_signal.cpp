#include "stop_signal.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace korb {

namespace {

// Set once, by the first signal; lock-free, so that the handler may set it.
// The one piece of process-wide mutable state of the front end: a signal
// handler has no other place to leave its word.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_stop_signal(int signal_number) {
    int none = 0;
    caught_signal.compare_exchange_strong(none, signal_number);
}

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

}  // namespace

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes go on, so that no write fails half done;
    // the handler is reset, so that a second signal ends a run that waits.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

int stop_signal() { return caught_signal.load(); }

int report_stop() {
    const int signal_number = stop_signal();
    std::fprintf(stderr, "stopped by %s: the output holds the input read until then\n",
                 signal_name(signal_number));
    std::fflush(stderr);
    return 128 + signal_number;
}

}  // namespace korb
