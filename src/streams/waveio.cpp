// WAVE (RIFF) header reader and the 44-byte PCM header writer.
//
// The reader sees only the first input bytes (a file's first 8192-byte
// buffer, a routine's first 512 bytes, or a whole memory image) and never
// reads beyond `length`. Choices for images that do not fit those bytes:
//   - fewer than 4 bytes: 304, detail the bytes present (missing ones as 0);
//   - fewer than 12 bytes, or a form type other than "WAVE": 204, likewise;
//   - a "fmt " chunk whose 16 used bytes are cut off: 203, detail its size;
//   - a "fact" chunk whose count is cut off: 204, detail "fact";
//   - the walk reaching the end of the bytes (or a chunk size carrying it
//     past 2^32) before a "data" chunk header: 204, detail "data".
// The "data" chunk header must lie within the bytes; its body may run past
// them, since the rest of the file follows. After the walk, a header without
// a "fact" count whose frame count would divide by zero (0 channels, as when
// "data" comes before "fmt ", or PCM samples narrower than 8 bits) gives 203;
// with a count such a header is read as it stands. A "fact" chunk shorter
// than 4 bytes is taken as no count.
#include "streams/waveio.h"

#include "record/record.h"
#include "streams/byteorder.h"
#include "streams/header_target.h"

namespace zorvik {

namespace {

constexpr std::uint32_t kRiff = fourCc("RIFF");
constexpr std::uint32_t kRifx = fourCc("RIFX");
constexpr std::uint32_t kWave = fourCc("WAVE");
constexpr std::uint32_t kFmt = fourCc("fmt ");
constexpr std::uint32_t kFact = fourCc("fact");
constexpr std::uint32_t kData = fourCc("data");

constexpr std::uint32_t kChunkHeader = 8;
constexpr std::uint32_t kFmtFields = 16;
constexpr std::uint32_t kFactFields = 4;

void takeFmt(const std::uint8_t* body, StreamFormat& format) {
    format.formatTag = loadLe16(body + 0);
    format.channels = loadLe16(body + 2);
    format.sampleRate = loadLe32(body + 4);
    format.bytesPerSecond = loadLe32(body + 8);
    format.blockAlign = loadLe16(body + 12);
    format.bitsPerSample = loadLe16(body + 14);
}

// A data size that would carry dataOffset + dataLength past 2^32 is capped,
// so the end-of-data position derived from them cannot wrap to a small value.
std::uint32_t cappedDataLength(std::uint32_t offset, std::uint32_t size) {
    const std::uint32_t room = 0xFFFFFFFFu - offset;
    return size > room ? room : size;
}

// Without a "fact" count, channels and sample size must allow the
// frame-count division. Compressed content (tag 98) has no sample size of
// its own and takes its frame count from the container, so only its channel
// count is required. Detail: bits per sample in the high half, channels in
// the low half.
std::uint16_t checkSampleLayout(DcmpParamBlock* record, const StreamFormat& format) {
    if (format.frameCount != 0) return DCMP_OK;
    const bool compressed = format.formatTag == kFormatTagCompressed;
    if (format.channels == 0 || (!compressed && format.bitsPerSample < 8)) {
        return fail(record, DCMP_E_WAVE_FMT_SIZE,
                    (static_cast<std::uint32_t>(format.bitsPerSample) << 16) | format.channels);
    }
    return DCMP_OK;
}

}  // namespace

std::uint16_t readWaveHeader(DcmpParamBlock* record, const std::uint8_t* bytes, std::uint32_t length,
                             StreamFormat& format) {
    if (length < 4) return fail(record, DCMP_E_WAVE_RIFF, tagAt(bytes, length, 0));
    const std::uint32_t riff = loadLe32(bytes);
    if (riff == kRifx) return fail(record, DCMP_E_WAVE_RIFX, riff);
    if (riff != kRiff) return fail(record, DCMP_E_WAVE_RIFF, riff);
    if (length < 12 || loadLe32(bytes + 8) != kWave) {
        return fail(record, DCMP_E_WAVE_FORM, tagAt(bytes, length, 8));
    }

    std::uint32_t dataSize = 0;
    std::uint64_t offset = 12;
    for (;;) {
        if (!spanWithin(offset, kChunkHeader, length)) return fail(record, DCMP_E_WAVE_FORM, kData);
        const std::uint8_t* chunk = bytes + offset;
        const std::uint32_t tag = loadLe32(chunk);
        const std::uint32_t size = loadLe32(chunk + 4);
        const std::uint64_t body = offset + kChunkHeader;

        if (tag == kData) {
            format.dataOffset = static_cast<std::uint32_t>(body);
            format.dataLength = cappedDataLength(format.dataOffset, size);
            dataSize = size;
            break;
        }
        if (tag == kFmt) {
            if (size < kFmtFields || !spanWithin(body, kFmtFields, length)) {
                return fail(record, DCMP_E_WAVE_FMT_SIZE, size);
            }
            takeFmt(chunk + kChunkHeader, format);
        } else if (tag == kFact) {
            // A "fact" chunk too short to hold a count gives none.
            if (size >= kFactFields) {
                if (!spanWithin(body, kFactFields, length)) return fail(record, DCMP_E_WAVE_FORM, kFact);
                format.frameCount = loadLe32(chunk + kChunkHeader);
            }
        }
        offset = body + size + (size & 1u);
    }

    if (const std::uint16_t status = checkSampleLayout(record, format)) return status;
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(format.bitsPerSample / 8) * format.channels;
    // Derived from the size as written, so that a provisional header keeps
    // the count it has always given.
    if (format.frameCount == 0 && frameBytes != 0) format.frameCount = dataSize / frameBytes;
    return DCMP_OK;
}

std::uint16_t writeWaveHeader(DcmpParamBlock* record, std::uint32_t totalLength) {
    HeaderTarget target{};
    if (const std::uint16_t status = findHeaderTarget(record, kWaveHeaderLength, target)) return status;
    const InputStream& input = *target.input;
    const std::uint32_t rate = target.streams->facts->outputSampleRate;
    // The output's sample size and frame size: a PCM conversion may change
    // the sample size, so the input's own would misdescribe the samples.
    const std::uint16_t sampleBytes = target.streams->facts->bytesPerSample;
    const std::uint32_t blockAlign = outputBlockAlign(*target.streams);
    std::uint8_t* p = target.at;

    storeTag(p + 0, kRiff);
    storeLe32(p + 4, totalLength - 8);
    storeTag(p + 8, kWave);
    storeTag(p + 12, kFmt);
    storeLe32(p + 16, kFmtFields);
    storeLe16(p + 20, kFormatTagPcm);
    storeLe16(p + 22, input.channels);
    storeLe32(p + 24, rate);
    storeLe32(p + 28, blockAlign * rate);
    storeLe16(p + 32, static_cast<std::uint16_t>(blockAlign));
    storeLe16(p + 34, static_cast<std::uint16_t>(8 * sampleBytes));
    storeTag(p + 36, kData);
    storeLe32(p + 40, totalLength - kWaveHeaderLength);

    target.output->count += kWaveHeaderLength;
    return DCMP_OK;
}

}  // namespace zorvik
