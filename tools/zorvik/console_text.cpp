/*
 * Formats a printf-style message; on Windows the whole text is built first and offered to
 * writeConsole, and fputs writes it when that returns a negative value.
 */
#include "console_text.h"

#include <cstdarg>
#include <string>

#if defined(_WIN32)
#  include "system_win.h"
#endif

namespace zorvik::tool {

int printUtf8(std::FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
#if defined(_WIN32)
    va_list measure;
    // The first vsnprintf uses up the list it is given, so it measures with a copy and leaves args
    // for the second.
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(size > 0 ? static_cast<std::size_t>(size) + 1 : 1, '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (size < 0) return size;
    text.resize(static_cast<std::size_t>(size));
    const int shown = writeConsole(stream, text);
    if (shown >= 0) return shown;
    return std::fputs(text.c_str(), stream) < 0 ? -1 : size;
#else
    const int written = std::vfprintf(stream, format, args);
    va_end(args);
    return written;
#endif
}

}  // namespace zorvik::tool
