#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "system_win.h"

namespace zorvik::tool {
namespace {

std::atomic<void (*)(int)> gOnInterrupt{nullptr};
UINT gConsoleCodePage = 0;  // the console's own, given back at exit

void restoreConsoleCodePage() {
    if (gConsoleCodePage != 0) ::SetConsoleOutputCP(gConsoleCodePage);
}

// Runs on a thread that the console starts for the event.
BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    void (*handler)(int) = gOnInterrupt.load();
    if (handler == nullptr) return FALSE;
    handler(SIGINT);  // the tool's handler ends the process itself on the second
    return TRUE;
}

}  // namespace

void useBinaryStreams() {
    *__p__fmode() = _O_BINARY;  // msvcrt's default mode, which open() and fopen() read
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Messages name files in UTF-8, which a console shows as such only in
    // its UTF-8 code page; redirected output is UTF-8 bytes either way.
    gConsoleCodePage = ::GetConsoleOutputCP();
    if (gConsoleCodePage != 0 && gConsoleCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8) != FALSE)
        std::atexit(restoreConsoleCodePage);
    else
        gConsoleCodePage = 0;
}

int isatty(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != FALSE ? 1 : 0;
}

int writeConsole(std::FILE* stream, const std::string& text) {
    const int fd = ::_fileno(stream);
    if (isatty(fd) != 1) return -1;
    std::fflush(stream);
    const auto console = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    const std::wstring wide = wideName(text.c_str());
    // In pieces: older consoles refuse a single write of more than about 64 KiB.
    constexpr std::size_t kPiece = 8192;
    for (std::size_t at = 0; at < wide.size(); at += kPiece) {
        const auto count = static_cast<DWORD>(std::min(kPiece, wide.size() - at));
        DWORD written = 0;
        if (::WriteConsoleW(console, wide.data() + at, count, &written, nullptr) == FALSE)
            return at == 0 ? -1 : static_cast<int>(at);
    }
    return static_cast<int>(wide.size());
}

void clearConsoleLine(std::FILE* stream, int width) { std::fprintf(stream, "\r%*s\r", width > 0 ? width : 0, ""); }

void installConsoleInterruptHandler(void (*onInterrupt)(int)) {
    gOnInterrupt.store(onInterrupt);
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

}  // namespace zorvik::tool
