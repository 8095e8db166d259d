// The C functions that the JavaScript package calls. Each is a thin shell
// over the library and the tool's own rules (tools/zorvik): the piecewise
// memory decode, the container reader, the info and frame-dump JSON and the
// WAVE writer, so JavaScript repeats none of them.
//
// Strings and byte arrays handed back live in the decoder (or in a result
// object) until the next call on it, or until it is freed.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "container_reader.h"
#include "frame_dump.h"
#include "info_json.h"
#include "job.h"
#include "output_target.h"
#include "pcm_writer.h"
#include "piece_decode.h"
#include "plot.h"
#include "zorvik/dcmp.h"
#include "zorvik/enc.h"

using namespace zorvik::tool;

namespace {

// The name that info() and frames() put in their "file" field.
const char* const kInputName = "input";

// The samples one call may hand out. The module's memory (2 GiB at most)
// must hold them twice over while they grow and once more as they are
// copied out; beyond it allocation would abort the module. A longer decode
// goes through a stream, whose every feed hands its samples out.
constexpr std::size_t kTakeLimit = std::size_t(256) << 20;
// Input decoded between two looks at that limit: at most about 18 MB of
// samples, even at time scale 5.
constexpr std::uint32_t kSliceBytes = 65536;

struct WebDecoder {
    ConvertOptions options;
    JobState state;
    PieceDecoder pieces;
    std::vector<std::uint8_t> input;    // every byte fed so far
    std::vector<std::uint8_t> samples;  // decoded since the last take
    std::vector<std::uint8_t> handed;   // what the last take returned
    std::uint16_t status = DCMP_OK;     // the first failure, kept
    std::uint32_t detail = 0;
    std::string message;                // the failure (or a note) in words
    bool failed = false;
    bool finished = false;
};

void fail(WebDecoder& d, std::uint16_t status, std::uint32_t detail, const std::string& message) {
    d.failed = true;
    d.status = status;
    d.detail = detail;
    d.message = message;
}

void failWithStatus(WebDecoder& d, std::uint16_t status) {
    const std::uint32_t detail = d.pieces.job.record.detail;
    fail(d, status, detail, dcmpStatusText(status));
}

// Where the frames end within the bytes at hand: a decode stops there, as
// the tool's does, so that bytes after the stated frames are not decoded.
std::uint32_t framesEnd(const ContainerFacts& facts, std::size_t size) {
    std::uint64_t end = size;
    if (facts.error.empty() && facts.haveData) {
        end = std::min<std::uint64_t>(end, facts.dataOffset + facts.dataSize);
        if (facts.haveFrameCount) end = std::min<std::uint64_t>(end, facts.dataOffset + facts.frameBytes());
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFu));
}

// The header is whole once the reader has found the first frame byte.
bool headerWhole(const ContainerFacts& facts, std::size_t size) {
    return facts.error.empty() && facts.haveData && facts.dataOffset <= size;
}

// Bytes that no further bytes can make a header of: a stream fails on them
// at once, as the tool's reading of a pipe does, instead of at its flush.
bool headerHopeless(const ContainerFacts& facts) { return !facts.error.empty() && facts.truncation.empty(); }

// Starts the library once the header is whole (or, at the end, whatever
// arrived, so that the library names what is wrong), then decodes on.
void advance(WebDecoder& d, bool last) {
    if (d.failed) return;
    if (d.input.size() > 0xFFFFFFF0u) return fail(d, DCMP_E_READ, 0, "the input is larger than 4 GiB");
    const ContainerFacts facts = inspectContainer(d.input, d.input.size());
    if (!d.pieces.started) {
        if (!last && !headerWhole(facts, d.input.size()) && !headerHopeless(facts)) return;
        if (const std::string refusal = inputRefusal(facts); !refusal.empty()) return fail(d, 0, 0, refusal);
        const std::uint16_t status = startPieces(d.pieces, d.state, d.input.data(),
                                                 static_cast<std::uint32_t>(d.input.size()));
        if (status != DCMP_OK) return failWithStatus(d, status);
    }
    const std::uint32_t end = framesEnd(facts, d.input.size());
    // Each slice ends at least a slice beyond where the last one stopped (a
    // partial frame waits there), so the reach grows until it is the end.
    std::uint32_t reach = 0;
    do {
        const std::uint32_t at = d.pieces.job.record.inputPosition;
        reach = at < end && end - at > kSliceBytes ? at + kSliceBytes : end;
        const std::uint16_t status = decodePieces(d.pieces, d.input.data(), reach, d.samples);
        if (status != DCMP_OK) return failWithStatus(d, status);
        if (d.samples.size() > kTakeLimit) {
            return fail(d, 0, 0, "the decode goes beyond " + std::to_string(kTakeLimit >> 20) +
                                     " MiB of samples, more than one call hands out here; feed a stream in pieces");
        }
    } while (reach < end);
    if (last) {
        const std::uint16_t freed = finishPieces(d.pieces);
        if (freed != DCMP_OK) return failWithStatus(d, freed);
        d.finished = true;
        d.message = shortInputNote(facts, d.state.framesAnnounced);
    }
}

