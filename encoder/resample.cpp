#include "resample.h"

#include <algorithm>

#include "zorvik/enc.h"

#if defined(ZORVIK_HAVE_SOXR)
#include <soxr.h>
#endif

namespace zorvik::enc {

std::size_t resampledLength(std::size_t count, std::uint32_t rate) {
    if (rate == 0) return 0;
    const std::uint64_t n = (static_cast<std::uint64_t>(count) * ZENC_SAMPLE_RATE + rate - 1) / rate;
    return static_cast<std::size_t>(n);
}

std::uint16_t resampleTo8000(const float* in, std::size_t count, std::uint32_t rate, float* out,
                             std::size_t* produced) {
    *produced = 0;
    const std::size_t capacity = resampledLength(count, rate);
    if (rate == ZENC_SAMPLE_RATE) {
        std::copy(in, in + count, out);
        *produced = count;
        return ZENC_OK;
    }
#if defined(ZORVIK_HAVE_SOXR)
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t used = 0;
    const soxr_error_t error = soxr_oneshot(rate, ZENC_SAMPLE_RATE, 1, in, count, &used, out, capacity, produced,
                                            &io, &quality, nullptr);
    return error ? ZENC_E_RESAMPLER : ZENC_OK;
#else
    (void)capacity;
    return ZENC_E_RESAMPLER;
#endif
}

}  // namespace zorvik::enc
