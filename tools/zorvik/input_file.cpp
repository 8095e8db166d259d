/*
 * Puts every open() and read() that may block between beginBlockingWait() and endBlockingWait(),
 * and turns EINTR into a retry unless a stop was requested. readFilePrefix() builds on both
 * wrappers: it opens, gathers short reads up to the limit, then settles the length. A descriptor
 * from openInputFd() belongs to the caller, who must not close it when it is standard input.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "interrupt.h"
#if defined(_WIN32)
#  include "system_win.h"
#endif

namespace zorvik::tool {

int openInputFd(const std::string& path, std::string& error) {
    if (path == "-") return STDIN_FILENO;
    while (true) {
        // Opening a FIFO waits for its writer; a signal ends the wait.
        if (!beginBlockingWait()) {
            error = "interrupted";
            return -1;
        }
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        endBlockingWait();
        if (fd >= 0) {
            struct stat info {};
            // A read-only open succeeds on a directory, so without this check the failure would
            // surface only at the first read.
            if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
                close(fd);
                error = "is a directory";
                return -1;
            }
            return fd;
        }
        // errno is still open()'s here, since endBlockingWait() only lowers an atomic counter.
        if (errno == EINTR && !interruptRequested()) continue;
        error = errno == EINTR ? "interrupted" : std::strerror(errno);
        return -1;
    }
}

bool isRegularFile(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

long readSome(int fd, std::uint8_t* data, std::size_t size) {
    while (true) {
        // beginBlockingWait() has set errno to EINTR, by which callers tell a stop from a read
        // error.
        if (!beginBlockingWait()) return -1;
        const ssize_t got = read(fd, data, size);
        endBlockingWait();
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
        if (interruptRequested()) return -1;
    }
}

bool readFilePrefix(const std::string& path, std::size_t limit, FilePrefix& prefix, std::string& error) {
    prefix = FilePrefix{};
    const int fd = openInputFd(path, error);
    if (fd < 0) return false;
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bool ok = true;
    std::size_t have = 0;
    std::uint8_t chunk[65536];
    while (have < limit) {
        // With a limit of 70000, full reads ask for 65536 bytes, then 4464.
        const long got = readSome(fd, chunk, std::min(sizeof chunk, limit - have));
        if (got < 0) {
            error = errno == EINTR ? "interrupted" : std::string("read failed: ") + std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) break;
        prefix.bytes.insert(prefix.bytes.end(), chunk, chunk + got);
        have += static_cast<std::size_t>(got);
    }
    if (regular) {
        // The file may have grown since fstat: with st_size 100 and 120 bytes read, size is 120.
        prefix.size = static_cast<std::uint64_t>(info.st_size) > have ? static_cast<std::uint64_t>(info.st_size) : have;
    } else {
        // A stream is not read on to learn its length: one more byte tells
        // whether it goes on.
        prefix.size = have;
        std::uint8_t probe;
        prefix.complete = !(ok && have == limit && readSome(fd, &probe, 1) == 1);
    }
    if (fd != STDIN_FILENO) close(fd);
    return ok;
}

}  // namespace zorvik::tool