char* copyOut(const std::string& text) {
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

}  // namespace

extern "C" {

// options: method 0..3 (0: the library's choice), pitch shift and monotone
// only when their flags are set, echo 0..5, lost: `lostCount` frame numbers.
EMSCRIPTEN_KEEPALIVE WebDecoder* zwebCreate(int method, float timeScale, int hasPitchShift, float pitchShift,
                                            int hasMonotone, float monotone, int echo, const std::uint32_t* lost,
                                            std::uint32_t lostCount) {
    auto* d = new (std::nothrow) WebDecoder;
    if (d == nullptr) return nullptr;
    d->options.method = method;
    d->options.timeScale = timeScale;
    if (hasPitchShift) d->options.pitchShift = pitchShift;
    if (hasMonotone) d->options.monotone = monotone;
    d->options.echo = echo;
    d->options.quiet = true;
    // The frame numbers as the ranges `--lose-frames` parses, runs merged.
    std::vector<std::uint32_t> frames(lost, lost + lostCount);
    std::sort(frames.begin(), frames.end());
    for (const std::uint32_t frame : frames) {
        auto& ranges = d->options.loseFrames;
        if (!ranges.empty() && frame <= ranges.back().last + 1ull) {
            ranges.back().last = std::max(ranges.back().last, frame);
        } else {
            ranges.push_back({frame, frame});
        }
    }
    d->state.options = &d->options;
    d->state.progress = std::make_unique<Progress>(kInputName, false);
    return d;
}

EMSCRIPTEN_KEEPALIVE void zwebFree(WebDecoder* d) {
    if (d == nullptr) return;
    finishPieces(d->pieces);
    delete d;
}

// Returns 0, or 1 when the decode has failed (zwebStatus and the rest say how).
EMSCRIPTEN_KEEPALIVE int zwebFeed(WebDecoder* d, const std::uint8_t* bytes, std::uint32_t size) {
    if (d->finished && !d->failed) fail(*d, 0, 0, "the decoder was already flushed");
    if (!d->failed) {
        d->input.insert(d->input.end(), bytes, bytes + size);
        advance(*d, false);
    }
    return d->failed ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int zwebFlush(WebDecoder* d) {
    if (!d->finished) advance(*d, true);
    d->finished = true;
    return d->failed ? 1 : 0;
}

// The samples decoded since the last call (16-bit little-endian), valid
// until the next call on the decoder.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zwebSamples(WebDecoder* d, std::uint32_t* size) {
    d->handed.swap(d->samples);
    d->samples.clear();
    *size = static_cast<std::uint32_t>(d->handed.size());
    return d->handed.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t zwebStatus(const WebDecoder* d) { return d->status; }
EMSCRIPTEN_KEEPALIVE std::uint32_t zwebDetail(const WebDecoder* d) { return d->detail; }
EMSCRIPTEN_KEEPALIVE const char* zwebMessage(const WebDecoder* d) { return d->message.c_str(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t zwebMethod(const WebDecoder* d) { return d->pieces.job.record.synthesisMethod; }

// `zorvik info --json` and `zorvik info --frames --json` of a whole file, as
// malloc'd text (free with zwebFreeText). Returns null when the bytes are not
// compressed speech; *error then holds why (also malloc'd).
EMSCRIPTEN_KEEPALIVE char* zwebInfo(const std::uint8_t* bytes, std::uint32_t size, int frames, char** error) {
    *error = nullptr;
    std::vector<std::uint8_t> image(bytes, bytes + size);
    const ContainerFacts facts = inspectContainer(image, image.size());
    if (!facts.error.empty()) {
        *error = copyOut(facts.error);
        return nullptr;
    }
    if (!frames) return copyOut(infoJson(kInputName, facts));
    std::vector<FrameRow> rows;
    std::string why;
    if (!readFrameRows(image, rows, why)) {
        *error = copyOut(why);
        return nullptr;
    }
    return copyOut(frameDumpJson(kInputName, rows));
}

EMSCRIPTEN_KEEPALIVE void zwebFreeText(char* text) { std::free(text); }

// `zorvik info --plot`'s SVG: the tracks of the file's frames over the
// spectrogram of `samples` (16-bit, 8000 Hz: the decode being played).
// Malloc'd text, or null with *error as zwebInfo.
EMSCRIPTEN_KEEPALIVE char* zwebPlot(const std::uint8_t* bytes, std::uint32_t size, const std::int16_t* samples,
                                    std::uint32_t count, const char* title, char** error) {
    *error = nullptr;
    std::vector<FrameRow> rows;
    std::string why;
    if (!readFrameRows(std::vector<std::uint8_t>(bytes, bytes + size), rows, why)) {
        *error = copyOut(why);
        return nullptr;
    }
    return copyOut(plotSvg(title, rows, std::vector<std::int16_t>(samples, samples + count)));
}

// A WAVE file (16-bit, 8000 Hz, mono) around 16-bit little-endian samples,
// with the header the library and the tool write. Malloc'd; free with zwebFreeText.
EMSCRIPTEN_KEEPALIVE std::uint8_t* zwebWave(const std::uint8_t* samples, std::uint32_t size, std::uint32_t* waveSize) {
    const std::vector<std::uint8_t> wave = encodePcmFile(std::vector<std::uint8_t>(samples, samples + size), 16,
                                                         OutputFormat::Wave);
    auto* out = static_cast<std::uint8_t*>(std::malloc(wave.size()));
    if (out == nullptr) return nullptr;
    std::memcpy(out, wave.data(), wave.size());
    *waveSize = static_cast<std::uint32_t>(wave.size());
    return out;
}

// The encoder on a WAVE or AIFF image (8000 Hz here: this build has no
// resampler), as `zorvik encode` calls it: a container, or with `wave` a
// WAVE file around one. Malloc'd bytes (free with zwebFreeText), or null
// with *status the encoder's status.
EMSCRIPTEN_KEEPALIVE std::uint8_t* zwebEncode(const std::uint8_t* bytes, std::uint32_t size, int wave,
                                              std::uint32_t* outSize, std::uint32_t* status) {
    std::int16_t* samples = nullptr;
    std::size_t count = 0;
    std::uint16_t result = zencReadAudio(bytes, size, nullptr, &samples, &count);
    std::uint8_t* encoded = nullptr;
    std::size_t encodedSize = 0;
    if (result == ZENC_OK) {
        result = zencEncode(samples, count, wave ? ZENC_OUTPUT_WAVE : ZENC_OUTPUT_CONTAINER, &encoded, &encodedSize);
    }
    zencFree(samples);
    *status = result;
    std::uint8_t* out = nullptr;
    if (result == ZENC_OK) {
        out = static_cast<std::uint8_t*>(std::malloc(encodedSize));
        if (out != nullptr) std::memcpy(out, encoded, encodedSize);
        *outSize = static_cast<std::uint32_t>(encodedSize);
    }
    zencFree(encoded);
    return out;
}

EMSCRIPTEN_KEEPALIVE const char* zwebEncoderStatusText(std::uint32_t status) {
    return zencStatusText(static_cast<std::uint16_t>(status));
}

// The name `zorvik decode NAME` gives its WAVE output (malloc'd text).
EMSCRIPTEN_KEEPALIVE char* zwebOutputName(const char* input) {
    return copyOut(outputBeside(input, "", OutputFormat::Wave));
}

EMSCRIPTEN_KEEPALIVE const char* zwebStatusText(std::uint32_t status) { return dcmpStatusText(status); }
EMSCRIPTEN_KEEPALIVE const char* zwebVersion(void) { return dcmpVersionString(); }

}  // extern "C"
