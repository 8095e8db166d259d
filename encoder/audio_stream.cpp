#include "audio_stream.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace zorvik::enc {
namespace {

// Sample frames mixed down and resampled at a time.
constexpr std::size_t kPiece = 16384;
// A header with its chunks before the samples may take this much; more is
// no audio file this encoder reads.
constexpr std::size_t kMaxHeaderBytes = std::size_t(1) << 20;

std::int16_t toSample(float v) {
    const float r = std::nearbyint(v);
    if (r >= 32767.0f) return 32767;
    if (r <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(r);
}

}  // namespace

AudioStream::AudioStream(const ZencRawFormat* raw) {
    if (raw) {
        raw_ = *raw;
        haveRaw_ = true;
    }
}

std::uint16_t AudioStream::parseHeader(bool atEnd) {
    // Magic bytes decide between a header and raw samples; wait for them.
    if (header_.size() < 12 && !atEnd) return ZENC_E_TRUNCATED;
    PcmLayout layout;
    std::uint16_t status = parsePcm(header_.data(), header_.size(), haveRaw_ ? &raw_ : nullptr, layout);
    layout_ = layout;
    if (status) return status;
    try {
        mono_.resize(kPiece);
        resampled_.resize(resampledLength(kPiece, layout.sampleRate) + 64);
        out_.resize(resampled_.size());
        partial_.reserve(static_cast<std::size_t>(layout.channels) * layout.bytesPerSample);
    } catch (const std::bad_alloc&) {
        return ZENC_E_MEMORY;
    }
    status = resampler_.open(layout.sampleRate);
    if (status) return status;
    haveHeader_ = true;
    return ZENC_OK;
}

std::uint16_t AudioStream::emit(const float* resampled, std::size_t count, SinkFunction sink, void* context) {
    // The result lasts as long as the input, rounded up to a whole sample;
    // what the resampler's tail adds beyond that is dropped.
    const std::uint64_t limit = (inputFrames_ * ZENC_SAMPLE_RATE + layout_.sampleRate - 1) / layout_.sampleRate;
    std::size_t n = 0;
    for (; n < count && produced_ < limit; ++n, ++produced_) out_[n] = toSample(resampled[n]);
    return n ? sink(context, out_.data(), n) : std::uint16_t{ZENC_OK};
}

std::uint16_t AudioStream::convert(const std::uint8_t* frames, std::size_t count, SinkFunction sink, void* context) {
    PcmLayout piece = layout_;
    const std::size_t width = static_cast<std::size_t>(layout_.channels) * layout_.bytesPerSample;
    while (count) {
        const std::size_t n = std::min(kPiece, count);
        piece.data = frames;
        piece.frames = n;
        for (std::size_t k = 0; k < n; ++k) mono_[k] = monoSample(piece, k);
        inputFrames_ += n;
        std::size_t got = 0;
        const std::uint16_t status = resampler_.process(mono_.data(), n, resampled_.data(), resampled_.size(), &got);
        if (status) return status;
        if (const std::uint16_t st = emit(resampled_.data(), got, sink, context)) return st;
        frames += n * width;
        count -= n;
    }
    return ZENC_OK;
}

std::uint16_t AudioStream::takeData(const std::uint8_t* bytes, std::size_t size, SinkFunction sink, void* context) {
    // A data chunk ends where its header says (later chunks are not
    // samples), unless the size is a streaming writer's placeholder.
    if (layout_.declaredBytes < ZENC_OPEN_DATA_SIZE) {
        const std::uint64_t left = layout_.declaredBytes - dataBytes_;
        if (size > left) size = static_cast<std::size_t>(left);
    }
    dataBytes_ += size;
    const std::size_t width = static_cast<std::size_t>(layout_.channels) * layout_.bytesPerSample;
    if (!partial_.empty()) {
        const std::size_t fill = std::min(width - partial_.size(), size);
        partial_.insert(partial_.end(), bytes, bytes + fill);
        bytes += fill;
        size -= fill;
        if (partial_.size() < width) return ZENC_OK;
        const std::uint16_t status = convert(partial_.data(), 1, sink, context);
        partial_.clear();
        if (status) return status;
    }
    const std::size_t whole = size / width;
    if (const std::uint16_t status = convert(bytes, whole, sink, context)) return status;
    partial_.insert(partial_.end(), bytes + whole * width, bytes + size);
    return ZENC_OK;
}

std::uint16_t AudioStream::feedTo(const std::uint8_t* bytes, std::size_t size, SinkFunction sink, void* context) {
    if (size && !bytes) return ZENC_E_ARGUMENT;
    if (haveHeader_) return takeData(bytes, size, sink, context);
    // Until the header is complete the bytes are kept; then the samples
    // already among them are taken.
    const std::size_t keep = std::min(size, kMaxHeaderBytes + 1 - std::min(header_.size(), kMaxHeaderBytes + 1));
    try {
        header_.insert(header_.end(), bytes, bytes + keep);
    } catch (const std::bad_alloc&) {
        return ZENC_E_MEMORY;
    }
    const std::uint16_t status = parseHeader(false);
    if (status == ZENC_E_TRUNCATED && header_.size() <= kMaxHeaderBytes) return ZENC_OK;
    if (status) return status;
    std::vector<std::uint8_t> held;
    held.swap(header_);
    const auto offset = static_cast<std::size_t>(layout_.data - held.data());
    layout_.data = nullptr;
    const std::uint16_t st = takeData(held.data() + offset, held.size() - offset, sink, context);
    if (st) return st;
    return takeData(bytes + keep, size - keep, sink, context);
}

std::uint16_t AudioStream::finishTo(SinkFunction sink, void* context) {
    if (!haveHeader_) {
        const std::uint16_t status = parseHeader(true);
        if (status) return status;
        std::vector<std::uint8_t> held;
        held.swap(header_);
        const auto offset = static_cast<std::size_t>(layout_.data - held.data());
        layout_.data = nullptr;
        if (const std::uint16_t st = takeData(held.data() + offset, held.size() - offset, sink, context)) return st;
    }
    // A flush is called until it gives nothing more.
    while (true) {
        std::size_t got = 0;
        const std::uint16_t status = resampler_.process(nullptr, 0, resampled_.data(), resampled_.size(), &got);
        if (status) return status;
        if (got == 0) return ZENC_OK;
        if (const std::uint16_t st = emit(resampled_.data(), got, sink, context)) return st;
    }
}

}  // namespace zorvik::enc
