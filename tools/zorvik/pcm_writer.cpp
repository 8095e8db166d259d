/*
 * Builds a complete sound file in memory from mono 16-bit samples stored low byte first: a header
 * for WAVE or AIFF-C, none for raw, then the samples in the width and byte order of the format.
 * The header is written first, so its sizes are computed from the sample count and not filled in
 * later.
 */
#include "pcm_writer.h"

#include <cmath>

namespace zorvik::tool {
namespace {

constexpr std::uint32_t kRate = 8000;

void putLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void putBe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void putTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

void putWaveHeader(std::vector<std::uint8_t>& out, std::uint32_t dataBytes, int bytesPerSample) {
    putTag(out, "RIFF");
    // 36 is what follows this field besides the data: 4 for the WAVE tag, 24 for the fmt chunk, 8
    // for the head of the data chunk. 100 samples of 16 bits give 236, in a file of 244 bytes.
    putLe(out, dataBytes + 36, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putLe(out, 16, 4);
    // Format 1 is plain PCM; the next field is the single channel.
    putLe(out, 1, 2);
    putLe(out, 1, 2);
    putLe(out, kRate, 4);
    putLe(out, kRate * bytesPerSample, 4);
    putLe(out, bytesPerSample, 2);
    putLe(out, 8 * bytesPerSample, 2);
    putTag(out, "data");
    putLe(out, dataBytes, 4);
}

// The rate as an 80-bit extended number: m x 2^e with 0.5 <= m < 1.
void putExtendedRate(std::vector<std::uint8_t>& out, std::uint32_t rate) {
    int exponent = 0;
    const double mantissa = std::frexp(static_cast<double>(rate), &exponent);
    // 8000 is 0.9765625 x 2^13, which gives 0x400B. The format counts the mantissa from 1 to 2
    // with a bias of 16383, so the exponent of frexp is one too high for it.
    putBe(out, 0x4000 + (exponent - 2), 2);
    // The upper 32 bits of the mantissa in two halves, 0xFA00 and 0 for 8000. A 32-bit rate needs
    // no more, so the rest is zero.
    putBe(out, static_cast<std::uint32_t>(mantissa * 65536.0), 2);
    putBe(out, static_cast<std::uint32_t>(mantissa * 4294967296.0) & 0xFFFF, 2);
    putBe(out, 0, 4);
}

void putAiffHeader(std::vector<std::uint8_t>& out, std::uint32_t dataBytes, int bytesPerSample) {
    putTag(out, "FORM");
    // 78 is 4 for the AIFC tag, 12 for FVER, 46 for COMM and 16 for the part of SSND before the
    // samples.
    putBe(out, dataBytes + 78, 4);
    putTag(out, "AIFC");
    putTag(out, "FVER");
    putBe(out, 4, 4);
    putBe(out, 0xA2805140u, 4);
    putTag(out, "COMM");
    putBe(out, 38, 4);
    putBe(out, 1, 2);
    putBe(out, dataBytes / bytesPerSample, 4);
    putBe(out, 8 * bytesPerSample, 2);
    putExtendedRate(out, kRate);
    putTag(out, "NONE");
    // The length byte and 14 letters make 15 bytes, so a zero follows to make the count even; with
    // it COMM holds the 38 bytes stated.
    out.push_back(14);
    const char name[] = "not compressed";
    out.insert(out.end(), name, name + 14);
    out.push_back(0);
    putTag(out, "SSND");
    putBe(out, dataBytes + 8, 4);
    putBe(out, 0, 4);
    putBe(out, 0, 4);
}

}  // namespace

std::vector<std::uint8_t> encodePcmFile(const std::vector<std::uint8_t>& samples, int bits, OutputFormat format) {
    const int bytesPerSample = bits / 8;
    // A lone byte at the end is dropped.
    const std::size_t count = samples.size() / 2;
    const auto dataBytes = static_cast<std::uint32_t>(count * bytesPerSample);
    std::vector<std::uint8_t> out;
    // 86 is the AIFF-C header, the longer one; WAVE takes 44.
    out.reserve(dataBytes + 86);
    if (format == OutputFormat::Wave) putWaveHeader(out, dataBytes, bytesPerSample);
    if (format == OutputFormat::Aiff) putAiffHeader(out, dataBytes, bytesPerSample);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t low = samples[2 * i];
        const std::uint8_t high = samples[2 * i + 1];
        // Eight bits keep only the high byte: the sample 0x1234 becomes 0x92 in WAVE and raw, 0x12
        // in AIFF-C.
        if (bytesPerSample == 1) {
            // Unsigned with an offset of 128; AIFF keeps the signed value.
            const auto byte = static_cast<std::uint8_t>(high + 128);
            out.push_back(format == OutputFormat::Aiff ? static_cast<std::uint8_t>(byte - 128) : byte);
        } else if (format == OutputFormat::Aiff) {
            out.push_back(high);
            out.push_back(low);
        } else {
            out.push_back(low);
            out.push_back(high);
        }
    }
    return out;
}

}  // namespace zorvik::tool
