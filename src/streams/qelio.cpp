// Compressed stream headers. Everything is read from the bytes actually
// present in the first input buffer, data[position, valid):
//  - a chunk header (tag and size) that does not fit fails with 205, the
//    detail being the tag when its four bytes are present, else 0;
//  - a header body that does not fit ("QEL!" body, the whole "QELh" record),
//    or a skipped chunk whose body runs past the buffer or whose size would
//    wrap the offset, fails with 206, the detail being the size field;
//  - a 16-byte stream header that does not fit fails with 307, detail 16.
// So a chunk list that never reaches "QELd" inside the buffer is refused
// instead of being read past the end. Only the "QELd" body may extend beyond
// the buffer: its frames are fetched as decoding goes on.
#include "streams/qelio.h"

#include <cstring>

#include "record/record.h"
#include "streams/stream_set.h"

namespace zorvik {
namespace {

constexpr std::uint32_t tagOf(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3])) << 24;
}

constexpr std::uint32_t kTagContainer = tagOf("QEL!");
constexpr std::uint32_t kTagData = tagOf("QELd");
constexpr std::uint32_t kTagOldHeader = tagOf("QELh");
constexpr std::uint32_t kTagStream = tagOf("qel!");

constexpr std::uint32_t kChunkHeaderSize = 8;
constexpr std::uint32_t kContainerBodySize = 40;
constexpr std::uint32_t kOldHeaderShort = 40;  // without the gain field
constexpr std::uint32_t kOldHeaderLong = 44;
constexpr std::uint32_t kStreamHeaderSize = 16;
constexpr std::uint32_t kStreamHeaderRate = 8000;

std::uint16_t u16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32At(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
float f32At(const std::uint8_t* p) {
    const std::uint32_t bits = u32At(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Bytes present from offset on.
std::uint32_t bytesFrom(const InputStream& stream, std::uint32_t offset) {
    return stream.data != nullptr && offset < stream.valid ? stream.valid - offset : 0;
}

std::uint16_t truncatedChunkHeader(DcmpParamBlock* record, const InputStream& stream, std::uint32_t offset) {
    const std::uint32_t tag = bytesFrom(stream, offset) >= 4 ? u32At(stream.data + offset) : 0;
    return fail(record, DCMP_E_CONTAINER_TAG, tag);
}

void storeRate(StreamFacts& facts, std::uint32_t rate) {
    facts.inputSampleRate = rate;
    facts.outputSampleRate = rate;
}

// The common part of the "QEL!" body and the "QELh" record, from its codec field on.
void storeStreamFacts(StreamFacts& facts, const std::uint8_t* p) {
    facts.codecId = u16At(p);
    facts.samplesPerFrame = u16At(p + 2);
    facts.bytesPerSample = u16At(p + 4);
}

void storePitchAndGain(StreamFacts& facts, const std::uint8_t* p, bool hasGain) {
    facts.pitchMin = f32At(p);
    facts.pitchMean = f32At(p + 4);
    facts.pitchMax = f32At(p + 8);
    facts.streamGain = hasGain ? f32At(p + 12) : 1.0f;
}

std::uint16_t readOldHeader(DcmpParamBlock* record, InputStream& stream, StreamFacts& facts, std::uint32_t size) {
    const std::uint32_t start = stream.position;
    if (bytesFrom(stream, start) < size) return fail(record, DCMP_E_CONTAINER_HEADER_SIZE, size);
    const std::uint8_t* p = stream.data + start;
    storeStreamFacts(facts, p + 8);
    record->framesRemaining = u32At(p + 16);
    storeRate(facts, u32At(p + 24));
    storePitchAndGain(facts, p + 28, size == kOldHeaderLong);
    stream.position = start + size;
    return 0;
}

std::uint16_t walkChunks(DcmpParamBlock* record, InputStream& stream, StreamFacts& facts) {
    std::uint32_t offset = stream.position;
    for (;;) {
        if (bytesFrom(stream, offset) < kChunkHeaderSize) return truncatedChunkHeader(record, stream, offset);
        const std::uint8_t* chunk = stream.data + offset;
        const std::uint32_t tag = u32At(chunk);
        const std::uint32_t size = u32At(chunk + 4);
        const std::uint32_t bodyStart = offset + kChunkHeaderSize;

        if (tag == kTagData) {
            stream.position = bodyStart;
            return 0;
        }
        // Every other chunk, the header included, lies wholly in the buffer.
        if (size > bytesFrom(stream, bodyStart)) return fail(record, DCMP_E_CONTAINER_HEADER_SIZE, size);
        if (tag == kTagContainer) {
            if (size != kContainerBodySize) return fail(record, DCMP_E_CONTAINER_HEADER_SIZE, size);
            const std::uint8_t* body = chunk + kChunkHeaderSize;
            storeStreamFacts(facts, body);
            stream.flags = u32At(body + 8);
            record->framesRemaining = u32At(body + 12);
            storeRate(facts, u32At(body + 20));
            storePitchAndGain(facts, body + 24, true);
        }
        offset = bodyStart + size;  // cannot wrap: the body fits below valid
    }
}

std::uint16_t readContainer(DcmpParamBlock* record, InputStream& stream, StreamFacts& facts) {
    if (bytesFrom(stream, stream.position) < kChunkHeaderSize) {
        return truncatedChunkHeader(record, stream, stream.position);
    }
    const std::uint8_t* p = stream.data + stream.position;
    const std::uint32_t tag = u32At(p);
    const std::uint32_t size = u32At(p + 4);
    if (tag == kTagOldHeader && (size == kOldHeaderShort || size == kOldHeaderLong)) {
        return readOldHeader(record, stream, facts, size);
    }
    if (tag == kTagContainer) return walkChunks(record, stream, facts);
    return fail(record, DCMP_E_CONTAINER_TAG, tag);
}

// The 16-byte header is stepped over, so that decoding starts on the first
// frame rather than on the header's own bytes.
std::uint16_t readStreamHeader(DcmpParamBlock* record, InputStream& stream, StreamFacts& facts) {
    if (bytesFrom(stream, stream.position) < kStreamHeaderSize) {
        return fail(record, DCMP_E_STREAM_HEADER_SIZE, kStreamHeaderSize);
    }
    const std::uint8_t* p = stream.data + stream.position;
    if (u16At(p + 4) != kStreamHeaderSize) return fail(record, DCMP_E_STREAM_HEADER_SIZE, kStreamHeaderSize);
    if (u32At(p) != kTagStream) return fail(record, DCMP_E_STREAM_HEADER_TAG, u32At(p));
    facts.codecId = u16At(p + 6);
    stream.flags = u32At(p + 8);
    facts.samplesPerFrame = u16At(p + 12);
    storeRate(facts, kStreamHeaderRate);
    facts.bytesPerSample = 1;
    record->framesRemaining = 0;
    facts.pitchMin = facts.pitchMean = facts.pitchMax = 0.0f;
    facts.streamGain = 0.0f;
    stream.position += kStreamHeaderSize;
    return 0;
}

}  // namespace

std::uint16_t readCompressedHeader(DcmpParamBlock* record, InputStream& stream) {
    StreamSet* streams = streamsOf(record);
    if (streams == nullptr) return fail(record, DCMP_E_INSTANCE_TAG, 0);
    if (streams->tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, streams->tag);
    if (DCMP_TYPE_MEDIUM(record->inputType) == DCMP_MEDIUM_STREAM_BUFFERS) {
        return readStreamHeader(record, stream, *streams->facts);
    }
    return readContainer(record, stream, *streams->facts);
}

}  // namespace zorvik
