// What the tool needs of Windows that POSIX gives it elsewhere. Included by
// the tool's files on Windows only; the functions live in console_win.cpp
// and file_replace_win.cpp.
#pragma once

#include <fcntl.h>
#include <io.h>

#include <csignal>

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
