#include "echo_decode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "container_reader.h"
#include "input_file.h"
#include "pcm_writer.h"

namespace zorvik::tool {
namespace {

// Compressed files are small (300 bytes per second of speech).
constexpr std::size_t kInputLimit = std::size_t(1) << 28;
// The library applies the effect when a pass uses up its input. 128 bytes
// hold at most 19 frames, at most 19 x 900 samples even at time scale 5.0,
// which fit the pass buffer, so every pass ends by using up its piece.
constexpr std::uint32_t kPieceBytes = 128;
constexpr std::uint32_t kPassBytes = 65534;

bool writeOutput(const OutputTarget& target, const std::vector<std::uint8_t>& bytes, std::string& error) {
    if (target.tempPath.empty()) {
        const int result = writeAll(target.fd, bytes.data(), bytes.size());
        if (result != 0) error = std::string("write failed: ") + std::strerror(result);
        return result == 0;
    }
    std::FILE* file = std::fopen(target.tempPath.c_str(), "wb");
    bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!ok) error = std::string("write failed: ") + std::strerror(errno);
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
    std::uint64_t end = bytes.size();
    if (facts.error.empty() && facts.haveData) {
        end = facts.dataOffset + facts.dataAvailable;
        if (facts.haveFrameCount) end = std::min<std::uint64_t>(end, facts.dataOffset + facts.frameBytes());
    }
    // Incremental calls restart the frame count on every pass; show progress
    // against the header's count instead.
    if (facts.haveFrameCount) state.totalFrames = facts.frames;
    const bool wave = bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0;

    ConvertOptions passOptions = options;
    passOptions.bits = 16;  // the effect works on 16-bit samples
    Job job;
    prepareJob(job, state, passOptions);
    state.options = &options;
    std::vector<std::uint8_t> pass(kPassBytes);
    DcmpParamBlock& record = job.record;
    record.inputType = wave ? DCMP_IN_WAVE_BUFFER_COMPRESSED : DCMP_IN_CONTAINER_BUFFER;
    record.inputSource = reinterpret_cast<DcmpAddress>(bytes.data());
    record.inputLength = static_cast<std::uint32_t>(end);
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = reinterpret_cast<DcmpAddress>(pass.data());
    record.outputCapacity = kPassBytes;

    std::uint16_t status = dcmpQelInit(&record);
    std::vector<std::uint8_t> samples;
    if (status == DCMP_OK) {
        dcmpSetVoiceEffects(&record, static_cast<std::uint32_t>(options.echo));
        const auto total = static_cast<std::uint32_t>(end);
        while (status == DCMP_OK) {
            record.inputLength = std::min(total, record.inputPosition + kPieceBytes);
            record.outputCount = 0;
            // A loss flag left set would add a block at the start of the call.
            dcmpIndicateLostFrame(&record, 0);
            const bool last = record.inputLength == total;
            status = dcmpQelConvert(&record);
            if (status != DCMP_OK) break;
            samples.insert(samples.end(), pass.begin(), pass.begin() + std::min(record.outputCount, kPassBytes));
            if (last) break;
        }
    }
    std::uint32_t detail = record.detail;
    if (record.instance != 0) {
        const std::uint16_t freed = dcmpQelFree(&record);
        if (status == DCMP_OK && freed != DCMP_OK) {
            status = freed;
            detail = record.detail;
        }
    }
    state.progress->finish();
    if (state.interrupted) {
        reportError(name, "interrupted");
        return false;
    }
    if (status != DCMP_OK) {
        reportStatus(name, status, detail);
        return false;
    }
    if (!writeOutput(target, encodePcmFile(samples, options.bits, format), error)) {
        reportError(outputDisplayName(target.path), error);
        return false;
    }
    if (const std::string note = shortInputNote(facts, state.framesAnnounced); !note.empty()) reportError(name, note);
    return true;
}

}  // namespace zorvik::tool
