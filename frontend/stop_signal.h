// Stopping a run on Ctrl-C, SIGTERM or SIGHUP: the handler only notes the
// signal; the read loops stop reading there, and the files being written are
// finished as at the end of their input.
#pragma once

namespace korb {

// Catches SIGINT, SIGTERM and SIGHUP, except those the process was started
// to ignore (as under nohup). The same signal a second time ends the
// program at once.
void catch_stop_signals();

// The signal that asked the run to stop, 0 while none did. Safe on any thread.
int stop_signal();
inline bool stop_requested() { return stop_signal() != 0; }

// After "stopped by SIGINT..." on standard error: the exit status of a
// stopped run, 128 + the signal's number.
int report_stop();

}  // namespace korb
