// The DLL's entry point: attach registers the play window class and keeps
// the module handle, detach removes the class. Thread notifications need
// nothing, so they are switched off.
#include <windows.h>

#include "platform/attach_win.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        ::DisableThreadLibraryCalls(module);
        return zorvik::platform::attachLibrary(module) ? TRUE : FALSE;
    }
    // At process exit (reserved set) the class goes with the process.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) zorvik::platform::detachLibrary();
    return TRUE;
}
