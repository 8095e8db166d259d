// ln x = k ln2 + ln m with m in [sqrt(1/2), sqrt(2)): m - 1 is exact, s =
// (m - 1) / (m + 1) carries 2 roundings, |s| <= 0.1716, and ln m = 2 atanh s
// is summed to s^21 (truncation below 2^-60 of it, Horner's roundings about
// 2^-53). k kLn2Hi is exact (32 significant bits times |k| <= 1074) and the
// last two additions err by 2^-53 each of |ln x|.
//
// e^u = 2^n e^r, r = u - n ln2 with |r| <= 0.347: n kLn2Hi is exact and so
// is u minus it; r carries < 2^-52.5. e^r is summed to r^12/12!
// (truncation e^r r^13/13! below 2^-54), Horner's 24 roundings below 2^-51
// of e^r. Scaling by 2^n is exact in the normal range.
#include "math/fast_double.h"

#include <cmath>
#include <cstdint>

#include "math/bit_cast.h"

namespace zorvik::fast {

namespace {

constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 0x3fe62e42fee00000
constexpr double kLn2Lo = 1.90821492927058770002e-10;  // ln 2 - kLn2Hi
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kSqrtHalf = 0.70710678118654752440;

}  // namespace

double ln(double x) {
    int k = 0;
    double m = std::frexp(x, &k);  // exact: x = m 2^k, m in [1/2, 1)
    if (m < kSqrtHalf) m *= 2.0, --k;
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    double q = 2.0 / 21.0;
    constexpr double kAtanh[] = {2.0 / 19.0, 2.0 / 17.0, 2.0 / 15.0, 2.0 / 13.0, 2.0 / 11.0,
                                 2.0 / 9.0,  2.0 / 7.0,  2.0 / 5.0,  2.0 / 3.0};
    for (const double c : kAtanh) q = q * z + c;
    const double lnm = 2.0 * s + s * (z * q);
    const double kd = static_cast<double>(k);
    return kd * kLn2Hi + (kd * kLn2Lo + lnm);
}

double exp(double u) {
    constexpr double kShifter = 0x1.8p52;  // adding it rounds to an integer
    const double t = u * kInvLn2 + kShifter;
    const double nd = t - kShifter;
    const double r = (u - nd * kLn2Hi) - nd * kLn2Lo;
    double e = 1.0 / 479001600.0;  // 1/12!
    constexpr double kExp[] = {1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0,
                               1.0 / 5040.0,     1.0 / 720.0,     1.0 / 120.0,    1.0 / 24.0,
                               1.0 / 6.0,        0.5,             1.0,            1.0};
    for (const double c : kExp) e = e * r + c;
    // 2^n from its bits: n = nd lies in [-1010, 1010] for |u| <= 700.
    const auto n = static_cast<std::int64_t>(bitCast<std::uint64_t>(t) - bitCast<std::uint64_t>(kShifter));
    return e * bitCast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
}

}  // namespace zorvik::fast
