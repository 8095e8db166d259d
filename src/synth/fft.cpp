#include "synth/fft.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "synth/cpu_features.h"
#include "synth/lanes.h"

namespace zorvik {

namespace {

constexpr float kEighthTurn = 0.707107f;  // cos(pi/4) = sin(pi/4)
constexpr std::size_t kBlockPoints = 1024;
constexpr int kMaxRealLog2 = 30;          // N = 2^m must fit an int

struct Complex {
    float re;
    float im;
};

Complex load(const float* data, std::size_t i) { return {data[2 * i], data[2 * i + 1]}; }

void store(float* data, std::size_t i, Complex v) {
    data[2 * i] = v.re;
    data[2 * i + 1] = v.im;
}

Complex add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
Complex mul(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Complex timesMinusJ(Complex a) { return {a.im, -a.re}; }
Complex timesJ(Complex a) { return {-a.im, a.re}; }

// First radix-4 pass: groups of four in bit-reversed order, trivial twiddles.
void firstRadix4Pass(float* block, std::size_t points) {
    for (std::size_t g = 0; g < points; g += 4) {
        const Complex a0 = load(block, g), a1 = load(block, g + 1);
        const Complex a2 = load(block, g + 2), a3 = load(block, g + 3);
        const Complex t0 = add(a0, a1), t1 = sub(a0, a1);
        const Complex t2 = add(a2, a3), t3 = sub(a2, a3);
        store(block, g, add(t0, t2));
        store(block, g + 1, add(t1, timesMinusJ(t3)));
        store(block, g + 2, sub(t0, t2));
        store(block, g + 3, add(t1, timesJ(t3)));
    }
}

// Radix-4 pass of the given span. The quarters of each group hold the
// transforms of the index residues 0, 2, 1 and 3 (bit-reversed order).
// Twiddles W^j, W^2j, W^3j with W = e^(-j2pi/span) come from the size-H table
// at stride H/span; the eighth-turn factor uses the constant.
void radix4Pass(float* block, std::size_t points, std::size_t span, const float* twiddles,
                std::size_t tableSize) {
    const std::size_t quarter = span / 4;
    const std::size_t stride = tableSize / span;
    for (std::size_t g = 0; g < points; g += span) {
        for (std::size_t j = 0; j < quarter; ++j) {
            Complex w1 = load(twiddles, j * stride);
            Complex w2 = load(twiddles, 2 * j * stride);
            Complex w3 = load(twiddles, 3 * j * stride);
            if (2 * j == quarter) {
                w1 = {kEighthTurn, -kEighthTurn};
                w2 = {0.0f, -1.0f};
                w3 = {-kEighthTurn, -kEighthTurn};
            }
            const Complex a = load(block, g + j);
            const Complex b = mul(w2, load(block, g + quarter + j));
            const Complex c = mul(w1, load(block, g + 2 * quarter + j));
            const Complex d = mul(w3, load(block, g + 3 * quarter + j));
            const Complex t0 = add(a, b), t1 = sub(a, b);
            const Complex t2 = add(c, d), t3 = sub(c, d);
            store(block, g + j, add(t0, t2));
            store(block, g + quarter + j, add(t1, timesMinusJ(t3)));
            store(block, g + 2 * quarter + j, sub(t0, t2));
            store(block, g + 3 * quarter + j, add(t1, timesJ(t3)));
        }
    }
}

// Radix-2 pass of the given span over the first `points` values.
void radix2Pass(float* data, std::size_t points, std::size_t span, const float* twiddles,
                std::size_t tableSize) {
    const std::size_t half = span / 2;
    const std::size_t stride = tableSize / span;
    for (std::size_t g = 0; g < points; g += span) {
        for (std::size_t j = 0; j < half; ++j) {
            const Complex a = load(data, g + j);
            const Complex b = mul(load(twiddles, j * stride), load(data, g + half + j));
            store(data, g + j, add(a, b));
            store(data, g + half + j, sub(a, b));
        }
    }
}

// The same passes on split real and imaginary arrays, for transforms that
// fit one block. Each output is computed by exactly the operations of the
// interleaved passes above, in the same order, so the results are identical
// to the last bit; the split layout and the twiddles gathered per pass make
// the inner loops contiguous, which lets the compiler vectorise them.
struct Split {
    float* re;
    float* im;
};

// Four lanes of single precision; each lane is plain IEEE single-precision
// arithmetic, as in the scalar passes.
using Four = float __attribute__((vector_size(16)));
Four get(const float* p) {
    Four v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void put(float* p, Four v) { std::memcpy(p, &v, sizeof v); }

void firstRadix4PassSplit(Split x, std::size_t points) {
    for (std::size_t g = 0; g < points; g += 4) {
        const float a0r = x.re[g], a0i = x.im[g], a1r = x.re[g + 1], a1i = x.im[g + 1];
        const float a2r = x.re[g + 2], a2i = x.im[g + 2], a3r = x.re[g + 3], a3i = x.im[g + 3];
        const float t0r = a0r + a1r, t0i = a0i + a1i, t1r = a0r - a1r, t1i = a0i - a1i;
        const float t2r = a2r + a3r, t2i = a2i + a3i, t3r = a2r - a3r, t3i = a2i - a3i;
        x.re[g] = t0r + t2r;
        x.im[g] = t0i + t2i;
        x.re[g + 1] = t1r + t3i;      // t1 - j t3
        x.im[g + 1] = t1i + -t3r;
        x.re[g + 2] = t0r - t2r;
        x.im[g + 2] = t0i - t2i;
        x.re[g + 3] = t1r + -t3i;     // t1 + j t3
        x.im[g + 3] = t1i + t3r;
    }
}

constexpr std::size_t kMaxQuarter = kBlockPoints / 4;

void radix4PassSplit(Split x, std::size_t points, std::size_t span, const float* twiddles, std::size_t tableSize) {
    const std::size_t quarter = span / 4;
    const std::size_t stride = tableSize / span;
    float w1r[kMaxQuarter], w1i[kMaxQuarter], w2r[kMaxQuarter], w2i[kMaxQuarter], w3r[kMaxQuarter],
        w3i[kMaxQuarter];
    for (std::size_t j = 0; j < quarter; ++j) {
        Complex w1 = load(twiddles, j * stride);
        Complex w2 = load(twiddles, 2 * j * stride);
        Complex w3 = load(twiddles, 3 * j * stride);
        if (2 * j == quarter) {
            w1 = {kEighthTurn, -kEighthTurn};
            w2 = {0.0f, -1.0f};
            w3 = {-kEighthTurn, -kEighthTurn};
        }
        w1r[j] = w1.re, w1i[j] = w1.im, w2r[j] = w2.re, w2i[j] = w2.im, w3r[j] = w3.re, w3i[j] = w3.im;
    }
    // Quarters of 4 or more points, four at a time.
    for (std::size_t g = 0; g < points; g += span) {
        float* r0 = x.re + g;
        float* i0 = x.im + g;
        float* r1 = r0 + quarter;
        float* i1 = i0 + quarter;
        float* r2 = r1 + quarter;
        float* i2 = i1 + quarter;
        float* r3 = r2 + quarter;
        float* i3 = i2 + quarter;
        for (std::size_t j = 0; j < quarter; j += 4) {
            const Four ar = get(r0 + j), ai = get(i0 + j);
            const Four xr1 = get(r1 + j), xi1 = get(i1 + j), xr2 = get(r2 + j), xi2 = get(i2 + j);
            const Four xr3 = get(r3 + j), xi3 = get(i3 + j);
            const Four v2r = get(w2r + j), v2i = get(w2i + j), v1r = get(w1r + j), v1i = get(w1i + j);
            const Four v3r = get(w3r + j), v3i = get(w3i + j);
            const Four br = v2r * xr1 - v2i * xi1, bi = v2r * xi1 + v2i * xr1;
            const Four cr = v1r * xr2 - v1i * xi2, ci = v1r * xi2 + v1i * xr2;
            const Four dr = v3r * xr3 - v3i * xi3, di = v3r * xi3 + v3i * xr3;
            const Four t0r = ar + br, t0i = ai + bi, t1r = ar - br, t1i = ai - bi;
            const Four t2r = cr + dr, t2i = ci + di, t3r = cr - dr, t3i = ci - di;
            put(r0 + j, t0r + t2r);
            put(i0 + j, t0i + t2i);
            put(r1 + j, t1r + t3i);
            put(i1 + j, t1i + -t3r);
            put(r2 + j, t0r - t2r);
            put(i2 + j, t0i - t2i);
            put(r3 + j, t1r + -t3i);
            put(i3 + j, t1i + t3r);
        }
    }
}

void radix2PassSplit(Split x, std::size_t points, std::size_t span, const float* twiddles, std::size_t tableSize) {
    const std::size_t half = span / 2;
    const std::size_t stride = tableSize / span;
    float wr[kBlockPoints / 2], wi[kBlockPoints / 2];
    for (std::size_t j = 0; j < half; ++j) {
        wr[j] = twiddles[2 * j * stride];
        wi[j] = twiddles[2 * j * stride + 1];
    }
    for (std::size_t g = 0; g < points; g += span) {
        float* r0 = x.re + g;
        float* i0 = x.im + g;
        float* r1 = r0 + half;
        float* i1 = i0 + half;
        for (std::size_t j = 0; j < half; j += 4) {
            const Four ar = get(r0 + j), ai = get(i0 + j), xr = get(r1 + j), xi = get(i1 + j);
            const Four vr = get(wr + j), vi = get(wi + j);
            const Four br = vr * xr - vi * xi, bi = vr * xi + vi * xr;
            put(r0 + j, ar + br);
            put(i0 + j, ai + bi);
            put(r1 + j, ar - br);
            put(i1 + j, ai - bi);
        }
    }
}

int log2Of(std::size_t n) {
    int k = 0;
    while ((std::size_t{1} << k) < n) ++k;
    return k;
}

}  // namespace

void complexFftInterleaved(float* data, int count, const float* twiddles) {
    if (count < 2) return;
    const std::size_t h = static_cast<std::size_t>(count);
    if (h == 2) {
        const Complex a = load(data, 0), b = load(data, 1);
        store(data, 0, add(a, b));
        store(data, 1, sub(a, b));
        return;
    }
    const std::size_t blockPoints = h < kBlockPoints ? h : kBlockPoints;
    const bool oddLog2 = (log2Of(blockPoints) & 1) != 0;
    for (std::size_t start = 0; start < h; start += blockPoints) {
        float* block = data + 2 * start;
        firstRadix4Pass(block, blockPoints);
        std::size_t span = 16;
        for (; span <= blockPoints; span *= 4) radix4Pass(block, blockPoints, span, twiddles, h);
        if (oddLog2) radix2Pass(block, blockPoints, blockPoints, twiddles, h);
    }
    for (std::size_t span = 2 * kBlockPoints; span <= h; span *= 2) radix2Pass(data, h, span, twiddles, h);
}

void complexFft(float* data, int count, const float* twiddles) {
    const std::size_t h = count < 0 ? 0 : static_cast<std::size_t>(count);
    // The split passes take their points four at a time: from 8 points on.
    if (h < 8 || h > kBlockPoints) {
        complexFftInterleaved(data, count, twiddles);
        return;
    }
    float re[kBlockPoints], im[kBlockPoints];
    for (std::size_t i = 0; i < h; ++i) {
        re[i] = data[2 * i];
        im[i] = data[2 * i + 1];
    }
    const Split x{re, im};
    firstRadix4PassSplit(x, h);
    for (std::size_t span = 16; span <= h; span *= 4) radix4PassSplit(x, h, span, twiddles, h);
    if ((log2Of(h) & 1) != 0) radix2PassSplit(x, h, h, twiddles, h);
    for (std::size_t i = 0; i < h; ++i) {
        data[2 * i] = re[i];
        data[2 * i + 1] = im[i];
    }
}

void bitReversePermute(float* data, int log2Count) {
    if (log2Count < 1) return;
    const std::size_t n = std::size_t{1} << log2Count;
    const std::int32_t* table = bitReverseTable(log2Count);
    // Small sizes: gather from a copy. It moves every element once instead of
    // swapping behind a branch that is taken at random, which costs more
    // than the moves at the sizes the shaping uses.
    constexpr std::size_t kGatherPoints = 1024;
    if (table != nullptr && n <= kGatherPoints) {
        std::uint64_t copy[kGatherPoints];  // one complex value of two floats each
        std::memcpy(copy, data, n * sizeof copy[0]);
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(data + 2 * i, &copy[static_cast<std::size_t>(table[i])], sizeof copy[0]);
        }
        return;
    }
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t r;
        if (table != nullptr) {
            r = static_cast<std::size_t>(table[i]);
        } else {
            // No table to be had: reverse the bits directly.
            r = 0;
            for (int b = 0; b < log2Count; ++b) r |= ((i >> b) & 1u) << (log2Count - 1 - b);
        }
        if (r < i) {
            std::swap(data[2 * i], data[2 * r]);
            std::swap(data[2 * i + 1], data[2 * r + 1]);
        }
    }
}

bool realFft(float* data, int m) {
    if (m < 1 || m > kMaxRealLog2) return false;
    const std::size_t n = std::size_t{1} << m;
    const std::size_t h = n / 2;
    const float* wide = twiddleTable(m);
    if (wide == nullptr) return false;
    if (h >= 2) {
        const float* half = twiddleTable(m - 1);
        if (half == nullptr || bitReverseTable(m - 1) == nullptr) return false;
        bitReversePermute(data, m - 1);
        complexFft(data, static_cast<int>(h), half);
    }

    const Complex z0 = load(data, 0);
    const float d = z0.re + z0.im;
    const float q = z0.re - z0.im;
    std::size_t k = 1;
    // Pairs (k, h-k) four at a time while they stay clear of the middle: all
    // four pairs are read before any is written, and later pairs lie
    // strictly between, so this is the scalar loop with its lanes side by side.
    for (; h >= 8 && k + 4 <= h / 2; k += 4) {
        auto lanes = [](const float* p, std::ptrdiff_t step) { return Four{p[0], p[step], p[2 * step], p[3 * step]}; };
        const float* up = data + 2 * k;
        const float* down = data + 2 * (h - k);
        const Four zkr = lanes(up, 2), zki = lanes(up + 1, 2), zmr = lanes(down, -2), zmi = lanes(down + 1, -2);
        const Four wkr = lanes(wide + 2 * k, 2), wki = lanes(wide + 2 * k + 1, 2);
        const Four wmr = lanes(wide + 2 * (h - k), -2), wmi = lanes(wide + 2 * (h - k) + 1, -2);
        const Four er = (zmr + zkr) / 2.0f;
        const Four ei = (zmi + zki) / 2.0f;
        const Four odr = (zkr - zmr) / 2.0f;
        const Four odi = (zki - zmi) / 2.0f;
        const Four mr = er + wmr * ei - wmi * odr, mi = wmi * ei + wmr * odr - odi;
        const Four kr = er + wkr * ei + wki * odr, ki = odi + wki * ei - wkr * odr;
        for (std::size_t l = 0; l < 4; ++l) {
            store(data, h - k - l, {mr[l], mi[l]});
            store(data, k + l, {kr[l], ki[l]});
        }
    }
    for (; k <= h / 2; ++k) {
        const Complex zk = load(data, k);
        const Complex zm = load(data, h - k);
        const float er = (zm.re + zk.re) / 2.0f;
        const float ei = (zm.im + zk.im) / 2.0f;
        const float odr = (zk.re - zm.re) / 2.0f;
        const float odi = (zk.im - zm.im) / 2.0f;
        const Complex wk = load(wide, k);
        const Complex wm = load(wide, h - k);
        store(data, h - k, {er + wm.re * ei - wm.im * odr, wm.im * ei + wm.re * odr - odi});
        if (k != h - k) store(data, k, {er + wk.re * ei + wk.im * odr, odi + wk.im * ei - wk.re * odr});
    }
    store(data, 0, {d, 0.0f});
    store(data, h, {q, 0.0f});

    const float scale = 1.0f / static_cast<float>(n);
    for (std::size_t i = 0; i < n + 2; ++i) data[i] *= scale;
    return true;
}

namespace {

constexpr int kHeadValues = 12;          // x[0..11], the complex values z[0..5]
constexpr std::size_t kHeadHalf = 128;   // complex points of the 256-point transform
constexpr std::size_t kHeadQuarter = 16; // quarter of the span-64 pass
constexpr std::size_t kHeadPairs = kHeadHalf / 2;

// The head transform runs on four lanes (SSE2) or eight (AVX2, chosen at run
// time); each lane does the same operations either way. The helpers that
// depend on the width are spelled out per type.
using Eight = float __attribute__((vector_size(32)));

// The helpers and headTransform pass eight lanes by value; they are always
// inlined into the AVX2 build (see lanes.h for the warning this silences).

// x - (+0) is x for every x, a zero's sign included.
template <typename V>
ZORVIK_LANES_INLINE V splat(float x) {
    return x - V{};
}
ZORVIK_LANES_INLINE Four reverse(Four v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }
// Lanes of re and im interleaved: bins ascending (low half, high half), or
// with the lanes' order reversed.
ZORVIK_LANES_INLINE void putInterleaved(float* p, Four re, Four im) {
    put(p, __builtin_shufflevector(re, im, 0, 4, 1, 5));
    put(p + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
}
ZORVIK_LANES_INLINE void putInterleavedReversed(float* p, Four re, Four im) {
    put(p, __builtin_shufflevector(re, im, 3, 7, 2, 6));
    put(p + 4, __builtin_shufflevector(re, im, 1, 5, 0, 4));
}
// The eight-lane forms serve the AVX2 build alone, which only x86 has.
#if defined(__x86_64__) || defined(__i386__)
ZORVIK_LANES_INLINE Eight reverse(Eight v) {
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
}
ZORVIK_LANES_INLINE void putInterleaved(float* p, Eight re, Eight im) {
    storeLanes(p, __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11));
    storeLanes(p + 8, __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15));
}
ZORVIK_LANES_INLINE void putInterleavedReversed(float* p, Eight re, Eight im) {
    storeLanes(p, __builtin_shufflevector(re, im, 7, 15, 6, 14, 5, 13, 4, 12));
    storeLanes(p + 8, __builtin_shufflevector(re, im, 3, 11, 2, 10, 1, 9, 0, 8));
}
#endif

// The twiddles the head transform reads, copied from the cached tables into
// the order it reads them: for the span-64 pass (with the eighth-turn
// constants where radix4PassSplit puts them), the radix-2 pass and the pairs
// of the real transform, index k for the pair (k + 1, 128 - (k + 1)).
struct HeadTwiddles {
    float w1r[kHeadQuarter], w1i[kHeadQuarter], w2r[kHeadQuarter], w2i[kHeadQuarter];
    float halfRe[kHeadPairs], halfIm[kHeadPairs];
    float lowRe[kHeadPairs], lowIm[kHeadPairs], highRe[kHeadPairs], highIm[kHeadPairs];
};

HeadTwiddles gatherHeadTwiddles(const float* half, const float* wide) {
    HeadTwiddles t{};
    for (std::size_t j = 0; j < kHeadQuarter; ++j) {
        Complex w1 = load(half, 2 * j);
        Complex w2 = load(half, 4 * j);
        if (2 * j == kHeadQuarter) {
            w1 = {kEighthTurn, -kEighthTurn};
            w2 = {0.0f, -1.0f};
        }
        t.w1r[j] = w1.re, t.w1i[j] = w1.im, t.w2r[j] = w2.re, t.w2i[j] = w2.im;
    }
    for (std::size_t j = 0; j < kHeadPairs; ++j) {
        t.halfRe[j] = half[2 * j];
        t.halfIm[j] = half[2 * j + 1];
        const std::size_t k = j + 1;
        t.lowRe[j] = wide[2 * k];
        t.lowIm[j] = wide[2 * k + 1];
        t.highRe[j] = wide[2 * (kHeadHalf - k)];
        t.highIm[j] = wide[2 * (kHeadHalf - k) + 1];
    }
    return t;
}

// Tables are built once and never released, so every call that finds them
// finds the same ones; the copy is made on the first such call.
const HeadTwiddles& headTwiddles(const float* half, const float* wide) {
    static const HeadTwiddles twiddles = gatherHeadTwiddles(half, wide);
    return twiddles;
}

// The transform of realFft256Head after its checks, on kW lanes.
template <typename V>
ZORVIK_LANES_INLINE void headTransform(float* data, const HeadTwiddles& tw) {
    constexpr std::size_t kW = sizeof(V) / sizeof(float);

    alignas(16) float re[kHeadHalf];
    alignas(16) float im[kHeadHalf];

    // Span-64 pass. Groups: (a, b, c) = (z0, z4, z2) at point 0 and
    // (z1, z5, z3) at point 64.
    constexpr std::size_t kQuarter = kHeadQuarter;
    const int inputs[2][3] = {{0, 4, 2}, {1, 5, 3}};
    for (int group = 0; group < 2; ++group) {
        const float* za = data + 2 * inputs[group][0];
        const float* zb = data + 2 * inputs[group][1];
        const float* zc = data + 2 * inputs[group][2];
        const V ar = splat<V>(za[0]), ai = splat<V>(za[1]);
        const V xr1 = splat<V>(zb[0]), xi1 = splat<V>(zb[1]);
        const V xr2 = splat<V>(zc[0]), xi2 = splat<V>(zc[1]);
        float* r0 = re + 64 * group;
        float* i0 = im + 64 * group;
        for (std::size_t j = 0; j < kQuarter; j += kW) {
            const V v2r = loadLanes<V>(tw.w2r + j), v2i = loadLanes<V>(tw.w2i + j), v1r = loadLanes<V>(tw.w1r + j), v1i = loadLanes<V>(tw.w1i + j);
            const V br = v2r * xr1 - v2i * xi1, bi = v2r * xi1 + v2i * xr1;
            const V cr = v1r * xr2 - v1i * xi2, ci = v1r * xi2 + v1i * xr2;
            const V t0r = ar + br, t0i = ai + bi, t1r = ar - br, t1i = ai - bi;
            storeLanes(r0 + j, t0r + cr);
            storeLanes(i0 + j, t0i + ci);
            storeLanes(r0 + kQuarter + j, t1r + ci);
            storeLanes(i0 + kQuarter + j, t1i + -cr);
            storeLanes(r0 + 2 * kQuarter + j, t0r - cr);
            storeLanes(i0 + 2 * kQuarter + j, t0i - ci);
            storeLanes(r0 + 3 * kQuarter + j, t1r + -ci);
            storeLanes(i0 + 3 * kQuarter + j, t1i + cr);
        }
    }

    // Radix-2 pass of span 128, twiddles at stride 1.
    for (std::size_t j = 0; j < kHeadPairs; j += kW) {
        const V ar = loadLanes<V>(re + j), ai = loadLanes<V>(im + j);
        const V xr = loadLanes<V>(re + 64 + j), xi = loadLanes<V>(im + 64 + j);
        const V vr = loadLanes<V>(tw.halfRe + j), vi = loadLanes<V>(tw.halfIm + j);
        const V br = vr * xr - vi * xi, bi = vr * xi + vi * xr;
        storeLanes(re + j, ar + br);
        storeLanes(im + j, ai + bi);
        storeLanes(re + 64 + j, ar - br);
        storeLanes(im + 64 + j, ai - bi);
    }

    // The pairs (k, 128 - k) of the real transform and the scaling by 1/256.
    constexpr std::size_t h = kHeadHalf;
    const float scale = 1.0f / 256.0f;
    const float d = re[0] + im[0];
    const float q = re[0] - im[0];
    for (std::size_t k = 1; k <= h / 2; k += kW) {
        const V zkr = loadLanes<V>(re + k), zki = loadLanes<V>(im + k);
        const V zmr = reverse(loadLanes<V>(re + h - k - (kW - 1))), zmi = reverse(loadLanes<V>(im + h - k - (kW - 1)));
        const V wkr = loadLanes<V>(tw.lowRe + k - 1), wki = loadLanes<V>(tw.lowIm + k - 1);
        const V wmr = loadLanes<V>(tw.highRe + k - 1), wmi = loadLanes<V>(tw.highIm + k - 1);
        const V er = (zmr + zkr) / 2.0f;
        const V ei = (zmi + zki) / 2.0f;
        const V odr = (zkr - zmr) / 2.0f;
        const V odi = (zki - zmi) / 2.0f;
        const V mr = (er + wmr * ei - wmi * odr) * scale, mi = (wmi * ei + wmr * odr - odi) * scale;
        const V kr = (er + wkr * ei + wki * odr) * scale, ki = (odi + wki * ei - wkr * odr) * scale;
        // Bins k .. k+kW-1 ascending, then bins h-k-kW+1 .. h-k (lanes reversed);
        // k + l = 64 is the middle bin, whose value is the one stored at h - k.
        putInterleaved(data + 2 * k, kr, ki);
        putInterleavedReversed(data + 2 * (h - k - (kW - 1)), mr, mi);
    }
    store(data, 0, {d * scale, 0.0f * scale});
    store(data, h, {q * scale, 0.0f * scale});
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void headTransformAvx2(float* data, const HeadTwiddles& tw) {
    headTransform<Eight>(data, tw);
}
#else
void headTransformAvx2(float* data, const HeadTwiddles& tw) { headTransform<Four>(data, tw); }
#endif

// Chosen once per process; tests may turn it off.
bool avx2Head = cpuHasAvx2();

}  // namespace

// With z[n] = 0 for n >= 6, the bit-reversed positions of z[0..5] are 0, 64,
// 32, 96, 16 and 80, each the first of a group of four; the first radix-4
// pass turns each group into four copies of its one value and the span-16
// pass turns each group of 16 into 16 copies. So before the span-64 pass the
// quarters hold z0, z4, z2, 0 (points 0..63) and z1, z5, z3, 0 (64..127),
// and in that pass the fourth input d = w3 * 0 is a zero, t2 = c + d = c and
// t3 = c - d = c. Everything from there on (the rest of the span-64 pass,
// the radix-2 pass, the pairs of the real transform and the scaling) is the
// arithmetic of realFft on the same operands in the same order.
//
// Why the bins are the same: for finite operands, x + 0 = x and x * 0 = 0 as
// real numbers, so every value skipped or kept equals its counterpart in
// realFft as a real number; only the sign of a zero may differ, and it never
// changes a non-zero result of +, - or *. Non-finite inputs (where inf * 0
// would be NaN) take realFft itself.
bool realFft256Head(float* data) {
    const float* wide = twiddleTable(8);
    const float* half = twiddleTable(7);
    // The same tables as realFft(data, 8), so it fails exactly when that does.
    if (wide == nullptr || half == nullptr || bitReverseTable(7) == nullptr) return false;
    bool finite = true;
    for (int i = 0; i < kHeadValues; ++i) finite = finite && std::isfinite(data[i]);
    if (!finite) {
        for (std::size_t i = kHeadValues; i < 2 * kHeadHalf + 2; ++i) data[i] = 0.0f;
        return realFft(data, 8);
    }
    const HeadTwiddles& tw = headTwiddles(half, wide);
    if (avx2Head) {
        headTransformAvx2(data, tw);
    } else {
        headTransform<Four>(data, tw);
    }
    return true;
}

void useAvx2FftHead(bool allowed) { avx2Head = allowed && cpuHasAvx2(); }

}  // namespace zorvik
