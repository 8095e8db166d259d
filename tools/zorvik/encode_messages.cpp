/*
 * Builds the wording for encode's failures and warnings from a status and the facts gathered about
 * the input. The helpers name a WAVE or AIFF encoding and turn byte counts into seconds; the
 * public functions return text and print nothing. For the three notes an empty string means there
 * is nothing to say, which the caller tests before printing.
 */
#include "encode_messages.h"

#include <cstring>

namespace zorvik::tool {
namespace {

// The two values of ZencInputFacts::kind that stand for a recognised header here; with any other
// value the notes about headers stay empty.
constexpr std::uint32_t kWave = 1, kAiff = 2;

std::string waveEncoding(const ZencInputFacts& f) {
    switch (f.formatTag) {
    case 1: return std::to_string(f.bitsPerSample) + "-bit PCM";
    case 2: return "Microsoft ADPCM";
    case 3: return std::to_string(f.bitsPerSample) + "-bit float";
    case 6: return "A-law";
    case 7: return "\xCE\xBC-law";
    // The escaped bytes are the UTF-8 form of the Greek letter mu, so the text depends on neither
    // the source encoding nor the compiler's settings.
    case 0x11: return "IMA ADPCM";
    case 0x31: return "GSM 6.10";
    case 0x55: return "MP3";
    default: return "format tag " + std::to_string(f.formatTag);
    }
}

std::string aiffEncoding(const ZencInputFacts& f) {
    const std::string type = f.compression;
    const std::string quoted = "AIFF-C \"" + type + "\"";
    if (type == "fl32" || type == "FL32") return "32-bit float (" + quoted + ")";
    if (type == "fl64" || type == "FL64") return "64-bit float (" + quoted + ")";
    if (type == "ulaw" || type == "ULAW") return "\xCE\xBC-law (" + quoted + ")";
    if (type == "alaw" || type == "ALAW") return "A-law (" + quoted + ")";
    if (type == "ima4") return "IMA ADPCM (" + quoted + ")";
    // "twos" and "sowt" differ only in byte order, and a plain AIFF has no compression type, so
    // all of these are described as PCM with its sample size.
    if (type.empty() || type == "NONE" || type == "twos" || type == "sowt")
        return std::to_string(f.bitsPerSample) + "-bit PCM";
    return quoted;
}

std::string seconds(std::uint64_t bytes, const ZencInputFacts& f) {
    // Sample sizes are rounded up to whole bytes: 12-bit stereo takes 2 * 2 = 4 bytes per frame,
    // so 64000 bytes at 8000 Hz read "2.00 s".
    const double frameBytes = static_cast<double>(f.channels) * ((f.bitsPerSample + 7) / 8);
    // Missing header values would mean a division by zero, so the length is given in bytes
    // instead.
    if (frameBytes == 0 || f.sampleRate == 0) return std::to_string(bytes) + " bytes";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(bytes) / frameBytes / f.sampleRate);
    return text;
}

}  // namespace

std::string encodeFailureText(std::uint16_t status, const ZencInputFacts& f, bool rawGiven) {
    switch (status) {
    case ZENC_E_MEMORY: return "not enough memory to encode";
    case ZENC_E_TOO_LONG: return "the input is too long for one compressed container";
    case ZENC_E_FORMAT:
        return rawGiven ? "not a WAVE or AIFF file, nor raw PCM" : "not a WAVE or AIFF file (give --rate to read raw PCM)";
    case ZENC_E_TRUNCATED: return "the file is truncated: its header or a chunk runs past the end";
    case ZENC_E_SAMPLE_FORMAT: {
        std::string what;
        if (f.kind == kWave) what = waveEncoding(f) + " samples";
        else if (f.kind == kAiff) what = aiffEncoding(f) + " samples";
        else what = "these samples";
        // Replaces the encoding's name, since with no channels the encoding is not what stands in
        // the way.
        if (f.channels == 0) what = "a header with 0 channels";
        return what + " cannot be encoded; encode takes " + kEncodeInputs;
    }
    case ZENC_E_RATE:
        return "a sample rate of " + std::to_string(f.sampleRate) + " Hz cannot be encoded (below 1000 Hz or above 768000 Hz)";
    case ZENC_E_RESAMPLER: return "this build cannot resample " + std::to_string(f.sampleRate) + " Hz input to 8000 Hz";
    default: return "encoding failed (status " + std::to_string(status) + ")";
    }
}

std::string ignoredRawOptionsNote(const ZencInputFacts& f, bool rawOptions) {
    // Raw input does use these options, so the note appears only when a header took precedence
    // over them.
    if (!rawOptions || (f.kind != kWave && f.kind != kAiff)) return {};
    return std::string("--rate, --channels and --bits describe raw input; the ") + (f.kind == kWave ? "WAVE" : "AIFF") +
           " header's " + std::to_string(f.sampleRate) + " Hz and " + std::to_string(f.channels) +
           (f.channels == 1 ? " channel are used" : " channels are used");
}

std::string shortDataNote(const ZencInputFacts& f) {
    // A declared size at or above ZENC_OPEN_DATA_SIZE is treated as unknown length and is not
    // compared. For 16-bit mono at 8000 Hz, 160000 declared and 80000 present bytes read "10.00 s"
    // and "5.00 s".
    if ((f.kind != kWave && f.kind != kAiff) || f.declaredBytes >= ZENC_OPEN_DATA_SIZE || f.dataBytes >= f.declaredBytes) return {};
    return "the file is truncated: its header states " + seconds(f.declaredBytes, f) + " of audio, it holds " +
           seconds(f.dataBytes, f) + "; the output holds those";
}

std::string cutSampleFrameNote(const ZencInputFacts& f) {
    if (f.leftoverBytes == 0) return {};
    // For 16-bit stereo a frame is 2 * 2 = 4 bytes, so 3 leftover bytes read "3 bytes into a
    // sample frame of 4 bytes (2 channels)". encodeOne uses the same text as an error when there
    // was not one whole frame.
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(f.channels) * ((f.bitsPerSample + 7) / 8);
    return "the audio ends " + std::to_string(f.leftoverBytes) + " bytes into a sample frame of " +
           std::to_string(frameBytes) + " bytes (" + std::to_string(f.channels) + " channels); those bytes are dropped";
}

}  // namespace zorvik::tool
