// AIFF / AIFF-C header reader and the 86-byte AIFF-C header writer.
//
// The reader sees only the first input bytes (a file's first 8192-byte
// buffer or a whole memory image) and never reads beyond `length`. Every
// refusal is 306 with a tag as detail, and leaves dataLength 0:
//   - fewer than 4 bytes, or a first tag other than "FORM": the tag found
//     (bytes missing beyond `length` read as 0);
//   - a form type other than "AIFF" or "AIFC", or one cut off: the form type;
//   - a second "COMM", "SSND", "FVER" or "MARK": that tag;
//   - a "COMM" chunk shorter than its 18 used bytes, cut off by the end of
//     the bytes, or with 0 sample frames together with 0 channels or samples
//     narrower than 8 bits (no frame count, and none can be derived): "COMM";
//     with a frame count such a "COMM" is read as it stands;
//   - an "SSND" chunk whose offset and block-size fields are cut off (the
//     samples would start beyond the bytes given): "SSND";
//   - the walk reaching the end of the bytes (or a chunk size carrying it
//     past 2^32) before both chunks were read: the first of "COMM", "SSND"
//     still missing.
// The "SSND" body may run past the bytes given, since the rest of the file
// follows; so an "SSND" placed before "COMM" works for memory images but
// usually not for files, whose "COMM" then lies beyond the first buffer.
#include "streams/aiffio.h"

#include <cmath>

#include "record/record.h"
#include "streams/byteorder.h"
#include "streams/header_target.h"

