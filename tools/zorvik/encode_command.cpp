/*
 * Defines the encode subcommand and runs it: options fill an EncodeRequest, runEncode derives and
 * checks one output per input, and encodeOne streams each input through the encoder in turn. Audio
 * moves in a loop of read, feed and drain, so memory use does not grow with the input's length.
 * Input, Stream, EncodeOutput and Progress are locals of encodeOne that clean up in their
 * destructors, which is why it can return from any point. Usage errors end the run with status 2
 * before the first input is opened, while a failed input is counted and the next one is tried.
 */
#include "encode_command.h"
#include "console_text.h"
#include "interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#ifndef O_BINARY
// Systems without a text mode lack this flag; zero leaves the open flags unchanged.
#  define O_BINARY 0
#endif

#include <CLI/CLI.hpp>

#include "encode_messages.h"
#include "encode_output.h"
#include "file_names.h"
#include "number_check.h"
#include "output_plan.h"

#include "zorvik/enc.h"
#if defined(_WIN32)
#  include "system_win.h"
#endif

namespace zorvik::tool {
namespace {

namespace fs = std::filesystem;

// Unqualified open: on Windows the tool's own, which takes UTF-8 names.
int openFile(const char* name, int flags) { return open(name, flags); }

// For messages only. The planning code keeps comparing paths with "-" and must not be given these
// names.
std::string displayInput(const std::string& path) { return path == "-" ? "standard input" : path; }
std::string displayOutput(const std::string& path) { return path == "-" ? "standard output" : path; }

void report(const std::string& file, const std::string& text) {
    printUtf8(stderr, "zorvik: %s: %s\n", file.c_str(), text.c_str());
}

// The error_code overload makes a failed lookup return false instead of throwing. "-" means a
// standard stream even if a directory has that name.
bool isDirectory(const std::string& path) {
    std::error_code ec;
    return path != "-" && fs::is_directory(pathFromUtf8(path), ec);
}

std::string sizeText(std::uint64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

// The input, a file or standard input. The tool's signal handlers are
// installed without SA_RESTART, so EINTR means the user asked to stop.
class Input {
public:
    ~Input() {
        // Standard input belongs to the process and stays open; the test also skips the -1 of an
        // input that was never opened.
        if (fd_ > STDIN_FILENO) ::close(fd_);
    }
    bool open(const std::string& path, std::string& error) {
        if (path == "-") {
            fd_ = STDIN_FILENO;
            return true;
        }
        // A refused wait is reported as an interrupt without entering a call that could block.
        // Each successful beginBlockingWait has to be paired with endBlockingWait, on failure too.
        if (!beginBlockingWait()) {
            error = "interrupted";
            return false;
        }
        fd_ = openFile(path.c_str(), O_RDONLY | O_BINARY);   // a FIFO waits here for its writer
        // Saved at once, because endBlockingWait could change errno before it is examined.
        const int openErrno = errno;
        endBlockingWait();
        if (fd_ < 0) {
            error = openErrno == EINTR ? "interrupted" : std::strerror(openErrno);
            return false;
        }
        struct stat info {};
        // Opening a directory for reading can succeed on POSIX systems, so it is caught here with
        // a clear message. The destructor closes the descriptor.
        if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
            error = "is a directory";
            return false;
        }
        return true;
    }
    // Bytes read into `buffer`, 0 at the end, -1 with `error` set.
    ssize_t read(std::uint8_t* buffer, std::size_t capacity, std::string& error) {
        if (!beginBlockingWait()) {
            error = "interrupted";
            return -1;
        }
        // A pipe may deliver fewer bytes than asked for; that is no end of input, only 0 is.
        const ssize_t n = ::read(fd_, buffer, capacity);
        const int readErrno = errno;
        endBlockingWait();
        if (n < 0) error = readErrno == EINTR ? "interrupted" : std::strerror(readErrno);
        return n;
    }

private:
    int fd_ = -1;
};

// Looks at the last extension alone, so "speech.qel.wav" counts as well as "speech.WAV".
bool endsWithWav(const std::string& path) {
    std::string ext = utf8FromPath(pathFromUtf8(path).extension());
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".wav";
}

// The extension of an audio format that decode writes, or empty: such a
// name would hold a container that no audio program opens.
std::string audioExtension(const std::string& path) {
    // A directory may carry such an extension, since the files go inside it under their own names.
    // ".wav" is not in the list below because encodeOne answers it with WAVE output.
    if (path.empty() || path == "-" || isDirectory(path)) return {};
    std::string ext = utf8FromPath(pathFromUtf8(path).extension());
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* audio : {".aif", ".aiff", ".aifc", ".raw", ".pcm"})
        if (ext == audio) return ext;
    return {};
}

// Owns the encoder stream, so that each return from encodeOne closes it.
struct Stream {
    ZencStream* p = nullptr;
    ~Stream() { zencStreamClose(p); }
};

// Moves every container byte that is ready to the output.
bool drain(ZencStream* stream, EncodeOutput& out, std::string& error) {
    std::uint8_t bytes[16384];
    while (true) {
        std::size_t n = 0;
        // Takes up to 16384 bytes a time and loops until a call yields none: 40000 ready bytes can
        // leave as 16384, 16384 and 7232, and the fourth call ends the loop.
        if (const std::uint16_t status = zencStreamTakeBytes(stream, bytes, sizeof bytes, &n)) {
            error = zencStatusText(status);
            return false;
        }
        if (n == 0) return true;
        if (!out.write(bytes, n, error)) return false;
    }
}

// A progress line on a terminal, redrawn every few seconds of input.
class Progress {
public:
    Progress(bool shown, std::string name) : shown_(shown), name_(std::move(name)) {}
    ~Progress() {
        if (!drawn_) return;
#if defined(_WIN32)
        clearConsoleLine(stderr, drawn_);  // old consoles know no escape sequences
#else
        std::fputs("\r\033[K", stderr);
#endif
    }
    void update(std::uint64_t samples) {
        // next_ starts at 0, so the first update draws a line at once.
        if (!shown_ || samples < next_) return;
        // Counts on from the current position, not from the old threshold: a line drawn at 12 s of
        // audio is redrawn at 22 s or later, and one large step causes one redraw.
        next_ = samples + 10 * ZENC_SAMPLE_RATE;
        const int width = printUtf8(stderr, "\rzorvik: %s: encoding, %.0f s so far", name_.c_str(),
                                    static_cast<double>(samples) / ZENC_SAMPLE_RATE);
        std::fflush(stderr);
        // A failed or empty print still counts as width 1, because 0 would tell the destructor
        // that there is nothing to clear.
        drawn_ = width > 0 ? width : 1;
    }

private:
    bool shown_;
    int drawn_ = 0;  // the line's width, 0 while none is drawn
    std::string name_;
    std::uint64_t next_ = 0;
};

// Encodes one input as it is read; false after reporting why not. Nothing
// of a failed or interrupted output is left behind.
bool encodeOne(const EncodeRequest& request, const std::string& input, const std::string& output) {
    const std::string inputName = displayInput(input);
    std::string error;
    Input in;
    if (!in.open(input, error)) {
        report(inputName, error);
        return false;
    }
    // The rate alone turns on raw reading; channels or bits without it do not.
    const bool rawGiven = request.rawRate != 0;
    // Options that were not given become 1 channel and 16 bits, and bits are turned into bytes:
    // --rate 16000 --bits 8 describes one channel with 1 byte per sample.
    const ZencRawFormat raw{request.rawRate, request.rawChannels ? request.rawChannels : std::uint16_t{1},
                            static_cast<std::uint16_t>((request.rawBits ? request.rawBits : 16) / 8)};
    // An output named .wav is a compressed WAVE file: a bare container under
    // that name would open in no reader.
    const unsigned form = request.wave || endsWithWav(output) ? ZENC_OUTPUT_WAVE : ZENC_OUTPUT_CONTAINER;
    Stream stream;
    // No bytes yet, but a file: an empty input is refused as one.
    std::uint16_t opened = zencStreamOpen(form, rawGiven ? &raw : nullptr, &stream.p);
    if (!opened) opened = zencStreamFeedAudio(stream.p, nullptr, 0);
    if (opened) {
        // No header has been read at this point, so the message is built from empty facts.
        report(inputName, encodeFailureText(opened, ZencInputFacts{}, rawGiven));
        return false;
    }
    EncodeOutput out;
    if (!out.open(output, input, request.force, error)) {
        report(displayOutput(output), error);
        return false;
    }
    // Returns false in every case, so a caller can report and leave in one statement. The facts
    // are fetched at the moment of failure, so the text can name the encoding or rate found so
    // far.
    auto inputFailure = [&](std::uint16_t status) {
        ZencInputFacts facts{};
        zencStreamInputFacts(stream.p, &facts);
        report(inputName, encodeFailureText(status, facts, rawGiven));
        return false;
    };
    Progress progress(!request.quiet && isatty(STDERR_FILENO) == 1, inputName);
    std::vector<std::uint8_t> piece(65536);
    std::uint64_t total = 0;
    while (true) {
        if (interruptRequested()) {
            report(inputName, "interrupted");
            return false;
        }
        const ssize_t n = in.read(piece.data(), piece.size(), error);
        if (n < 0) {
            report(inputName, error);
            return false;
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        // Checked before the bytes are fed: with a limit of 1000, a total of exactly 1000 passes
        // and 1001 stops the run. A limit of 0 turns the check off.
        if (request.maxInputBytes && total > request.maxInputBytes) {
            report(inputName, "the input is larger than " + sizeText(request.maxInputBytes) + ", the --max-input limit");
            return false;
        }
        if (const std::uint16_t status = zencStreamFeedAudio(stream.p, piece.data(), static_cast<std::size_t>(n)))
            return inputFailure(status);
        // Draining after each piece keeps finished bytes from piling up in the stream and lets a
        // reader at the other end of a pipe get them as the sound arrives.
        if (!drain(stream.p, out, error)) {
            report(displayOutput(output), error);
            return false;
        }
        ZencInputFacts facts{};
        zencStreamInputFacts(stream.p, &facts);
        progress.update(facts.samples);
    }
    // Ends the audio. The encoder may release its last bytes only now, hence one more drain below.
    if (const std::uint16_t status = zencStreamFlush(stream.p)) return inputFailure(status);
    ZencInputFacts facts{};
    zencStreamInputFacts(stream.p, &facts);
    // Data that holds not one whole sample frame is no audio (a header
    // with thousands of channels and little data, for one).
    if (facts.samples == 0 && facts.leftoverBytes > 0) {
        report(inputName, cutSampleFrameNote(facts));
        return false;
    }
    std::uint8_t header[128];
    std::size_t headerSize = 0;
    // The order is fixed: the last container bytes go out first, then the header is rewritten now
    // that the whole input is known, then the output is committed. When zencStreamHeader returns
    // something other than ZENC_OK, the rewrite is skipped and the commit still takes place.
    if (!drain(stream.p, out, error) ||
        (zencStreamHeader(stream.p, header, sizeof header, &headerSize) == ZENC_OK &&
         !out.rewriteHeader(header, headerSize, error)) ||
        !out.commit(error)) {
        report(displayOutput(output), error);
        return false;
    }
    // Printed after the commit, so these warnings do not change the result. Channels or bits given
    // without a rate also count as raw options here.
    for (const std::string& note : {ignoredRawOptionsNote(facts, rawGiven || request.rawChannels || request.rawBits),
                                    shortDataNote(facts), cutSampleFrameNote(facts)})
        if (!note.empty()) report(inputName, "warning: " + note);
    return true;
}

}  // namespace

// Replaces the last extension only: "talk.v2.wav" becomes "talk.v2.qel", or "talk.v2.qel.wav" with
// `wave` set.
std::string defaultEncodeOutput(const std::string& input, bool wave) {
    if (input == "-") return "-";
    fs::path p = pathFromUtf8(input);
    p.replace_extension(wave ? ".qel.wav" : ".qel");
    return utf8FromPath(p);
}

// The options are bound to the fields of `request` by reference, so it has to stay alive until
// parsing is done.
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
                        "Stop with an error once the input passes BYTES (no limit by default: the input is "
                        "encoded as it is read, in constant memory)")
        ->check(isNumber())
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // Zero is refused because 0 in maxInputBytes stands for no limit. "0100" passes,
                // while "000", an empty text and "10k" do not.
                return text.find_first_not_of("0123456789") == std::string::npos && text.find_first_not_of('0') != std::string::npos
                           ? std::string()
                           : "must be a whole number of bytes, 1 or more";
            },
            "BYTES"));
    command->footer(R"(Examples:
  zorvik encode speech.wav                  writes speech.qel
  zorvik encode speech.wav --wave -o out.wav
  sox speech.flac -t wav - | zorvik encode - -o speech.qel
  arecord -f S16_LE -r 8000 | zorvik encode - -o - | ...   encodes as the sound arrives
  zorvik encode --rate 16000 speech.raw -o speech.qel
  zorvik encode *.wav -o encoded/)");
    return command;
}

