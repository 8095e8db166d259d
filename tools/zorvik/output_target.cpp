#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "file_names.h"
#include "interrupt.h"
#if defined(_WIN32)
#  include "system_win.h"
#endif

namespace zorvik::tool {

std::string outputBeside(const std::string& input, const std::string& dir, OutputFormat format) {
    std::filesystem::path name = pathFromUtf8(input).filename();
    name.replace_extension(formatExtension(format));
    if (!dir.empty()) return utf8FromPath(pathFromUtf8(dir) / name);
    return utf8FromPath(pathFromUtf8(input).parent_path() / name);
}

const char* formatExtension(OutputFormat format) {
    switch (format) {
    case OutputFormat::Wave: return ".wav";
    case OutputFormat::Aiff: return ".aif";
    case OutputFormat::Raw: return ".raw";
    }
    return "";
}

bool openOutputTarget(const std::string& path, const std::string& inputPath, OutputFormat format, bool force,
                      OutputTarget& target, std::string& error) {
    target = OutputTarget{};
    target.path = path;
    if (path == "-" || namesStandardOutput(path)) {
        if (format == OutputFormat::Aiff) {
            error = "AIFF output needs a regular file (its header is completed at the end)";
            return false;
        }
        target.fd = STDOUT_FILENO;
        return true;
    }

    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        std::error_code ec;
        if (inputPath != "-" && std::filesystem::equivalent(pathFromUtf8(path), pathFromUtf8(inputPath), ec)) {
            error = "the output would replace the input";
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            error = "is a directory";
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            if (format == OutputFormat::Aiff) {
                error = "AIFF output needs a regular file (its header is completed at the end)";
                return false;
            }
            // Opening a FIFO waits for its reader; a signal ends the wait.
            while (true) {
                if (!beginBlockingWait()) break;
                target.fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
                endBlockingWait();
                if (target.fd >= 0 || errno != EINTR || interruptRequested()) break;
            }
            if (target.fd < 0) {
                error = errno == EINTR ? "interrupted" : std::strerror(errno);
                return false;
            }
            target.ownsFd = true;
            return true;
        }
        if (!force) {
            error = "the output file exists (use --force to replace it)";
            return false;
        }
    }

    std::string pattern;
    if (!temporaryPattern(path, pattern, error)) return false;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = std::string("cannot create a file beside it: ") + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the permissions a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    target.tempPath = name.data();
    registerTemporaryFile(target.tempPath.c_str());
    return true;
}

bool commitOutputTarget(OutputTarget& target, std::string& error) {
    if (!target.tempPath.empty()) {
#if defined(_WIN32)
        if (replaceFile(target.tempPath.c_str(), target.path.c_str()) != 0) {
#else
        if (std::rename(target.tempPath.c_str(), target.path.c_str()) != 0) {
#endif
            error = std::string("cannot move the output into place: ") + std::strerror(errno);
            abandonOutputTarget(target);
            return false;
        }
        forgetTemporaryFile(target.tempPath.c_str());
        target.tempPath.clear();
    }
    if (target.ownsFd) {
        const int result = close(target.fd);
        target.ownsFd = false;
        target.fd = -1;
        if (result != 0) {
            error = std::strerror(errno);
            return false;
        }
    }
    return true;
}

void abandonOutputTarget(OutputTarget& target) {
    if (!target.tempPath.empty()) {
        unlink(target.tempPath.c_str());
        forgetTemporaryFile(target.tempPath.c_str());
        target.tempPath.clear();
    }
    if (target.ownsFd) {
        close(target.fd);
        target.ownsFd = false;
        target.fd = -1;
    }
}

bool outputHeaderMatchesLength(const std::string& path, OutputFormat format) {
    if (format == OutputFormat::Raw) return true;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::uint8_t header[8] = {};
    const bool complete = std::fread(header, 1, 8, file) == 8 && std::fseek(file, 0, SEEK_END) == 0;
    const long length = std::ftell(file);
    std::fclose(file);
    if (!complete || length < 8) return false;
    const std::uint32_t stated = format == OutputFormat::Wave
        ? std::uint32_t(header[4]) | std::uint32_t(header[5]) << 8 | std::uint32_t(header[6]) << 16 |
              std::uint32_t(header[7]) << 24
        : std::uint32_t(header[4]) << 24 | std::uint32_t(header[5]) << 16 | std::uint32_t(header[6]) << 8 |
              std::uint32_t(header[7]);
    return static_cast<long long>(stated) + 8 == static_cast<long long>(length);
}

}  // namespace zorvik::tool
