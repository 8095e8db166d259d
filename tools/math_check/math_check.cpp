// Development tool: checks roundedCos(float), alone and in the lanes of the
// batch form, against MPFR for every float in
// [2^-12, 32) (the fast path's whole domain, which holds every argument the
// envelope conversion can receive: frequencies of 0 to about 4400 Hz times
// pi/4000) and lists the arguments whose cosine lies nearest to a rounding
// boundary, the hard cases kept in tests/math/cos_hard_cases.h.
//
// Usage: math_check [threads] [hardest] [--baseline]   (a few minutes on 5
// threads; --baseline checks the batch in SSE2 lanes instead of AVX2)
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hard_cases.h"
#include "math/rounded_math.h"

namespace {

constexpr std::uint32_t kFirst = 0x39800000u;  // 2^-12
constexpr std::uint32_t kEnd = 0x42000000u;    // 32

struct Hard {
    double distance;  // |cos x - nearest midpoint| / ulp, 0 ... 0.5
    std::uint32_t bits;
};

using Result = zorvik::mathcheck::Result<Hard>;

void check(std::uint32_t from, std::uint32_t to, std::size_t keep, Result* out) {
    mpfr_t x, c, f, nb, mid, d, w;
    mpfr_inits2(160, x, c, f, nb, mid, d, w, static_cast<mpfr_ptr>(nullptr));
    for (std::uint32_t bits = from; bits < to; ++bits) {
        const float arg = std::bit_cast<float>(bits);
        mpfr_set_flt(x, arg, MPFR_RNDN);
        mpfr_cos(c, x, MPFR_RNDN);
        const float nearest = mpfr_get_flt(c, MPFR_RNDN);
        // The midpoint between the nearest float and its neighbour toward cos x.
        const float toward = mpfr_cmp_d(c, nearest) > 0 ? std::nextafter(nearest, 2.0f) : std::nextafter(nearest, -2.0f);
        mpfr_set_flt(f, nearest, MPFR_RNDN);
        mpfr_set_flt(nb, toward, MPFR_RNDN);
        mpfr_add(mid, f, nb, MPFR_RNDN);
        mpfr_div_2ui(mid, mid, 1, MPFR_RNDN);
        mpfr_sub(d, c, mid, MPFR_RNDN);
        mpfr_sub(w, f, nb, MPFR_RNDN);
        mpfr_div(d, d, w, MPFR_RNDN);
        const double distance = std::fabs(mpfr_get_d(d, MPFR_RNDN));
        float expected = nearest;
        if (distance < 0x1p-100) {  // too near for 160 bits: ask MPFR for the float itself
            mpfr_t c24;
            mpfr_init2(c24, 24);
            mpfr_cos(c24, x, MPFR_RNDN);
            expected = mpfr_get_flt(c24, MPFR_RNDN);
            mpfr_clear(c24);
        }
        // The scalar cosine, and the lanes (eight floats a call, the float
        // in lane bits % 8).
        const float got = zorvik::roundedCos(arg);
        float block[8] = {0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f}, result[8];
        block[bits % 8] = arg;
        zorvik::roundedCos(block, result, 8);
        for (const float g : {got, result[bits % 8]}) {
            if (std::bit_cast<std::uint32_t>(g) != std::bit_cast<std::uint32_t>(expected)) {
                if (out->wrong++ < 10) std::printf("wrong: cos(%a) = %a, expected %a\n", arg, g, expected);
            }
        }
        out->hardest.push_back({distance, bits});
        if (out->hardest.size() >= 4 * keep) {
            std::nth_element(out->hardest.begin(), out->hardest.begin() + keep, out->hardest.end(),
                             [](const Hard& a, const Hard& b) { return a.distance < b.distance; });
            out->hardest.resize(keep);
        }
    }
    mpfr_clears(x, c, f, nb, mid, d, w, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4;
    const std::size_t keep = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 48;
    const bool lanesOnly = argc > 3 && std::string(argv[3]) == "--baseline";
    // The batch in AVX2 lanes where the processor has them, or (--baseline)
    // in SSE2 lanes.
    zorvik::useAvx2Cos(!lanesOnly);
    std::vector<Result> results(threads);
    std::vector<std::thread> workers;
    const std::uint32_t span = (kEnd - kFirst + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t) {
        const std::uint32_t from = kFirst + t * span;
        const std::uint32_t to = std::min(kEnd, from + span);
        workers.emplace_back(check, from, to, keep, &results[t]);
    }
    for (std::thread& w : workers) w.join();
    std::uint64_t wrong = 0;
    const std::vector<Hard> all = zorvik::mathcheck::mergeHardest(results, keep, wrong);
    std::printf("%llu floats checked, %llu misrounded\n", static_cast<unsigned long long>(kEnd - kFirst),
                static_cast<unsigned long long>(wrong));
    std::printf("hardest (float bits, distance from a rounding boundary in ulp):\n");
    for (const Hard& h : all) std::printf("    0x%08xu,  // %a: %.3g\n", h.bits, std::bit_cast<float>(h.bits), h.distance);
    return wrong == 0 ? 0 : 1;
}
