// What the tool needs of Windows that POSIX gives it elsewhere. Included by
// the tool's files on Windows only; the functions live in console_win.cpp,
// file_replace_win.cpp and file_names_win.cpp.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <string>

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

// The command line as UTF-8 arguments, from the wide one.
std::string utf8Name(const wchar_t* wide);
std::wstring wideName(const char* utf8);
// The folder's 8.3 name, or "" when it has none.
std::string shortPathName(const std::string& utf8);

// The tool's names are UTF-8: these take the place of the narrow C library
// calls, which read the ANSI code page, inside the tool's namespace (in
// file_names_win.cpp). stat also knows devices such as NUL, which
// have no directory entry, and folders named with a separator at the end.
int open(const char* name, int flags, int mode = 0);
int statUtf8(const char* name, struct stat* info);
int unlink(const char* name);
int mkstemp(char* pattern);
// 1 when the descriptor is a console. The C library's isatty answers for
// every character device, NUL among them, and not with 1 but with a flag.
int isatty(int fd);
// Writes UTF-8 text to the stream's console as UTF-16, after what the
// stream holds; the UTF-16 units written, or -1 when the stream is no
// console (or the console refuses it).
int writeConsole(std::FILE* stream, const std::string& text);
// Blanks a line of `width` characters that a console shows, leaving the
// cursor at its start: consoles before Windows 10 take no escape sequences.
void clearConsoleLine(std::FILE* stream, int width);

}  // namespace zorvik::tool

// A function of the same name would be ambiguous with ::stat, which the
// argument's type brings in.
#define stat(name, info) zorvik::tool::statUtf8(name, info)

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
