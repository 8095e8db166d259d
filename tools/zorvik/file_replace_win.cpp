/*
 * Moves a file over an existing one on Windows and turns a failure into errno, so that callers can
 * word it with strerror.
 */
#include <windows.h>

#include <cerrno>

#include "system_win.h"

namespace zorvik::tool {

// std::rename does not replace an existing file on Windows.
int replaceFile(const char* from, const char* to) {
    if (::MoveFileExW(wideName(from).c_str(), wideName(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE)
        return 0;
    switch (::GetLastError()) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: errno = EACCES; break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
        case ERROR_DISK_FULL: errno = ENOSPC; break;
        // Errors without a closer match are reported as a general I/O error.
        default: errno = EIO; break;
    }
    return -1;
}

}  // namespace zorvik::tool
