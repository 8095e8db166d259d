/*
 * Builds RIFF/WAVE and AIFF/AIFC images in memory from separately made chunks. Both families share
 * chunkWithSize, which differs only in the byte order of the size field, and their image functions
 * wrap the finished chunks in an outer header. The make functions fix the usual chunk order on top
 * of that, while the WithSize variants let a test declare a size that the body does not have.
 */
#include "support/images.h"

namespace zorvik::test {

namespace {

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// The declared size is independent of the body, and padding follows the real body length. The pad
// byte is not counted in the size: a 3-byte body gives size 3 and 12 bytes in all.
Bytes chunkWithSize(const std::string& tag, std::uint32_t size, const Bytes& body, bool bigEndian) {
    Bytes out;
    putTag(out, tag);
    if (bigEndian) {
        putBe32(out, size);
    } else {
        putU32(out, size);
    }
    append(out, body);
    if (body.size() % 2 != 0) out.push_back(0);
    return out;
}

}  // namespace

Bytes riffChunk(const std::string& tag, const Bytes& body) {
    return chunkWithSize(tag, static_cast<std::uint32_t>(body.size()), body, false);
}

Bytes riffChunkWithSize(const std::string& tag, std::uint32_t size, const Bytes& body) {
    return chunkWithSize(tag, size, body, false);
}

Bytes waveFmtChunk(const WaveFormat& f) {
    // A zero field in the format means "derive it". For 16-bit mono this gives 16 / 8 x 1 = 2; the
    // division comes first, so widths below 8 bits give 0.
    const std::uint16_t blockAlign =
        f.blockAlign ? f.blockAlign : static_cast<std::uint16_t>(f.bitsPerSample / 8 * f.channels);
    const std::uint32_t bytesPerSecond = f.bytesPerSecond ? f.bytesPerSecond : blockAlign * f.sampleRate;
    Bytes body;
    putU16(body, f.formatTag);
    putU16(body, f.channels);
    putU32(body, f.sampleRate);
    putU32(body, bytesPerSecond);
    putU16(body, blockAlign);
    putU16(body, f.bitsPerSample);
    append(body, f.extra);
    return riffChunk("fmt ", body);
}

Bytes waveFactChunk(std::uint32_t frames) {
    Bytes body;
    putU32(body, frames);
    return riffChunk("fact", body);
}

// The outer size covers the form type and all chunks but not its own 8-byte header, so it is the
// image length minus 8.
Bytes riffImage(const std::vector<Bytes>& chunks, const std::string& formType) {
    Bytes inner;
    putTag(inner, formType);
    for (const Bytes& c : chunks) append(inner, c);
    Bytes out;
    putTag(out, "RIFF");
    putU32(out, static_cast<std::uint32_t>(inner.size()));
    append(out, inner);
    return out;
}

Bytes makeWave(const WaveFormat& format, const Bytes& data, long factFrames,
               const std::vector<Bytes>& chunksBeforeData) {
    std::vector<Bytes> chunks{waveFmtChunk(format)};
    // A negative count leaves the chunk out; 0 writes a chunk whose count is zero, which is a
    // different case for a reader.
    if (factFrames >= 0) chunks.push_back(waveFactChunk(static_cast<std::uint32_t>(factFrames)));
    chunks.insert(chunks.end(), chunksBeforeData.begin(), chunksBeforeData.end());
    chunks.push_back(riffChunk("data", data));
    return riffImage(chunks);
}

Bytes makePcm16Wave(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate) {
    Bytes data;
    for (std::int16_t s : samples) putU16(data, static_cast<std::uint16_t>(s));
    WaveFormat format;
    format.sampleRate = sampleRate;
    return makeWave(format, data);
}

Bytes makePcm8Wave(const Bytes& samples, std::uint32_t sampleRate) {
    WaveFormat format;
    format.sampleRate = sampleRate;
    format.bitsPerSample = 8;
    return makeWave(format, samples);
}

Bytes makeCompressedWave(const Bytes& container, long factFrames) {
    WaveFormat format;
    format.formatTag = 98;
    format.bitsPerSample = 0;
    // Must be set here, since deriving it from 0 bits per sample would give 0.
    format.blockAlign = 1;
    format.bytesPerSecond = 300;  // 2400 bit/s
    return makeWave(format, container, factFrames);
}

void putBe16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void putBe32(Bytes& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint16_t getBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t getBe32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Encodes a whole rate as a big-endian 80-bit extended float. For 8000 the top bit is 12, so the
// exponent is 16383 + 12 = 0x400B and the mantissa starts with 0xFA000000.
Bytes extendedRate(std::uint32_t rate) {
    // Normalise the rate so that its top bit is bit 63 of the mantissa; the
    // exponent is the biased position of that bit.
    Bytes out;
    // Zero has no top bit, so the search below would run past bit 0 and shift by a negative
    // amount.
    if (rate == 0) return Bytes(10, 0);
    int top = 31;
    while (((rate >> top) & 1u) == 0) --top;
    const std::uint64_t mantissa = static_cast<std::uint64_t>(rate) << (63 - top);
    putBe16(out, static_cast<std::uint16_t>(16383 + top));
    putBe32(out, static_cast<std::uint32_t>(mantissa >> 32));
    putBe32(out, static_cast<std::uint32_t>(mantissa));
    return out;
}

Bytes iffChunk(const std::string& tag, const Bytes& body) {
    return chunkWithSize(tag, static_cast<std::uint32_t>(body.size()), body, true);
}

Bytes iffChunkWithSize(const std::string& tag, std::uint32_t size, const Bytes& body) {
    return chunkWithSize(tag, size, body, true);
}

Bytes aiffCommChunk(const AiffFormat& f) {
    Bytes body;
    putBe16(body, f.channels);
    putBe32(body, f.frames);
    putBe16(body, f.bitsPerSample);
    append(body, extendedRate(f.sampleRate));
    if (f.aifc) {
        putTag(body, "NONE");
        const std::string name = "not compressed";
        body.push_back(static_cast<std::uint8_t>(name.size()));
        body.insert(body.end(), name.begin(), name.end());
        // The count byte and 14 characters make 15 bytes, so this evens out the string. It belongs
        // to the body and is included in the chunk size, unlike the padding in chunkWithSize.
        body.push_back(0);
    }
    return iffChunk("COMM", body);
}

Bytes aiffFverChunk() {
    Bytes body;
    putBe32(body, 0xA2805140u);
    return iffChunk("FVER", body);
}

// The two leading zero words are the offset and block size fields, so the samples start 8 bytes
// into the body.
Bytes aiffSsndChunk(const Bytes& samples) {
    Bytes body;
    putBe32(body, 0);
    putBe32(body, 0);
    append(body, samples);
    return iffChunk("SSND", body);
}

Bytes formImage(const std::vector<Bytes>& chunks, const std::string& formType) {
    Bytes inner;
    putTag(inner, formType);
    for (const Bytes& c : chunks) append(inner, c);
    Bytes out;
    putTag(out, "FORM");
    putBe32(out, static_cast<std::uint32_t>(inner.size()));
    append(out, inner);
    return out;
}

// With soundFirst the COMM chunk follows the samples, so a reader meets the sound before it knows
// the format. The extra chunks come directly before SSND in either order.
Bytes makeAiff(const AiffFormat& format, const Bytes& samples, bool soundFirst,
               const std::vector<Bytes>& chunksBeforeSound) {
    std::vector<Bytes> chunks;
    if (format.aifc) chunks.push_back(aiffFverChunk());
    const Bytes comm = aiffCommChunk(format);
    if (!soundFirst) chunks.push_back(comm);
    chunks.insert(chunks.end(), chunksBeforeSound.begin(), chunksBeforeSound.end());
    chunks.push_back(aiffSsndChunk(samples));
    if (soundFirst) chunks.push_back(comm);
    return formImage(chunks, format.aifc ? "AIFC" : "AIFF");
}

}  // namespace zorvik::test
