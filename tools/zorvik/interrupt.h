// Ctrl-C and SIGTERM. The first signal asks every conversion to stop and
// interrupts any read, write or open that is waiting (the handler is
// installed without SA_RESTART); a second signal removes the temporary
// outputs still registered and ends the process at once.
#pragma once

namespace zorvik::tool {

void installInterruptHandler();
bool interruptRequested();

// A temporary output that a second signal removes; `path` must stay valid
// until it is forgotten.
void registerTemporaryFile(const char* path);
void forgetTemporaryFile(const char* path);

}  // namespace zorvik::tool
