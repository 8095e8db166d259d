// UTF-8 file names on Windows: every call that takes a name goes through
// the wide API.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "system_win.h"

namespace zorvik::tool {

std::string utf8Name(const wchar_t* wide) {
    // With -1 as length the size includes the terminating null, so 1 means an empty name and 0 a
    // failed conversion. Both give an empty string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return "";
    std::string name(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), size, nullptr, nullptr);
    // Drops the null that the conversion wrote, which would otherwise count as part of the string.
    name.resize(static_cast<std::size_t>(size) - 1);
    return name;
}

std::wstring wideName(const char* utf8) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (size <= 1) return L"";
    std::wstring name(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, name.data(), size);
    name.resize(static_cast<std::size_t>(size) - 1);
    return name;
}

std::string shortPathName(const std::string& utf8) {
    const std::wstring wide = wideName(utf8.c_str());
    // The sizing call counts the terminating null, while the filling call returns the length
    // without it. A second result not below the first therefore means that the name no longer
    // fitted the buffer. Every failure gives an empty string.
    const DWORD size = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (size == 0) return "";
    std::wstring shortName(size, L'\0');
    const DWORD got = ::GetShortPathNameW(wide.c_str(), shortName.data(), size);
    if (got == 0 || got >= size) return "";
    shortName.resize(got);
    return utf8Name(shortName.c_str());
}

int open(const char* name, int flags, int mode) { return ::_wopen(wideName(name).c_str(), flags, mode); }

int statUtf8(const char* name, struct stat* info) {
    std::wstring wide = wideName(name);
    // msvcrt's stat refuses "dir\" and "dir/"; a root ("C:\", "\") keeps its own.
    while (wide.size() > 1 && (wide.back() == L'\\' || wide.back() == L'/') && wide[wide.size() - 2] != L':')
        wide.pop_back();
    struct _stat64 found {};
    if (::_wstat64(wide.c_str(), &found) == 0) {
        *info = {};
        // Copied field by field because the two structures are different types; the casts bring
        // size and times to whatever width struct stat has here.
        info->st_dev = found.st_dev;
        info->st_ino = found.st_ino;
        info->st_mode = found.st_mode;
        info->st_nlink = found.st_nlink;
        info->st_uid = found.st_uid;
        info->st_gid = found.st_gid;
        info->st_rdev = found.st_rdev;
        info->st_size = static_cast<decltype(info->st_size)>(found.st_size);
        info->st_atime = static_cast<decltype(info->st_atime)>(found.st_atime);
        info->st_mtime = static_cast<decltype(info->st_mtime)>(found.st_mtime);
        info->st_ctime = static_cast<decltype(info->st_ctime)>(found.st_ctime);
        return 0;
    }
    // Devices (NUL, CON, COM1) have no directory entry, but open.
    const int error = errno;
    // Access 0 asks for neither reading nor writing, which is enough to query the type.
    const HANDLE device = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
        const DWORD type = ::GetFileType(device);
        ::CloseHandle(device);
        // Only character devices and pipes count as found here; for anything else the caller gets
        // the first error.
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
            *info = {};
            info->st_mode = type == FILE_TYPE_CHAR ? _S_IFCHR : _S_IFIFO;
            return 0;
        }
    }
    // The calls above may have changed errno, so the one from _wstat64 is put back.
    errno = error;
    return -1;
}

int unlink(const char* name) { return ::_wunlink(wideName(name).c_str()); }

// Replaces the six X in place, so on success `pattern` holds the name of the created file. Returns
// its descriptor, or -1 with errno set.
int mkstemp(char* pattern) {
    const std::size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static std::atomic<unsigned long long> counter{0};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The counter gives two calls within the same clock tick different starting values, also
        // when they come from different threads.
        unsigned long long x = (::GetTickCount64() << 20) ^ (::GetCurrentProcessId() << 8) ^ counter++;
        x *= 0x9E3779B97F4A7C15ull;
        for (std::size_t i = length - 6; i < length; ++i) {
            // Each letter comes from the upper bits, reduced to one of the 36 characters; x is
            // mixed again before the next one.
            pattern[i] = letters[(x >> 40) % 36];
            x *= 0x9E3779B97F4A7C15ull;
            x ^= x >> 29;
        }
        const int fd = ::_wopen(wideName(pattern).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                _S_IREAD | _S_IWRITE);
        // _O_EXCL makes an existing file fail with EEXIST, the one error worth another name. Any
        // other, such as a missing folder, is returned at once.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace zorvik::tool
