// The incremental encoder: ZencStream and its entry points.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "analyse.h"
#include "audio_stream.h"
#include "container_writer.h"
#include "stream_analyser.h"
#include "platform/fp_environment.h"
#include "zorvik/enc.h"

using namespace zorvik::enc;

// State of one encoder stream. Samples reach the analyser directly or, for audio bytes, through
// `audio`; a stream takes one kind or the other. Frames leave as they are in the
// ZENC_OUTPUT_FRAMES form, otherwise through the packer and the staging bytes.
struct ZencStream {
    explicit ZencStream(unsigned f, const ZencRawFormat* raw) : form(f), audio(raw) {}

    unsigned form;
    StreamAnalyser analyser;
    AudioStream audio;
    bool fedSamples = false, fedAudio = false;
    std::uint16_t failure = ZENC_OK;   // the first failure; every later call repeats it
    std::uint64_t samples = 0;         // at 8000 Hz, fed to the analysis

    // Output bytes: the header, the frames as they are packed, the last byte.
    FramePacker packer;
    PitchSummary pitch;
    std::uint64_t framesPacked = 0;
    bool headerOut = false, tailOut = false;
    std::array<std::uint8_t, 128> staging{};
    // The staged bytes not yet given out lie between these two; when they are equal, stageNext
    // must supply a new piece.
    std::size_t stagingHead = 0, stagingEnd = 0;
};

namespace {

// Remembers the first failure and passes `status` through, so a caller can return its result
// directly. ZENC_OK leaves the stored failure alone.
std::uint16_t fail(ZencStream* s, std::uint16_t status) {
    if (status && !s->failure) s->failure = status;
    return status;
}

// Frames of `samples` still fit the 32-bit fields of the form.
bool fits(unsigned form, std::uint64_t samples) {
    // Rounds up: one sample more than a full frame counts as two frames.
    const std::uint64_t frames = (samples + kFrameLength - 1) / kFrameLength;
    if (frames >= 0xFFFFFFFFull) return false;
    return form == ZENC_OUTPUT_FRAMES || outputSize(static_cast<std::uint32_t>(frames), form) != 0;
}

// Both kinds of input end here. The length is checked before anything is counted or fed, so a
// refused piece leaves the total and the analyser as they were.
std::uint16_t analyseSamples(ZencStream* s, const std::int16_t* samples, std::size_t count) {
    if (!fits(s->form, s->samples + count)) return ZENC_E_TOO_LONG;
    s->samples += count;
    return s->analyser.feed(samples, count);
}

// Fills the staging bytes with the next piece of output; false when
// nothing more is ready.
bool stageNext(ZencStream* s) {
    // Each call makes one piece, in the order header, frames, tail. The tail waits until the
    // analyser is flushed and its queue is empty, because no frame can follow the packer's last
    // bits.
    std::uint8_t* p = s->staging.data();
    if (!s->headerOut) {
        // The frame count and pitch are not known yet, so this header goes out without them;
        // zencStreamHeader writes the one that has them.
        writeHeader(s->form, std::nullopt, PitchSummary{}, p);
        s->headerOut = true;
    } else if (ZencFrame frame; s->analyser.take(&frame, 1)) {
        s->pitch.add(frame);
        s->packer.add(frame, p);
        ++s->framesPacked;
    } else if (s->analyser.flushed() && !s->tailOut) {
        s->packer.finish(p);
        // RIFF chunks are padded to an even length, so only an odd container in a WAVE file gets
        // the extra zero.
        const std::size_t containerBytes = kContainerHeaderBytes + packedFrameBytes(static_cast<std::uint32_t>(s->framesPacked));
        if (s->form == ZENC_OUTPUT_WAVE && (containerBytes & 1u)) *p++ = 0;   // RIFF pad byte
        s->tailOut = true;
    } else {
        return false;
    }
    s->stagingHead = 0;
    s->stagingEnd = static_cast<std::size_t>(p - s->staging.data());
    return true;
}

}  // namespace

