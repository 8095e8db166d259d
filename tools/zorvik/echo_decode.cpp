/*
 * Decodes one input that is held in memory as a whole, for conversions with an echo effect.
 * decodeWithEcho reads the input up to a size limit, finds where its frames end, runs a
 * PieceDecoder through start, decode and finish, and writes the collected samples in one go. It
 * reports its own failures and returns false; committing or abandoning the target is left to the
 * caller.
 */
#include "echo_decode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "container_reader.h"
#include "input_file.h"
#include "pcm_writer.h"
#include "piece_decode.h"

namespace zorvik::tool {
namespace {

// Compressed files are small (300 bytes per second of speech).
constexpr std::size_t kInputLimit = std::size_t(1) << 28;

bool writeOutput(const OutputTarget& target, const std::vector<std::uint8_t>& bytes, std::string& error) {
    if (target.tempPath.empty()) {
        const int result = writeAll(target.fd, bytes.data(), bytes.size());
        if (result != 0) error = std::string("write failed: ") + std::strerror(result);
        return result == 0;
    }
    std::FILE* file = std::fopen(target.tempPath.c_str(), "wb");
    bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!ok) error = std::string("write failed: ") + std::strerror(errno);
    // fclose writes out what is still buffered, so a full disk may show up only here. The test of
    // `ok` keeps an earlier fwrite message from being replaced.
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        error = std::string("write failed: ") + std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace

bool decodeWithEcho(const std::string& input, const OutputTarget& target, OutputFormat format, JobState& state) {
    const ConvertOptions& options = *state.options;
    const std::string name = inputDisplayName(input);
    FilePrefix prefix;
    std::string error;
    if (!readFilePrefix(input, kInputLimit, prefix, error)) {
        if (interruptRequested()) state.interrupted = true;
        reportError(name, error);
        return false;
    }
    std::vector<std::uint8_t>& bytes = prefix.bytes;
    const std::uint64_t size = prefix.size;
    // An effect needs the complete input, so a partial prefix is refused. The limit of 2^28 bytes
    // also keeps `end` within the 32 bits it is cast to below.
    if (size > bytes.size() || !prefix.complete) {
        reportError(name, "too large to decode with an echo effect");
        return false;
    }
    // Incremental conversion decodes to the end of the bytes it is given, so
    // stop them where the frames end.
    const ContainerFacts facts = inspectContainer(bytes, size);
    if (const std::string refusal = inputRefusal(facts); !refusal.empty()) {
        reportError(name, refusal);
        return false;
    }
    // With data at offset 60, 1000 bytes available and frames worth 960, `end` is 1020 and the
    // last 40 bytes are not decoded. Without usable data facts the whole input goes to the
    // decoder, whose status then decides.
    std::uint64_t end = bytes.size();
    if (facts.error.empty() && facts.haveData) {
        end = facts.dataOffset + facts.dataAvailable;
        if (facts.haveFrameCount) end = std::min<std::uint64_t>(end, facts.dataOffset + facts.frameBytes());
    }
    // Incremental calls restart the frame count on every pass; show progress
    // against the header's count instead.
    if (facts.haveFrameCount) state.totalFrames = facts.frames;

    PieceDecoder decoder;
    std::uint16_t status = startPieces(decoder, state, bytes.data(), static_cast<std::uint32_t>(end));
    std::vector<std::uint8_t> samples;
    if (status == DCMP_OK) status = decodePieces(decoder, bytes.data(), static_cast<std::uint32_t>(end), samples);
    std::uint32_t detail = decoder.job.record.detail;
    // Called after a failed step as well. The detail is saved before it, and its own status counts
    // only when decoding succeeded, so the first failure is the one reported.
    const std::uint16_t freed = finishPieces(decoder);
    if (status == DCMP_OK && freed != DCMP_OK) {
        status = freed;
        detail = decoder.job.record.detail;
    }
    // Ends the progress display before any of the messages below is printed.
    state.progress->finish();
    if (state.interrupted) {
        reportError(name, "interrupted");
        return false;
    }
    if (status != DCMP_OK) {
        reportStatus(name, status, detail);
        return false;
    }
    // Samples reach the output only here, after all pieces have succeeded, so a failed decode
    // writes nothing to standard output.
    if (!writeOutput(target, encodePcmFile(samples, options.bits, format), error)) {
        reportError(outputDisplayName(target.path), error);
        return false;
    }
    if (const std::string note = shortInputNote(facts, state.framesAnnounced); !note.empty()) reportError(name, note);
    return true;
}

}  // namespace zorvik::tool
