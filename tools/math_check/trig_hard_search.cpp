// Development tool: checks roundedSin(double) and roundedCos(double) against
// MPFR on random doubles of the fast path's domain, [2^-26, 2^14) (half
// uniform in value, half by bit pattern), and lists those whose sine or
// cosine lies nearest to a rounding boundary: the hard cases kept in
// tests/math/sin_cos_hard_cases.h. The fast path can only misround where its
// certainty test errs, and only at such arguments would it show.
//
// Usage: trig_hard_search [threads] [samples per thread] [hardest] [seed]
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "hard_cases.h"
#include "math/rounded_math.h"

namespace {

struct Hard {
    double distance;  // |f(x) - nearest midpoint| / ulp, 0 ... 0.5
    double x;
    bool cosine;
};

using Result = zorvik::mathcheck::Result<Hard>;

void keep(std::vector<Hard>& hardest, Hard h, std::size_t count) {
    hardest.push_back(h);
    std::push_heap(hardest.begin(), hardest.end(), [](const Hard& a, const Hard& b) { return a.distance < b.distance; });
    if (hardest.size() > count) {
        std::pop_heap(hardest.begin(), hardest.end(), [](const Hard& a, const Hard& b) { return a.distance < b.distance; });
        hardest.pop_back();
    }
}

void search(std::uint64_t seed, long samples, std::size_t count, Result* result) {
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_t a, y, t, r;
    mpfr_inits2(192, a, y, t, static_cast<mpfr_ptr>(nullptr));
    mpfr_init2(r, 53);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> wide(0x1p-26, 0x1p14);
    std::uniform_int_distribution<std::uint64_t> bits(std::bit_cast<std::uint64_t>(0x1p-26),
                                                      std::bit_cast<std::uint64_t>(0x1p14) - 1);
    for (long i = 0; i < samples; ++i) {
        const double x = i % 2 ? wide(rng) : std::bit_cast<double>(bits(rng));
        mpfr_set_d(a, x, MPFR_RNDN);
        for (const bool cosine : {false, true}) {
            if (cosine) {
                mpfr_cos(y, a, MPFR_RNDN);
            } else {
                mpfr_sin(y, a, MPFR_RNDN);
            }
            mpfr_set(r, y, MPFR_RNDN);
            const double want = mpfr_get_d(r, MPFR_RNDN);
            const double got = cosine ? zorvik::roundedCos(x) : zorvik::roundedSin(x);
            if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(want)) {
                ++result->wrong;
                std::printf("WRONG %s(%a) = %a, want %a\n", cosine ? "cos" : "sin", x, got, want);
            }
            // |y| in ulps of its binade, its fraction's distance from 1/2.
            mpfr_abs(t, y, MPFR_RNDN);
            mpfr_mul_2si(t, t, 53 - mpfr_get_exp(y), MPFR_RNDN);
            mpfr_frac(t, t, MPFR_RNDN);
            mpfr_sub_d(t, t, 0.5, MPFR_RNDN);
            keep(result->hardest, {std::fabs(mpfr_get_d(t, MPFR_RNDN)), x, cosine}, count);
        }
    }
    mpfr_clears(a, y, t, r, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
    const long samples = argc > 2 ? std::atol(argv[2]) : 1000000;
    const std::size_t count = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 32;
    const std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
    std::vector<Result> results(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(search, seed * 1000 + i, samples, count, &results[i]);
    for (std::thread& th : pool) th.join();
    std::uint64_t wrong = 0;
    const std::vector<Hard> all = zorvik::mathcheck::mergeHardest(results, count, wrong);
    for (const Hard& h : all) std::printf("    {%a, %s},  // %.3g\n", h.x, h.cosine ? "true" : "false", h.distance);
    std::printf("%llu misrounded of %ld\n", static_cast<unsigned long long>(wrong), 2L * samples * threads);
    return wrong == 0 ? 0 : 1;
}
