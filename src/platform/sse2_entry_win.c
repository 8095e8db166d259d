/* The entry point of the 32-bit DLLs. They are built for SSE2 (floating
 * point in SSE registers, so that every build rounds alike), which a
 * processor or system without it would meet as a fault somewhere in the
 * first decode. Instead the DLL refuses to load: this check runs before the
 * C runtime's start-up, whose constructors may already use SSE2, and is
 * itself built without it (see cmake/windows.cmake). */
#include <windows.h>

BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);

BOOL WINAPI zorvikDllEntry(HANDLE module, DWORD reason, LPVOID reserved) {
    /* Reported only where the system also saves the SSE registers. */
    if (reason == DLL_PROCESS_ATTACH && !IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) return FALSE;
    return DllMainCRTStartup(module, reason, reserved);
}
