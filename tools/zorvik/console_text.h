// Text for the user on standard error or output. On Windows a console is
// written in UTF-16 (WriteConsoleW): the tool's text is UTF-8, which a
// console shows rightly only in some versions and C libraries even in its
// UTF-8 code page. Anything else (files, pipes, other systems) gets the
// bytes as they are.
#pragma once

#include <cstdio>

namespace zorvik::tool {

// As fprintf; returns the characters written (on a console, in UTF-16
// units), or a negative value on failure.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 2, 3)))  // C++ on MinGW formats as C99 does (MinGW's own stdio)
#elif defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
int printUtf8(std::FILE* stream, const char* format, ...);

}  // namespace zorvik::tool
