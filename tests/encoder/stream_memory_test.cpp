// Out of memory anywhere in the incremental encoder is ZENC_E_MEMORY, never
// an exception across the C interface: every allocation through operator
// new is made to fail in turn (the encoder's own malloc and calloc calls
// are checked where they are made).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "signals.h"
#include "support/capabilities.h"
#include "zorvik/enc.h"

namespace {

// The allocation, counted from when the test arms it, that fails; 0: none.
long gFailAt = 0;
long gCount = 0;

void* allocate(std::size_t size) {
    if (gFailAt && ++gCount == gFailAt) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zorvik::enc {
namespace {

// A WAVE image at 16 kHz, so that the resampler runs where the build has
// one (8 kHz otherwise), and the header reader.
#if defined(ZORVIK_HAVE_SOXR)
constexpr std::uint8_t kRate[4] = {0x80, 0x3E, 0, 0};
#else
constexpr std::uint8_t kRate[4] = {0x40, 0x1F, 0, 0};
#endif

std::vector<std::uint8_t> waveImage(const test::Samples& s) {
    std::vector<std::uint8_t> image = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                       1, 0, 1, 0, kRate[0], kRate[1], kRate[2], kRate[3], 0, 0x7D, 0, 0, 2, 0, 16, 0,
                                       'd', 'a', 't', 'a'};
    const auto bytes = static_cast<std::uint32_t>(s.size() * 2);
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(bytes >> (8 * i)));
    for (std::int16_t x : s) {
        image.push_back(static_cast<std::uint8_t>(x));
        image.push_back(static_cast<std::uint8_t>(x >> 8));
    }
    return image;
}

// Runs a whole stream; the first failing status, or ZENC_OK.
std::uint16_t encodeAll(const std::vector<std::uint8_t>& image) {
    ZencStream* s = nullptr;
    std::uint16_t status = zencStreamOpen(ZENC_OUTPUT_WAVE, nullptr, &s);
    std::uint8_t out[4096];
    std::size_t n = 0;
    for (std::size_t at = 0; !status && at < image.size(); at += 30000) {
        status = zencStreamFeedAudio(s, image.data() + at, std::min<std::size_t>(30000, image.size() - at));
        while (!status && (status = zencStreamTakeBytes(s, out, sizeof out, &n)) == ZENC_OK && n) {
        }
    }
    if (!status) status = zencStreamFlush(s);
    while (!status && (status = zencStreamTakeBytes(s, out, sizeof out, &n)) == ZENC_OK && n) {
    }
    if (!status) status = zencStreamHeader(s, out, sizeof out, &n);
    zencStreamClose(s);
    return status;
}

TEST(StreamMemory, EveryFailedAllocationIsReportedAsMemory) {
    ZORVIK_NEEDS_EXCEPTION_CATCHING();
    const auto image = waveImage(test::vowel(110, 150, 2 * 16000 * 8));   // 16 s at 16 kHz
    gCount = 0;
    gFailAt = 1 << 30;
    ASSERT_EQ(encodeAll(image), ZENC_OK);
    const long allocations = gCount;
    ASSERT_GT(allocations, 3);
    for (long k = 1; k <= allocations; ++k) {
        gCount = 0;
        gFailAt = k;
        std::uint16_t status = ZENC_OK;
        bool threw = false;
        try {
            status = encodeAll(image);
        } catch (...) {
            threw = true;
        }
        gFailAt = 0;
        EXPECT_FALSE(threw) << "allocation " << k;
        EXPECT_EQ(status, ZENC_E_MEMORY) << "allocation " << k << " of " << allocations;
    }
}

}  // namespace
}  // namespace zorvik::enc
