/*
 * Reads the front or the whole of an input, inspects its container, and prints the facts as text
 * or JSON, dumps the frames, or draws a plot. runInfo drives it in a fixed order: check the
 * options, read, inspect, unpack the frames if they are needed, write the plot, then print. The
 * first failure ends the run, with status 2 for options that cannot be used and 1 for the rest.
 * The bytes read once serve the inspection, the frame rows and the decoding for the plot.
 */
#include "info.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <string>

#include "console_text.h"
#include "container_reader.h"
#include "frame_dump.h"
#include "info_json.h"
#include "input_file.h"
#include "json_text.h"
#include "job.h"
#include "messages.h"
#include "output_target.h"
#include "plot.h"

namespace zorvik::tool {
namespace {

// The header and chunk list lie at the front; sizes beyond this are checked
// against the file's length without reading the bytes.
constexpr std::size_t kExamineLimit = std::size_t(1) << 24;
// The frame dump and the plot read the whole file: 256 MiB are some 240
// hours of speech.
constexpr std::size_t kWholeLimit = std::size_t(1) << 28;

std::string examinedOnlyNote(std::size_t examined) {
    // Shifting by 20 turns bytes into whole MiB: 16777216 gives 16.
    return "only the first " + std::to_string(examined >> 20) + " MiB (" + std::to_string(examined) +
           " bytes) were examined: the stream goes on beyond them, and sizes that reach further are not checked";
}

void printChunk(const ChunkEntry& c, const char* indent) {
    std::printf("%sChunk \"%s\" at offset %llu, size %llu%s\n", indent, c.tag.c_str(),
                static_cast<unsigned long long>(c.offset), static_cast<unsigned long long>(c.size),
                c.open ? "  (open: to the end of the file)" : c.fits ? "" : "  (does not fit the file)");
}

void printText(const std::string& input, const ContainerFacts& f) {
    printUtf8(stdout, "File             : %s\n", input.c_str());
    // While the end has not been seen the size is only a lower bound. Both formats take the same
    // single argument.
    std::printf(f.endKnown ? "Size             : %llu bytes\n" : "Size             : more than %llu bytes\n",
                static_cast<unsigned long long>(f.fileSize));
    if (f.wave.present) {
        const WaveFacts& w = f.wave;
        std::printf("WAVE wrapper     : format tag %u, %u channel(s), %lu Hz, %lu bytes/s, block %u, %u bits\n",
                    w.formatTag, w.channels, static_cast<unsigned long>(w.sampleRate),
                    static_cast<unsigned long>(w.bytesPerSecond), w.blockAlign, w.bitsPerSample);
        for (const ChunkEntry& c : w.chunks) printChunk(c, "  ");
    }
    // Any form other than the two named here is described as a stream header.
    const char* form = f.form == "QEL!" ? "chunked container" : f.form == "QELh" ? "older single header"
                                                                               : "16-byte stream header";
    std::printf("Header           : \"%s\" (%s)\n", f.form.c_str(), form);
    for (const ChunkEntry& c : f.chunks) printChunk(c, "  ");
    if (f.haveHeader) {
        std::printf("Codec            : %u\n", f.codec);
        std::printf("Samples per frame: %u\n", f.samplesPerFrame);
        std::printf("Bytes per sample : %u\n", f.bytesPerSample);
        std::printf("Flags            : 0x%08lx\n", static_cast<unsigned long>(f.flags));
        std::printf("Sample rate      : %lu Hz\n", static_cast<unsigned long>(f.sampleRate));
        // Tested ahead of the frame count: here the number shown is what the data holds, not the
        // header's `frames`, and the pitch is given as not stated.
        if (f.openEnded()) {
            std::printf("Frames           : open-ended (written before the count was known; decoded to the end), "
                        "%llu in the data\n", static_cast<unsigned long long>(f.framesInData()));
            std::printf("Duration         : %.3f s\n", f.durationSeconds());
            std::printf("Pitch            : not stated\n");
            std::printf("Gain             : %g\n", f.gain);
        } else if (f.haveFrameCount) {
            std::printf("Frames           : %lu\n", static_cast<unsigned long>(f.frames));
            std::printf("Duration         : %.3f s\n", f.durationSeconds());
            std::printf("Pitch            : lowest %.1f Hz, mean %.1f Hz, highest %.1f Hz\n", f.pitchLowest,
                        f.pitchMean, f.pitchHighest);
            std::printf("Gain             : %g\n", f.gain);
        } else {
            std::printf("Frames           : not stated (a stream header has no count)\n");
        }
    }
    if (f.haveData) {
        std::printf("Frame data       : %llu bytes at offset %llu\n", static_cast<unsigned long long>(f.dataAvailable),
                    static_cast<unsigned long long>(f.dataOffset));
    }
    // Problems do not make the command fail; they close the listing, after all the facts.
    for (const std::string& problem : f.problems) std::printf("Problem          : %s\n", problem.c_str());
}

}  // namespace

namespace {

bool writePlot(const InfoRequest& request, const std::vector<FrameRow>& rows, const std::vector<std::uint8_t>& image) {
    std::vector<std::int16_t> samples;
    std::string error;
    // Decoding comes before the output is opened, so input that cannot be decoded leaves the
    // output untouched.
    if (!decodeImage(image, samples, error)) {
        reportError(inputDisplayName(request.input), error);
        return false;
    }
    const std::string svg = plotSvg(request.input == "-" ? "standard input" : request.input, rows, samples);
    OutputTarget target;
    if (!openOutputTarget(request.plot, request.input, OutputFormat::Raw, request.force, target, error)) {
        reportError(request.plot, error);
        return false;
    }
    // An empty tempPath means writing in place through the descriptor. Otherwise the status is 0
    // for now, and `ok` is set by the write to the temporary file below.
    const int status = target.tempPath.empty()
                           ? writeAll(target.fd, reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size())
                           : 0;
    bool ok = status == 0;
    if (!target.tempPath.empty()) {
        // Binary mode keeps Windows from turning each newline into two bytes.
        std::FILE* file = std::fopen(target.tempPath.c_str(), "wb");
        ok = file != nullptr && std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
        // fclose writes out what is still buffered, so a full disk may show only here. It is
        // called even after a short fwrite, so the file is closed before the target is abandoned.
        if (file != nullptr && std::fclose(file) != 0) ok = false;
    }
    if (!ok) {
        abandonOutputTarget(target);
        reportError(request.plot, "write failed");
        return false;
    }
    // Reached only when every byte was written, so a partial SVG is never committed.
    if (!commitOutputTarget(target, error)) {
        reportError(request.plot, error);
        return false;
    }
    return true;
}

// A reader that has gone away (`info --frames | head`) ends the output as it
// ends other tools: quietly, by SIGPIPE, which the tool otherwise ignores so
// that decoding can report a closed pipe and clean up.
int endOnClosedPipe() {
#if !defined(_WIN32)
    // The default action has to be back before the raise, which then ends the process. The return
    // below serves Windows, where nothing is raised.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
#endif
    return 1;
}

}  // namespace

int runInfo(const InfoRequest& request) {
    const std::string& input = request.input;
    const std::string name = inputDisplayName(input);
    // --csv asks for the frame dump by itself, without --frames.
    const bool frames = request.frames || request.csv;
    const bool whole = frames || !request.plot.empty();
    if (request.json && request.csv) {
        reportMessage("info: --json and --csv exclude each other");
        return 2;
    }
    const std::string& plot = request.plot;
    // The length is tested first, because size() - 4 would wrap around on a shorter name and
    // substr would throw. Five characters are the least, so "a.svg" passes and ".svg" does not;
    // "a.SVG" is refused too, as case counts.
    if (!plot.empty() && plot != "-" && (plot.size() < 5 || plot.substr(plot.size() - 4) != ".svg")) {
        reportMessage("info: --plot writes SVG; name the file FILE.svg");
        return 2;
    }
    FilePrefix prefix;
    std::string error;
    if (!readFilePrefix(input, whole ? kWholeLimit : kExamineLimit, prefix, error)) {
        reportError(name, error);
        return 1;
    }
    // A stream that goes on is examined as far as it was read.
    ContainerFacts facts = inspectContainer(prefix.bytes, prefix.size, prefix.complete);
    // Added before the error check, but seen only when the inspection succeeded, as one of the
    // listed problems.
    if (!prefix.complete) facts.problems.push_back(examinedOnlyNote(prefix.bytes.size()));
    if (!facts.error.empty()) {
        // In decode's words where they name the fault.
        const std::string fault = headerFault(facts);
        reportError(name, fault.empty() ? facts.error : fault);
        return 1;
    }
    // Covers both ways of being too long: a stream that had not ended at the limit, and a file
    // whose known size exceeds the bytes read. A 300 MiB file, read up to 256 MiB, is refused here
    // rather than dumped in part.
    if (whole && (!prefix.complete || prefix.size > prefix.bytes.size())) {
        reportError(name, "larger than 256 MiB, more than the frame dump reads");
        return 1;
    }
    std::vector<FrameRow> rows;
    if (whole && !readFrameRows(prefix.bytes, rows, error)) {
        reportError(name, error);
        return 1;
    }
    // The plot goes first, so when it fails no dump or listing is printed.
    if (!request.plot.empty() && !writePlot(request, rows, prefix.bytes)) return 1;
    bool written = true;
    // Cleared so that the EPIPE test below sees an error from this output and not one left by an
    // earlier call.
    errno = 0;
    if (frames) {
        written = printFrameDump(input, rows, request.csv ? FrameDumpForm::Csv
                                              : request.json ? FrameDumpForm::Json : FrameDumpForm::Table);
    } else if (request.plot != "-") {
        // Skipped when the plot went to standard output, where the listing would end up inside the
        // SVG text.
        if (request.json) {
            printUtf8(stdout, "%s", infoJson(input, facts).c_str());
        } else {
            printText(input, facts);
        }
        written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    }
    // A closed pipe is sorted out before the general message, so it ends without one.
    if (!written && errno == EPIPE) return endOnClosedPipe();
    if (!written) {
        // A stream can report failure with errno still 0; EIO then stands in, so that the message
        // does not read as success.
        reportError("standard output", std::string("write failed: ") + std::strerror(errno ? errno : EIO));
        return 1;
    }
    return 0;
}

}  // namespace zorvik::tool
