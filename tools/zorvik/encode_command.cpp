#include "encode_command.h"
#include "console_text.h"
#include "file_names.h"
#include "interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#  include "system_win.h"
#endif

#include <CLI/CLI.hpp>

#include "number_check.h"

#include "zorvik/enc.h"

namespace zorvik::tool {
namespace {

namespace fs = std::filesystem;

std::string displayInput(const std::string& path) { return path == "-" ? "standard input" : path; }
std::string displayOutput(const std::string& path) { return path == "-" ? "standard output" : path; }

void report(const std::string& file, const std::string& text) {
    printUtf8(stderr, "zorvik: %s: %s\n", file.c_str(), text.c_str());
}

std::string sizeText(std::uint64_t bytes) {
    char text[64];
    if (bytes % (std::uint64_t(1) << 30) == 0) std::snprintf(text, sizeof text, "%llu GiB", static_cast<unsigned long long>(bytes >> 30));
    else if (bytes % (std::uint64_t(1) << 20) == 0) std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
    else std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

// Reads to the end, or refuses once more than `limit` bytes arrive. The
// tool's signal handlers are installed without SA_RESTART, so EINTR means
// the user asked to stop.
bool readAll(int fd, std::uint64_t limit, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::uint8_t chunk[65536];
    while (true) {
        if (!beginBlockingWait()) {
            error = "interrupted";
            return false;
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        endBlockingWait();
        if (n == 0) return true;
        if (n < 0) {
            error = errno == EINTR ? "interrupted" : std::strerror(errno);
            return false;
        }
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            error = "the input is larger than " + sizeText(limit) +
                    ", the most encode holds in memory (--max-input raises the limit)";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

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

bool readInput(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& bytes, std::string& error) {
    if (path == "-") return readAll(STDIN_FILENO, limit, bytes, error);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = "is a directory";
        return false;
    }
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > limit) {
        ::close(fd);
        error = "the input is larger than " + sizeText(limit) +
                ", the most encode holds in memory (--max-input raises the limit)";
        return false;
    }
    const bool ok = readAll(fd, limit, bytes, error);
    ::close(fd);
    return ok;
}

// Regular files are written to a temporary file beside them and renamed into
// place, so that a failure never leaves a partial output; anything else (a
// pipe, a device, standard output) is written in place.
bool writeOutput(const std::string& path, const std::string& input, const std::vector<std::uint8_t>& bytes,
                 bool force, std::string& error) {
    if (path == "-") {
        if (writeAll(STDOUT_FILENO, bytes.data(), bytes.size())) return true;
        error = std::strerror(errno);
        return false;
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
            const int fd = open(path.c_str(), O_WRONLY);
            if (fd < 0 || !writeAll(fd, bytes.data(), bytes.size())) {
                error = std::strerror(errno);
                if (fd >= 0) ::close(fd);
                return false;
            }
            ::close(fd);
            return true;
        }
        if (!force) {
            error = "already exists (use --force to replace it)";
            return false;
        }
    }
    std::string temp;
    if (!temporaryPattern(path, temp, error)) return false;
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = writeAll(fd, bytes.data(), bytes.size());
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        error = std::strerror(written ? errno : writeErrno);
        unlink(temp.c_str());
        return false;
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp.c_str(), 0666 & ~mask);
#if defined(_WIN32)
    if (replaceFile(temp.c_str(), path.c_str()) != 0) {
#else
    if (::rename(temp.c_str(), path.c_str()) != 0) {
#endif
        error = std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool endsWithWav(const std::string& path) {
    std::string ext = utf8FromPath(pathFromUtf8(path).extension());
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".wav";
}

// Encodes one input; false after reporting why not.
bool encodeOne(const EncodeRequest& request, const std::string& input, const std::string& output) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!readInput(input, request.maxInputBytes, bytes, error)) {
        report(displayInput(input), error);
        return false;
    }
    ZencRawFormat raw{request.rawRate, request.rawChannels, static_cast<std::uint16_t>(request.rawBits / 8)};
    std::int16_t* samples = nullptr;
    std::size_t count = 0;
    std::uint16_t status = zencReadAudio(bytes.data(), bytes.size(), request.rawRate ? &raw : nullptr, &samples, &count);
    if (status) {
        std::string text = zencStatusText(status);
        if (status == ZENC_E_FORMAT && !request.rawRate) text = "not a WAVE or AIFF file (give --rate to read raw PCM)";
        report(displayInput(input), text);
        return false;
    }
    std::uint8_t* encoded = nullptr;
    std::size_t size = 0;
    // An output named .wav is a compressed WAVE file: a bare container under
    // that name would open in no reader.
    const bool wave = request.wave || endsWithWav(output);
    // The analysis runs in one call; on a terminal a line says what is going on.
    const bool showProgress = !request.quiet && isatty(STDERR_FILENO) == 1;
    [[maybe_unused]] int drawn = 0;  // the line's width, which a Windows console clears by blanking it
    if (showProgress) {
        drawn = printUtf8(stderr, "zorvik: %s: encoding %.1f s of speech...", displayInput(input).c_str(),
                          static_cast<double>(count) / ZENC_SAMPLE_RATE);
        std::fflush(stderr);
    }
    status = zencEncode(samples, count, wave ? ZENC_OUTPUT_WAVE : ZENC_OUTPUT_CONTAINER, &encoded, &size);
    if (showProgress) {
#if defined(_WIN32)
        clearConsoleLine(stderr, drawn);
#else
        std::fputs("\r\033[K", stderr);
#endif
        std::fflush(stderr);
    }
    zencFree(samples);
    if (status) {
        report(displayInput(input), zencStatusText(status));
        return false;
    }
    const std::vector<std::uint8_t> out(encoded, encoded + size);
    zencFree(encoded);
    if (!writeOutput(output, input, out, request.force, error)) {
        report(displayOutput(output), error);
        return false;
    }
    return true;
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return path != "-" && fs::is_directory(pathFromUtf8(path), ec);
}

}  // namespace

std::string defaultEncodeOutput(const std::string& input, bool wave) {
    if (input == "-") return "-";
    fs::path p = pathFromUtf8(input);
    p.replace_extension(wave ? ".qel.wav" : ".qel");
    return utf8FromPath(p);
}

CLI::App* addEncodeCommand(CLI::App& app, EncodeRequest& request) {
    auto* command = app.add_subcommand("encode", "Encode speech (WAVE, AIFF or raw PCM) to compressed speech");
    command->add_option("inputs", request.inputs, "Speech files; - for standard input")->required();
    command->add_option("-o,--output", request.output,
                        "Output file, directory, or - for standard output (default: beside each input, as .qel, "
                        "or .qel.wav with --wave)");
    command->add_flag("--wave", request.wave,
                      "Write the container inside a WAVE file (format tag 98); implied by an output named .wav");
    command->add_flag("-f,--force", request.force, "Replace an existing output file");
    command->add_flag("-q,--quiet", request.quiet, "No progress line");
    command->add_option("--rate", request.rawRate, "Read input without a header as raw PCM at HZ (1000 to 768000)")
        ->check(isNumber())->check(CLI::Range(1000, 768000));
    command->add_option("--channels", request.rawChannels, "Channels of raw input (default 1)")
        ->check(isNumber())->check(CLI::Range(1, 64));
    command->add_option("--bits", request.rawBits, "Bits per sample of raw input: 8 (unsigned) or 16 (default)")
        ->check(isNumber())->check(CLI::IsMember({8, 16}));
    command->add_option("--max-input", request.maxInputBytes,
                        "Refuse inputs larger than BYTES (default 1073741824, 1 GiB): the whole input is held "
                        "in memory")
        ->check(isNumber())->check(CLI::PositiveNumber);
    command->footer(R"(Examples:
  zorvik encode speech.wav                  writes speech.qel
  zorvik encode speech.wav --wave -o out.wav
  sox speech.flac -t wav - | zorvik encode - -o speech.qel
  zorvik encode --rate 16000 speech.raw -o speech.qel
  zorvik encode *.wav -o encoded/)");
    return command;
}

int runEncode(const EncodeRequest& request) {
    if (request.inputs.empty()) {
        printUtf8(stderr, "zorvik: encode: no input given\n");
        return 2;
    }
    const bool toDirectory = isDirectory(request.output);
    if (request.inputs.size() > 1 && !request.output.empty() && !toDirectory) {
        printUtf8(stderr, "zorvik: %s: several inputs need an output directory\n",
                  displayOutput(request.output).c_str());
        return 2;
    }
    std::vector<std::string> outputs;
    for (const auto& input : request.inputs) {
        std::string output = request.output;
        if (output.empty()) {
            output = defaultEncodeOutput(input, request.wave);
        } else if (toDirectory) {
            const std::string name = input == "-" ? "stdin" : utf8FromPath(pathFromUtf8(input).filename());
            const fs::path file = pathFromUtf8(defaultEncodeOutput(name, request.wave)).filename();
            output = utf8FromPath(pathFromUtf8(request.output) / file);
        }
        // Two inputs encoded to one output would replace each other.
        std::error_code ec;
        const auto canonical = fs::weakly_canonical(fs::absolute(pathFromUtf8(output)), ec);
        for (std::size_t j = 0; j < outputs.size() && output != "-"; ++j) {
            if (fs::weakly_canonical(fs::absolute(pathFromUtf8(outputs[j])), ec) == canonical) {
                printUtf8(stderr, "zorvik: %s and %s would both be encoded to %s (encode them to different places)\n",
                          displayInput(request.inputs[j]).c_str(), displayInput(input).c_str(), output.c_str());
                return 2;
            }
        }
        outputs.push_back(output);
    }
    int failed = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!encodeOne(request, request.inputs[i], outputs[i])) ++failed;
    }
    return failed ? 1 : 0;
}

}  // namespace zorvik::tool
