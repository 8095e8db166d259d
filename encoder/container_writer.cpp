/*
 * Turns frames of index fields into output bytes: a header, the fields packed bit by bit, and
 * optionally a WAVE file around both. writeOutput runs the whole job: outputSize checks the
 * limits, PitchSummary gathers the header's pitch figures, then writeHeader and packFrames fill
 * the buffer. The put helpers write at a pointer they also advance, so the order of calls is the
 * file layout. writeHeader also works without a frame count, for output whose length is not known
 * yet.
 */
#include "container_writer.h"

#include <cstring>

#include "decoder_rules.h"

namespace zorvik::enc {
namespace {

// Low byte first whatever the host's byte order; bits above the 16th are dropped.
void putU16(std::uint8_t*& p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p += 2;
}
void putU32(std::uint8_t*& p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    p += 4;
}
// Copies the bit pattern through memcpy, so the float gets the same byte order as the integers.
void putF32(std::uint8_t*& p, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putU32(p, bits);
}
void putTag(std::uint8_t*& p, const char* tag) {
    std::memcpy(p, tag, 4);
    p += 4;
}

constexpr std::uint64_t kU32Max = 0xFFFFFFFFull;

}  // namespace

// Frames whose low four bits of field 0 are zero are left out of the summary. The first frame
// counted sets both extremes, whatever they held before.
void PitchSummary::add(const ZencFrame& frame) {
    if ((frame.fields[0] & 0x0F) == 0) return;
    const float hz = decoderRules().pitchHz[frame.fields[1]];
    if (voiced == 0 || hz < lowest) lowest = hz;
    if (voiced == 0 || hz > highest) highest = hz;
    sum += hz;
    ++voiced;
}

// With no frame counted the mean is 0, which avoids a division by zero.
float PitchSummary::mean() const { return voiced ? static_cast<float>(sum / static_cast<double>(voiced)) : 0.0f; }

void FramePacker::add(const ZencFrame& frame, std::uint8_t*& out) {
    for (std::size_t i = 0; i < kFieldWidths.size(); ++i) {
        const int width = kFieldWidths[i];
        // Fields fill each byte from its lowest bit up. With 3 bits pending, a 7-bit field is
        // placed at bit 3, making 10: one byte goes out and 2 bits wait for the next field or
        // frame. The mask keeps an oversized value out of its neighbours.
        bits_ |= static_cast<std::uint64_t>(frame.fields[i] & ((1u << width) - 1u)) << pending_;
        pending_ += width;
        for (; pending_ >= 8; pending_ -= 8, bits_ >>= 8) *out++ = static_cast<std::uint8_t>(bits_);
    }
}

void FramePacker::finish(std::uint8_t*& out) {
    // The unused high bits of the last byte are zero. Clearing the state afterwards lets the
    // packer start a new run.
    if (pending_ > 0) *out++ = static_cast<std::uint8_t>(bits_);
    bits_ = 0;
    pending_ = 0;
}

std::size_t packedFrameBytes(std::uint32_t frameCount) {
    // Rounds up once for the whole run, because frames follow each other without byte alignment.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(frameCount) * kFrameBitsTotal + 7) / 8);
}

void packFrames(const ZencFrame* frames, std::uint32_t count, std::uint8_t* out) {
    FramePacker packer;
    for (std::uint32_t f = 0; f < count; ++f) packer.add(frames[f], out);
    packer.finish(out);
}

// Returns 0 for an unknown form or a length that does not fit. Zero frames still give a header's
// worth of bytes, so 0 is free to mean failure.
std::size_t outputSize(std::uint32_t frameCount, unsigned form) {
    const std::uint64_t data = (static_cast<std::uint64_t>(frameCount) * kFrameBitsTotal + 7) / 8;
    const std::uint64_t container = kContainerHeaderBytes + data;
    std::uint64_t total = 0;
    if (form == ZENC_OUTPUT_CONTAINER) {
        if (data > kU32Max) return 0;
        total = container;
    } else if (form == ZENC_OUTPUT_WAVE) {
        // The "fact" chunk counts the speech samples; RIFF counts the file.
        const std::uint64_t padded = container + (container & 1u);
        total = kWaveWrapBytes + padded;
        if (static_cast<std::uint64_t>(frameCount) * ZENC_FRAME_SAMPLES > kU32Max || total - 8 > kU32Max) return 0;
    } else {
        return 0;
    }
    if (total > static_cast<std::uint64_t>(SIZE_MAX)) return 0;
    return static_cast<std::size_t>(total);
}

void writeHeader(unsigned form, std::optional<std::uint32_t> frames, const PitchSummary& pitch, std::uint8_t*& p) {
    // Without a count, each length field that depends on it gets kOpenFrameCount instead.
    const std::uint32_t frameCount = frames.value_or(kOpenFrameCount);
    const std::uint32_t dataBytes = frames ? static_cast<std::uint32_t>(packedFrameBytes(*frames)) : kOpenFrameCount;
    if (form == ZENC_OUTPUT_WAVE) {
        const std::uint64_t containerBytes = kContainerHeaderBytes + std::uint64_t{dataBytes};
        const std::uint64_t total = kWaveWrapBytes + containerBytes + (containerBytes & 1u);
        putTag(p, "RIFF");
        // The RIFF size leaves out its own tag and size field, 8 bytes, but includes the pad byte.
        putU32(p, frames ? static_cast<std::uint32_t>(total - 8) : kOpenFrameCount);
        putTag(p, "WAVE");
        putTag(p, "fmt ");
        // Size of the fields up to "fact": 2 + 2 + 4 + 4 + 2 + 2.
        putU32(p, 16);
        putU16(p, ZENC_WAVE_FORMAT_TAG);
        putU16(p, 1);                                    // channels
        putU32(p, ZENC_SAMPLE_RATE);
        putU32(p, ZENC_FRAME_BITS * ZENC_SAMPLE_RATE / ZENC_FRAME_SAMPLES / 8);   // 300 bytes/s
        // A non-zero sample size keeps readers that derive a sample count
        // from it away from a division by zero; "fact" gives the real count.
        putU16(p, 1);                                    // block alignment
        putU16(p, 8);                                    // bits per sample
        putTag(p, "fact");
        putU32(p, 4);
        putU32(p, frames ? frameCount * ZENC_FRAME_SAMPLES : kOpenFrameCount);
        putTag(p, "data");
        // Unlike the RIFF size, this one does not count the pad byte.
        putU32(p, frames ? static_cast<std::uint32_t>(containerBytes) : kOpenFrameCount);
    }
    putTag(p, "QEL!");
    // Bytes from here to "QELd": four 16-bit values, four 32-bit values and four floats, 8 + 16 +
    // 16.
    putU32(p, 40);
    putU16(p, ZENC_CODEC_ID);
    putU16(p, ZENC_FRAME_SAMPLES);
    putU16(p, 2);                 // bytes per sample of the encoded speech
    putU16(p, 0);
    putU32(p, 0);                 // flags
    putU32(p, frameCount);
    putU32(p, 0);
    putU32(p, ZENC_SAMPLE_RATE);
    putF32(p, pitch.lowest);
    putF32(p, pitch.mean());
    putF32(p, pitch.highest);
    putF32(p, 1.0f);              // output gain
    putTag(p, "QELd");
    putU32(p, dataBytes);
}

std::uint16_t writeOutput(const ZencFrame* frames, std::uint32_t frameCount, unsigned form, std::uint8_t* out,
                          std::size_t capacity, std::size_t* written) {
    if (written) *written = 0;
    if (!out || !written || (frameCount && !frames)) return ZENC_E_ARGUMENT;
    if (form != ZENC_OUTPUT_CONTAINER && form != ZENC_OUTPUT_WAVE) return ZENC_E_ARGUMENT;
    const std::size_t total = outputSize(frameCount, form);
    if (total == 0) return ZENC_E_TOO_LONG;
    if (capacity < total) return ZENC_E_OUTPUT_SPACE;

    PitchSummary pitch;
    // The pitch figures stand in front of the data, so the frames are gone through once here and
    // again for packing.
    for (std::uint32_t f = 0; f < frameCount; ++f) pitch.add(frames[f]);
    std::uint8_t* p = out;
    writeHeader(form, frameCount, pitch, p);
    const std::size_t dataBytes = packedFrameBytes(frameCount);
    const std::size_t containerBytes = kContainerHeaderBytes + dataBytes;
    packFrames(frames, frameCount, p);
    // packFrames advances only its own copy of the pointer.
    p += dataBytes;
    if (form == ZENC_OUTPUT_WAVE && (containerBytes & 1u)) *p++ = 0;   // RIFF pad byte
    *written = static_cast<std::size_t>(p - out);
    return ZENC_OK;
}

}  // namespace zorvik::enc
