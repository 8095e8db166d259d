// What the tool needs of Windows that POSIX gives it elsewhere. Included by
// the tool's files on Windows only; the functions live in console_win.cpp
// and file_replace_win.cpp.
#pragma once

#include <fcntl.h>
#include <io.h>

#include <csignal>
#include <cstdio>

// Files are opened as bytes (no CR before LF, no end at 0x1A), as open()
// has it elsewhere, also where the encode command runs inside the tests.
#undef O_RDONLY
#define O_RDONLY (_O_RDONLY | _O_BINARY)
#undef O_WRONLY
#define O_WRONLY (_O_WRONLY | _O_BINARY)

// Descriptors are not inherited by child processes unless asked for.
#ifndef O_CLOEXEC
#  define O_CLOEXEC _O_NOINHERIT
#endif

namespace zorvik::tool {

// Standard input, output and error carry bytes as they are (no CR before
// LF, no end at 0x1A), and so does any file opened without a mode.
void useBinaryStreams();
// Ctrl-C and Ctrl-Break call onInterrupt, each time, through the console's
// control handler.
void installConsoleInterruptHandler(void (*onInterrupt)(int));
// Renames from to to, replacing to when it exists. 0, or -1 with errno set.
int replaceFile(const char* from, const char* to);

}  // namespace zorvik::tool

// Windows files have no POSIX permission bits to mend.
inline int fchmod(int, int) { return 0; }

// The C library keeps no append flag that could be read or cleared; the tool
// never opens an output for appending itself, so there is none to clear.
#ifndef F_GETFL
#  define F_GETFL 3
#  define F_SETFL 4
#endif
inline int fcntl(int, int, int = 0) { return 0; }

// A write at an offset, the descriptor's position left where it was.
inline int pwrite(int fd, const void* data, unsigned size, long long at) {
    const long long here = _lseeki64(fd, 0, SEEK_CUR);
    if (here < 0 || _lseeki64(fd, at, SEEK_SET) < 0) return -1;
    const int put = _write(fd, data, size);
    return _lseeki64(fd, here, SEEK_SET) < 0 ? -1 : put;
}