namespace zorvik {

namespace {

constexpr std::uint32_t kForm = fourCc("FORM");
constexpr std::uint32_t kAiff = fourCc("AIFF");
constexpr std::uint32_t kAifc = fourCc("AIFC");
constexpr std::uint32_t kComm = fourCc("COMM");
constexpr std::uint32_t kSsnd = fourCc("SSND");
constexpr std::uint32_t kFver = fourCc("FVER");
constexpr std::uint32_t kMark = fourCc("MARK");
constexpr std::uint32_t kNone = fourCc("NONE");

constexpr std::uint32_t kChunkHeader = 8;
constexpr std::uint32_t kCommFields = 18;   // channels, frames, bits, 80-bit rate
constexpr std::uint32_t kSsndFields = 8;    // offset and block size, not applied
constexpr std::uint32_t kAifcVersion1 = 0xA2805140u;
constexpr char kCompressionName[] = "not compressed";

enum SeenChunk : unsigned { kSeenComm = 1, kSeenSsnd = 2, kSeenFver = 4, kSeenMark = 8 };

unsigned seenBit(std::uint32_t tag) {
    switch (tag) {
        case kComm: return kSeenComm;
        case kSsnd: return kSeenSsnd;
        case kFver: return kSeenFver;
        case kMark: return kSeenMark;
        default: return 0;
    }
}

std::uint16_t refuse(DcmpParamBlock* record, StreamFormat& format, std::uint32_t detail) {
    format.dataLength = 0;
    return fail(record, DCMP_E_AIFF_HEADER, detail);
}

void takeComm(const std::uint8_t* body, StreamFormat& format) {
    format.channels = loadBe16(body + 0);
    format.frameCount = loadBe32(body + 2);
    format.bitsPerSample = loadBe16(body + 6);
    format.sampleRate = readExtendedRate(body + 8);
}

}  // namespace

// The exponent word's low byte with the two leading mantissa words; exact for
// integral rates below 2^32 with exponent words 0x4000..0x40FF. A value that
// does not fit 32 bits reads as 0, which later rate checks refuse.
std::uint32_t readExtendedRate(const std::uint8_t bytes[10]) {
    const unsigned exponent = loadBe16(bytes) & 0xFFu;
    const double mantissa = loadBe16(bytes + 2) / 65536.0 + loadBe16(bytes + 4) / 4294967296.0;
    const double rate = std::ldexp(mantissa, static_cast<int>(exponent) + 2);
    if (rate >= 4294967296.0) return 0;
    return static_cast<std::uint32_t>(rate);
}

void writeExtendedRate(std::uint32_t rate, std::uint8_t bytes[10]) {
    int exponent = 0;
    const double mantissa = std::frexp(static_cast<double>(rate), &exponent);
    storeBe16(bytes + 0, static_cast<std::uint16_t>(0x4000 + (exponent - 2)));
    storeBe16(bytes + 2, static_cast<std::uint16_t>(static_cast<std::uint32_t>(mantissa * 65536.0)));
    storeBe16(bytes + 4, static_cast<std::uint16_t>(static_cast<std::uint64_t>(mantissa * 4294967296.0)));
    storeBe16(bytes + 6, 0);
    storeBe16(bytes + 8, 0);
}

std::uint16_t readAiffHeader(DcmpParamBlock* record, const std::uint8_t* bytes, std::uint32_t length,
                             StreamFormat& format) {
    const std::uint32_t first = tagAt(bytes, length, 0);
    if (length < 4 || first != kForm) return refuse(record, format, first);
    const std::uint32_t formType = tagAt(bytes, length, 8);
    if (length < 12 || (formType != kAiff && formType != kAifc)) return refuse(record, format, formType);
    format.formatTag = kFormatTagAiff;

    unsigned seen = 0;
    std::uint64_t offset = 12;
    while ((seen & (kSeenComm | kSeenSsnd)) != (kSeenComm | kSeenSsnd)) {
        if (!spanWithin(offset, kChunkHeader, length)) {
            return refuse(record, format, (seen & kSeenComm) ? kSsnd : kComm);
        }
        const std::uint8_t* chunk = bytes + offset;
        const std::uint32_t tag = loadLe32(chunk);
        const std::uint32_t size = loadBe32(chunk + 4);
        const std::uint64_t body = offset + kChunkHeader;

        const unsigned bit = seenBit(tag);
        if (seen & bit) return refuse(record, format, tag);
        seen |= bit;

        if (tag == kComm) {
            if (size < kCommFields || !spanWithin(body, kCommFields, length)) return refuse(record, format, kComm);
            takeComm(chunk + kChunkHeader, format);
            const bool noFrameBytes = format.channels == 0 || format.bitsPerSample < 8;
            if (format.frameCount == 0 && noFrameBytes) return refuse(record, format, kComm);
        } else if (tag == kSsnd) {
            if (!spanWithin(body, kSsndFields, length)) return refuse(record, format, kSsnd);
            format.dataOffset = static_cast<std::uint32_t>(body + kSsndFields);
        }
        offset = body + size + (size & 1u);
    }

    const std::uint32_t frameBytes = static_cast<std::uint32_t>(format.bitsPerSample / 8) * format.channels;
    // Capped so that dataOffset + dataLength cannot wrap past 2^32.
    const std::uint64_t dataLength = static_cast<std::uint64_t>(format.frameCount) * frameBytes;
    const std::uint32_t room = 0xFFFFFFFFu - format.dataOffset;
    format.dataLength = dataLength > room ? room : static_cast<std::uint32_t>(dataLength);
    format.bytesPerSecond = format.sampleRate * frameBytes;
    return DCMP_OK;
}

std::uint16_t writeAiffHeader(DcmpParamBlock* record, std::uint32_t totalLength) {
    HeaderTarget target{};
    if (const std::uint16_t status = findHeaderTarget(record, kAiffHeaderLength, target)) return status;
    const std::uint16_t channels = target.input->channels;
    const std::uint16_t sampleBytes = target.streams->facts->bytesPerSample;
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(sampleBytes) * channels;
    std::uint8_t* p = target.at;

    storeTag(p + 0, kForm);
    storeBe32(p + 4, totalLength - 8);
    storeTag(p + 8, kAifc);
    storeTag(p + 12, kFver);
    storeBe32(p + 16, 4);
    storeBe32(p + 20, kAifcVersion1);
    storeTag(p + 24, kComm);
    storeBe32(p + 28, 38);
    storeBe16(p + 32, channels);
    // No sample size or channel count to divide by: the header claims no frames.
    storeBe32(p + 34, frameBytes != 0 ? (totalLength - kAiffHeaderLength) / frameBytes : 0);
    storeBe16(p + 38, static_cast<std::uint16_t>(8 * sampleBytes));
    writeExtendedRate(target.streams->facts->outputSampleRate, p + 40);
    storeTag(p + 50, kNone);
    p[54] = sizeof(kCompressionName) - 1;
    for (std::uint32_t i = 0; i < sizeof(kCompressionName) - 1; ++i) {
        p[55 + i] = static_cast<std::uint8_t>(kCompressionName[i]);
    }
    p[69] = 0;
    storeTag(p + 70, kSsnd);
    storeBe32(p + 74, totalLength - 78);
    storeBe32(p + 78, 0);
    storeBe32(p + 82, 0);

    target.output->count += kAiffHeaderLength;
    return DCMP_OK;
}

}  // namespace zorvik
