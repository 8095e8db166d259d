// The encoder's audio reader and stream on arbitrary bytes, fed in pieces:
// the first byte sets the piece size, the second the raw format (its top
// bit: whether one is given). Whatever the whole image gives through
// zencReadAudio and zencEncode, the pieces must give too, byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zorvik/enc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = 1 + static_cast<std::size_t>(data[0]) * 37;
    const ZencRawFormat raw{8000u + (data[1] & 3u) * 3025u, static_cast<std::uint16_t>(1 + ((data[1] >> 2) & 3)),
                            static_cast<std::uint16_t>(1 + ((data[1] >> 4) & 1))};
    const ZencRawFormat* format = (data[1] & 0x80) ? &raw : nullptr;
    data += 2;
    size -= 2;

    ZencStream* stream = nullptr;
    if (zencStreamOpen(ZENC_OUTPUT_CONTAINER, format, &stream) != ZENC_OK) std::abort();
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[512];
    std::size_t n = 0;
    std::uint16_t status = ZENC_OK;
    status = zencStreamFeedAudio(stream, data, 0);   // a file, even if empty
    auto take = [&] {
        while (status == ZENC_OK && (status = zencStreamTakeBytes(stream, buffer, sizeof buffer, &n)) == ZENC_OK && n)
            out.insert(out.end(), buffer, buffer + n);
    };
    for (std::size_t at = 0; status == ZENC_OK && at < size; at += piece) {
        status = zencStreamFeedAudio(stream, data + at, std::min(piece, size - at));
        take();
    }
    if (status == ZENC_OK) status = zencStreamFlush(stream);
    take();
    if (status == ZENC_OK && zencStreamHeader(stream, buffer, sizeof buffer, &n) == ZENC_OK)
        std::copy(buffer, buffer + n, out.begin());
    zencStreamClose(stream);

    std::int16_t* samples = nullptr;
    std::size_t count = 0;
    const std::uint16_t whole = zencReadAudio(data, size, format, &samples, &count);
    if (whole == ZENC_OK) {
        std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
        if (zencEncode(samples, count, ZENC_OUTPUT_CONTAINER, &bytes, &length) != ZENC_OK) std::abort();
        // A header cut short fails from the image; in pieces it may only be
        // cut at the end too, so both must agree.
        if (status != ZENC_OK || std::vector<std::uint8_t>(bytes, bytes + length) != out) std::abort();
        zencFree(bytes);
    } else if (status == ZENC_OK) {
        std::abort();   // the pieces accepted what the image refuses
    }
    zencFree(samples);
    return 0;
}
