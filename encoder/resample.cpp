/*
 * Brings mono float audio to ZENC_SAMPLE_RATE, by plain copy when the rate already matches and
 * through libsoxr otherwise. A successful open comes before process, which works from the rate and
 * stream state set there; the destructor releases that state.
 */
#include "resample.h"

#include <algorithm>

#include "zorvik/enc.h"

#if defined(ZORVIK_HAVE_SOXR)
#include <soxr.h>
#endif

namespace zorvik::enc {

std::size_t resampledLength(std::size_t count, std::uint32_t rate) {
    if (rate == 0) return 0;
    // Rounds up, so a partial last sample still counts: 3 samples at 16000 Hz give (24000 + 15999)
    // / 16000 = 2. The product is 64-bit so that it does not wrap where size_t has 32 bits.
    const std::uint64_t n = (static_cast<std::uint64_t>(count) * ZENC_SAMPLE_RATE + rate - 1) / rate;
    return static_cast<std::size_t>(n);
}

Resampler::~Resampler() {
#if defined(ZORVIK_HAVE_SOXR)
    if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
#endif
}

std::uint16_t Resampler::open(std::uint32_t rate) {
    rate_ = rate;
    if (rate == ZENC_SAMPLE_RATE) return ZENC_OK;
#if defined(ZORVIK_HAVE_SOXR)
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(rate, ZENC_SAMPLE_RATE, 1, &error, &io, &quality, nullptr);
    return error || !soxr_ ? ZENC_E_RESAMPLER : ZENC_OK;
#else
    return ZENC_E_RESAMPLER;
#endif
}

std::uint16_t Resampler::process(const float* in, std::size_t count, float* out, std::size_t capacity,
                                 std::size_t* produced) {
    *produced = 0;
    if (rate_ == ZENC_SAMPLE_RATE) {
        if (!in) return ZENC_OK;
        if (count > capacity) return ZENC_E_RESAMPLER;
        std::copy(in, in + count, out);
        *produced = count;
        return ZENC_OK;
    }
#if defined(ZORVIK_HAVE_SOXR)
    if (!soxr_) return ZENC_E_RESAMPLER;
    std::size_t used = 0;
    const soxr_error_t error =
        soxr_process(static_cast<soxr_t>(soxr_), in, in ? count : 0, &used, out, capacity, produced);
    // Input left unconsumed, as when out fills up, is an error because the caller is never told
    // how much was used.
    return error || (in && used != count) ? ZENC_E_RESAMPLER : ZENC_OK;
#else
    (void)in;
    (void)count;
    (void)out;
    (void)capacity;
    return ZENC_E_RESAMPLER;
#endif
}

}  // namespace zorvik::enc