extern "C" {

ZENC_EXPORT uint16_t zencStreamOpen(unsigned form, const ZencRawFormat* raw, ZencStream** stream) {
    const zorvik::platform::LibraryFpScope fp;
    if (!stream) return ZENC_E_ARGUMENT;
    *stream = nullptr;
    if (form != ZENC_OUTPUT_CONTAINER && form != ZENC_OUTPUT_WAVE && form != ZENC_OUTPUT_FRAMES) return ZENC_E_ARGUMENT;
    auto* s = new (std::nothrow) ZencStream(form, raw);
    if (!s) return ZENC_E_MEMORY;
    // A stream that could not reserve its memory is deleted here, and the caller's pointer stays
    // null.
    if (const std::uint16_t status = s->analyser.open()) {
        delete s;
        return status;
    }
    *stream = s;
    return ZENC_OK;
}

// Even a feed of zero samples fixes the stream to this kind of input; zencStreamFeedAudio then
// refuses it. Wrong arguments are reported without being stored as the stream's failure.
ZENC_EXPORT uint16_t zencStreamFeed(ZencStream* s, const int16_t* samples, size_t count) {
    const zorvik::platform::LibraryFpScope fp;
    if (!s || (count && !samples) || s->fedAudio || s->analyser.flushed()) return ZENC_E_ARGUMENT;
    if (s->failure) return s->failure;
    s->fedSamples = true;
    return fail(s, analyseSamples(s, samples, count));
}

ZENC_EXPORT uint16_t zencStreamFeedAudio(ZencStream* s, const uint8_t* bytes, size_t size) {
    const zorvik::platform::LibraryFpScope fp;
    if (!s || (size && !bytes) || s->fedSamples || s->analyser.flushed()) return ZENC_E_ARGUMENT;
    if (s->failure) return s->failure;
    s->fedAudio = true;
    // The samples `audio` makes of the bytes go through the same length check and count as samples
    // fed directly.
    auto sink = [s](const std::int16_t* p, std::size_t n) { return analyseSamples(s, p, n); };
    return fail(s, s->audio.feed(bytes, size, sink));
}

ZENC_EXPORT uint16_t zencStreamFlush(ZencStream* s) {
    const zorvik::platform::LibraryFpScope fp;
    if (!s) return ZENC_E_ARGUMENT;
    if (s->failure) return s->failure;
    if (s->analyser.flushed()) return ZENC_OK;
    // `audio` must finish first: it may still pass samples to the sink, and the analyser refuses
    // them once it is flushed.
    if (s->fedAudio) {
        auto sink = [s](const std::int16_t* p, std::size_t n) { return analyseSamples(s, p, n); };
        const std::uint16_t status = s->audio.finish(sink);
        if (status) return fail(s, status);
    }
    return fail(s, s->analyser.flush());
}

// Only for the frames form. In the byte forms stageNext takes from the same queue, and a frame
// taken here would be lacking in the packed output.
ZENC_EXPORT uint16_t zencStreamTakeFrames(ZencStream* s, ZencFrame* frames, size_t capacity, size_t* taken) {
    const zorvik::platform::LibraryFpScope fp;
    if (taken) *taken = 0;
    if (!s || !taken || (capacity && !frames) || s->form != ZENC_OUTPUT_FRAMES) return ZENC_E_ARGUMENT;
    if (s->failure) return s->failure;
    *taken = s->analyser.take(frames, capacity);
    return ZENC_OK;
}

// Fills `out` across piece boundaries; what does not fit stays staged for the next call. ZENC_OK
// with fewer bytes than `capacity` means that nothing more is ready now, which before the flush is
// not the end of the output.
ZENC_EXPORT uint16_t zencStreamTakeBytes(ZencStream* s, uint8_t* out, size_t capacity, size_t* written) {
    const zorvik::platform::LibraryFpScope fp;
    if (written) *written = 0;
    if (!s || !written || (capacity && !out) || s->form == ZENC_OUTPUT_FRAMES) return ZENC_E_ARGUMENT;
    if (s->failure) return s->failure;
    std::size_t n = 0;
    while (n < capacity) {
        // A piece may turn out empty; the copy is then of zero bytes and the loop asks for the
        // next one.
        if (s->stagingHead == s->stagingEnd && !stageNext(s)) break;
        const std::size_t piece = std::min(capacity - n, s->stagingEnd - s->stagingHead);
        std::memcpy(out + n, s->staging.data() + s->stagingHead, piece);
        s->stagingHead += piece;
        n += piece;
    }
    *written = n;
    return ZENC_OK;
}

// The header with the final frame count and pitch summary, available once the stream is flushed
// and its frames are packed. Bytes still staged do not matter, as a frame is counted when it is
// packed.
ZENC_EXPORT uint16_t zencStreamHeader(const ZencStream* s, uint8_t* out, size_t capacity, size_t* written) {
    const zorvik::platform::LibraryFpScope fp;
    if (written) *written = 0;
    if (!s || !out || !written || s->form == ZENC_OUTPUT_FRAMES || !s->analyser.flushed()) return ZENC_E_ARGUMENT;
    if (s->failure) return s->failure;
    const std::size_t size = headerBytes(s->form);
    if (capacity < size) return ZENC_E_OUTPUT_SPACE;
    // The pitch summary is of the frames packed: all of them must be taken.
    if (s->analyser.ready()) return ZENC_E_ARGUMENT;
    std::uint8_t* p = out;
    writeHeader(s->form, static_cast<std::uint32_t>(s->framesPacked), s->pitch, p);
    *written = size;
    return ZENC_OK;
}

// Does not look at the stored failure, so the facts can still be read after a feed has failed.
ZENC_EXPORT uint16_t zencStreamInputFacts(const ZencStream* s, ZencInputFacts* facts) {
    const zorvik::platform::LibraryFpScope fp;
    if (!s || !facts) return ZENC_E_ARGUMENT;
    *facts = ZencInputFacts{};
    const PcmLayout& l = s->audio.layout();
    // Until the format is known, from a header or from a raw layout with a sample rate, the format
    // fields stay zero, `kind` included.
    if (s->audio.haveHeader() || l.kind != PcmLayout::Kind::Raw || l.sampleRate) {
        facts->kind = l.kind == PcmLayout::Kind::Wave ? 1u : l.kind == PcmLayout::Kind::Aiff ? 2u : 3u;
        facts->sampleRate = l.sampleRate;
        facts->channels = l.channels;
        facts->bitsPerSample = l.bitsPerSample;
        facts->formatTag = l.formatTag;
        std::memcpy(facts->compression, l.compression, 4);
        facts->declaredBytes = l.declaredBytes;
    }
    facts->dataBytes = s->audio.dataBytes();
    // Before the flush, later input could still use up these bytes, so they are reported as 0.
    facts->leftoverBytes = s->analyser.flushed() ? s->audio.leftoverBytes() : 0;
    facts->samples = s->samples;
    return ZENC_OK;
}

ZENC_EXPORT void zencStreamClose(ZencStream* s) {
    const zorvik::platform::LibraryFpScope fp;
    delete s;
}

}  // extern "C"
