// The Windows library entry point's side of attach and detach.
#pragma once

#include "platform/messages.h"

namespace zorvik::platform {

// Keeps the module handle and registers the play window class; false when
// the class cannot be registered (the DLL then refuses to load).
bool attachLibrary(HINSTANCE module);
void detachLibrary();

}  // namespace zorvik::platform