int runEncode(const EncodeRequest& request) {
    // The command line already requires an input; this covers a request that was filled in another
    // way.
    if (request.inputs.empty()) {
        printUtf8(stderr, "zorvik: encode: no input given\n");
        return 2;
    }
    // Comes before makeNamedDirectory and the plans, so a refused name leaves nothing on disk.
    if (const std::string audio = audioExtension(request.output); !audio.empty()) {
        printUtf8(stderr,
                     "zorvik: refusing to write compressed speech under the audio name \"%s\" (%s is what decode "
                     "writes; use .qel, or .wav for a compressed WAVE file)\n",
                     request.output.c_str(), audio.c_str());
        return 2;
    }
    // Has to run before isDirectory below, which decides whether -o names a file or a place for
    // several files.
    if (std::string error; !makeNamedDirectory(request.output, error)) {
        report(request.output, error);
        return 1;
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
            // Inside a directory standard input needs a name of its own: with -o encoded/ it is
            // written to encoded/stdin.qel. For other inputs only the file name is kept, so
            // a/b.wav becomes encoded/b.qel.
            const std::string name = input == "-" ? "stdin" : utf8FromPath(pathFromUtf8(input).filename());
            const fs::path file = pathFromUtf8(defaultEncodeOutput(name, request.wave)).filename();
            output = utf8FromPath(pathFromUtf8(request.output) / file);
        }
        outputs.push_back(output);
    }
    // Standard input goes to standard output unless -o says otherwise.
    if (std::find(outputs.begin(), outputs.end(), "-") != outputs.end() && isatty(STDOUT_FILENO) == 1) {
        printUtf8(stderr, "zorvik: refusing to write compressed speech to a terminal (redirect standard output or use -o FILE)\n");
        return 2;
    }
    // All pairs are compared before the first input is encoded, so a clash cannot surface after
    // part of the work is done.
    std::vector<PlannedJob> jobs;
    for (std::size_t i = 0; i < outputs.size(); ++i) jobs.push_back({request.inputs[i], outputs[i]});
    if (const std::string clash = outputClash(jobs, "encoded"); !clash.empty()) {
        printUtf8(stderr, "zorvik: %s\n", clash.c_str());
        return 2;
    }
    int failed = 0;
    // Inputs are encoded one after another, and an interrupt ends the loop before the next one is
    // opened.
    for (std::size_t i = 0; i < outputs.size() && !interruptRequested(); ++i) {
        try {
            if (!encodeOne(request, request.inputs[i], outputs[i])) ++failed;
        } catch (const std::bad_alloc&) {
            // The tool's own buffers; the output was removed on the way out.
            report(displayInput(request.inputs[i]), "not enough memory to encode");
            ++failed;
        }
    }
    // An interrupt between two inputs can leave `failed` at 0 with inputs untried, so it yields 1
    // by itself.
    if (interruptRequested()) return 1;
    return failed ? 1 : 0;
}

}  // namespace zorvik::tool
