// A loader here cannot be told to refuse the library, so a failed class
// registration is remembered instead: every play window creation then fails,
// and playback reports 503.
#include "platform/attach.h"

namespace zorvik::platform {
namespace {

const char g_module = 0;  // its address names the library's module
bool g_registered = false;

struct LibraryAttachment {
    LibraryAttachment() {
        WNDCLASS playClass{};
        playClass.lpfnWndProc = playClassProcedure;
        playClass.cbWndExtra = sizeof(LONG_PTR);  // the instance address: 4 bytes on 32-bit
        playClass.hInstance = libraryModule();
        playClass.lpszClassName = kPlayWindowClass;
        g_registered = registerClass(playClass);
    }
    ~LibraryAttachment() {
        if (g_registered) unregisterClass(kPlayWindowClass, libraryModule());
        g_registered = false;
    }
    LibraryAttachment(const LibraryAttachment&) = delete;
    LibraryAttachment& operator=(const LibraryAttachment&) = delete;
};

const LibraryAttachment g_attachment;

}  // namespace

HINSTANCE libraryModule() { return &g_module; }
bool playWindowClassRegistered() { return g_registered; }

}  // namespace zorvik::platform
