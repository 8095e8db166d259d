// Ctrl-C and SIGTERM. The first signal asks every conversion to stop and
// interrupts any read, write or open that is waiting (the handler is
// installed without SA_RESTART); a second signal removes the temporary
// outputs still registered and ends the process at once.
#pragma once

namespace zorvik::tool {

void installInterruptHandler();
bool interruptRequested();

// Brackets a system call that may wait without end for input. Inside the
// brackets a signal ends the process at once (temporary outputs removed,
// exit 1). beginBlockingWait() answers false, with errno EINTR, when a stop
// was asked for already; then the call must not be made.
bool beginBlockingWait();
void endBlockingWait();

// A temporary output that a second signal removes; `path` must stay valid
// until it is forgotten.
void registerTemporaryFile(const char* path);
void forgetTemporaryFile(const char* path);

}  // namespace zorvik::tool
