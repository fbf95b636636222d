// The signals that stop a run (SIGINT, SIGTERM, SIGHUP), and the names of signals for
// messages. Until the play starts a stop ends the program at once; from then on it is only
// noted, so that the program ends the play and removes what it made before it stops.
#pragma once

#include <string>

namespace sim {

// From now on SIGINT, SIGTERM and SIGHUP end the program with the status stoppedStatus()
// gives, and SIGPIPE is ignored, so that a closed pipe is a failed write.
void catchStopSignals();
// From now on, while the play runs and outputs are being prepared, written and put in place,
// those signals only note that the run is to stop (a blocked system call returns): the program stops at
// its next look at stopSignal(), after removing what it made.
void holdStopSignals();
// The first of those signals received, or 0.
int stopSignal();
// The exit status for a run stopped by `signal`: 128 + its number.
int stoppedStatus(int signal);

// "SIGSEGV", "SIGINT", ... or "signal 42".
std::string signalName(int signal);

}  // namespace sim
