#include "encode_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#  include "system_win.h"
#endif

#include "file_names.h"
#include "interrupt.h"

#ifndef O_BINARY
#  define O_BINARY 0
#endif

namespace zorvik::tool {
namespace {

namespace fs = std::filesystem;

// Unqualified open: on Windows the tool's own, which takes UTF-8 names.
int openFile(const char* name, int flags) { return open(name, flags); }

bool writeAll(int fd, const std::uint8_t* p, std::size_t size) {
    while (size) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

EncodeOutput::~EncodeOutput() { abandon(); }

bool EncodeOutput::open(const std::string& path, const std::string& input, bool force, std::string& error) {
    target_ = path;
    if (path == "-" || namesStandardOutput(path)) {
        fd_ = STDOUT_FILENO;
        struct stat info {};
        // Standard output redirected to a file can take the final header,
        // unless it appends (>>), where every write lands at the end.
        seekable_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
#if defined(F_GETFL)
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || (flags & O_APPEND)) seekable_ = false;
#endif
        start_ = seekable_ ? ::lseek(fd_, 0, SEEK_CUR) : 0;
        if (start_ < 0) seekable_ = false;
        return true;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        // Not by st_ino: Windows gives every file 0 there.
        std::error_code same;
        if (input != "-" && fs::equivalent(pathFromUtf8(input), pathFromUtf8(path), same)) {
            error = "is the input; choose another output";
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            error = "is a directory";
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            if (!beginBlockingWait()) {
                error = "interrupted";
                return false;
            }
            // Opening a FIFO waits for its reader.
            fd_ = openFile(path.c_str(), O_WRONLY | O_BINARY);
            const int openErrno = errno;
            endBlockingWait();
            if (fd_ < 0) {
                error = openErrno == EINTR ? "interrupted" : std::strerror(openErrno);
                return false;
            }
            ownFd_ = true;
            return true;
        }
        if (!force) {
            error = "already exists (use --force to replace it)";
            return false;
        }
    }
    if (!temporaryPattern(path, temp_, error)) {
        temp_.clear();
        return false;
    }
    fd_ = mkstemp(temp_.data());
    if (fd_ < 0) {
        error = std::strerror(errno);
        temp_.clear();
        return false;
    }
    registerTemporaryFile(temp_.c_str());
    ownFd_ = true;
    seekable_ = true;
    return true;
}

bool EncodeOutput::write(const std::uint8_t* p, std::size_t size, std::string& error) {
    if (writeAll(fd_, p, size)) return true;
    error = std::strerror(errno);
    return false;
}

bool EncodeOutput::rewriteHeader(const std::uint8_t* header, std::size_t size, std::string& error) {
    if (!seekable_) return true;
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || ::lseek(fd_, static_cast<off_t>(start_), SEEK_SET) < 0 || !writeAll(fd_, header, size) ||
        ::lseek(fd_, end, SEEK_SET) < 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool EncodeOutput::commit(std::string& error) {
    if (!ownFd_) {
        fd_ = -1;
        return true;
    }
    const bool closed = ::close(fd_) == 0;
    const int closeErrno = errno;
    fd_ = -1;
    ownFd_ = false;
    if (temp_.empty()) {
        if (!closed) error = std::strerror(closeErrno);
        return closed;
    }
    if (!closed) {
        error = std::strerror(closeErrno);
        abandon();
        return false;
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp_.c_str(), 0666 & ~mask);
#if defined(_WIN32)
    if (replaceFile(temp_.c_str(), target_.c_str()) != 0) {
#else
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
#endif
        error = std::strerror(errno);
        abandon();
        return false;
    }
    forgetTemporaryFile(temp_.c_str());
    temp_.clear();
    return true;
}

void EncodeOutput::abandon() {
    if (ownFd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ownFd_ = false;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        forgetTemporaryFile(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace zorvik::tool
