// Frame synthesis driver: block geometry, pitch period and harmonic counts,
// gain, then the stages in the order of the synthesis method.
#include "synth/synth_driver.h"

#include <bit>
#include <cmath>

#include "instance/core.h"
#include "math/rounded_math.h"
#include "synth/lanes.h"
#include "zorvik/dcmp.h"

namespace zorvik {

namespace {

// trunc(x) limited to 0..limit; NaN counts as 0.
int countOf(float x, int limit) {
    if (!(x > 0.0f)) return 0;
    if (x >= static_cast<float>(limit)) return limit;
    return static_cast<int>(x);
}

void buildCrossFadeWindow(DriverState& d) {
    const int n1 = d.overlapLength;
    const int n2 = d.halfSpan;
    const float step = 1.0f / static_cast<float>(n1);
    float* w = d.crossFadeWindow;
    for (int i = 0; i < n1; ++i) w[i] = w[2 * n2 - i] = static_cast<float>(i) * step;
    for (int i = n1; i < n2; ++i) w[i] = w[2 * n2 - i] = 1.0f;
    w[n2] = 1.0f;
}

// Smallest n >= 1 with 2^(n+1) >= q. Capped at 15: the shift is later
// limited by the amplitude exponents, which never exceed 15.
std::uint16_t headroomShift(float q) {
    std::uint16_t n = 1;
    while (n < 15 && static_cast<float>(1u << (n + 1)) < q) ++n;
    return n;
}

// Mantissa k = trunc(amplitude[k] * scale), four at a time. The exponent puts
// the amplitudes' sum at or below 2^15, so a harmonic that holds the whole
// sum can land on 32768 exactly; it saturates to 32767 instead of wrapping to
// -32768 (which would flip its sign). The product is clamped to
// [-32768, 32767] in float and a NaN taken as 0 before the truncation.
void toMantissas(const float* amplitude, float scale, std::int16_t* mantissa) {
    using Four = float __attribute__((vector_size(16)));
    using Ints = std::int32_t __attribute__((vector_size(16)));
    using Shorts = std::int16_t __attribute__((vector_size(8)));
    static_assert(kMaxHarmonics % 4 == 0);
    const Four top = {32767.0f, 32767.0f, 32767.0f, 32767.0f};
    const Four bottom = {-32768.0f, -32768.0f, -32768.0f, -32768.0f};
    for (int k = 0; k < kMaxHarmonics; k += 4) {
        Four x = loadLanes<Four>(amplitude + k) * scale;
        x = x >= top ? top : x;
        x = x <= bottom ? bottom : x;
        x = x == x ? x : Four{};
        storeLanes(mantissa + k, __builtin_convertvector(__builtin_convertvector(x, Ints), Shorts));
    }
}

}  // namespace

void setAmplitudeMantissas(DecoderCore& core, int voicedCount) {
    DriverState& d = driver(core);
    FixedHarmonicState& f = *core.synth->fixed;
    for (int k = 0; k < kMaxHarmonics; ++k) f.prevMantissa[k] = f.mantissa[k];
    f.prevExponent = f.exponent;

    float sum = 0.0f;
    for (int k = 0; k < voicedCount; ++k) sum += d.harmonicAmplitude[k];
    std::uint16_t e = 0;
    if (sum > 0.0f && sum < 13000.0f) {
        float r = 32768.0f / sum;
        if (r > 13000.0f) r = 13000.0f;
        // The halvings of n = trunc(r) down to 1: floor(log2 n), with no
        // loop to mispredict (r > 2.5 here, so n >= 2).
        e = static_cast<std::uint16_t>(std::bit_width(static_cast<unsigned>(r)) - 1);
    }
    if (voicedCount == 0) e = 15;

    std::uint16_t shift = d.signalShift;
    if (f.prevExponent < shift) shift = f.prevExponent;
    if (e < shift) shift = e;
    d.signalShift = shift;

    const float scale = static_cast<float>(1u << e);
    toMantissas(d.harmonicAmplitude, scale, f.mantissa);
    f.exponent = e;
}

void setBlockGeometry(DecoderCore& core) {
    DriverState& d = driver(core);
    const float r = static_cast<float>(core.repeatCount) * core.timeScale;
    if (!(r >= 0.2f && r <= 5.0f)) return;

    int length = static_cast<int>(static_cast<float>(core.nominalFrameLength) * r);
    if (length % 2 != 0) ++length;
    int overlap = static_cast<int>(r * 50.0f);
    if (overlap % 2 != 0) ++overlap;
    d.blockLength = static_cast<std::int16_t>(length);
    d.overlapLength = static_cast<std::int16_t>(overlap);
    d.halfSpan = static_cast<std::int16_t>(static_cast<float>(length + overlap + 1) * 0.5f);
    core.blockLength = static_cast<std::uint16_t>(length);
    if (d.blockLength != d.prevBlockLength) {
        buildCrossFadeWindow(d);
        d.prevBlockLength = d.blockLength;
    }
}

std::uint16_t synthGate(DecoderCore& core) {
    if (core.stream.codecId != kCodec8k) return DCMP_E_CODEC_FRAME;
    return synthFrame(core);
}

std::uint16_t synthFrame(DecoderCore& core) {
    if (core.synthesisMethod == 0) core.synthesisMethod = 3;
    const std::uint16_t method = core.synthesisMethod;
    if (method < 1 || method > 3) return DCMP_E_SYNTH_METHOD;

    setBlockGeometry(core);
    DriverState& d = driver(core);

    const float period = 8000.0f / core.pitchFrequency;
    d.pitchPeriod = period;
    // A pitch above about 2285 Hz would leave no harmonic and divide the
    // gain by sqrt(0); one harmonic is always kept.
    int k1 = countOf(std::trunc(period * 0.5f + 0.25f) * 0.9254f, kMaxHarmonics);
    if (k1 < 1) k1 = 1;
    const int k2 = countOf(core.voicingFraction * period * 0.465f + 0.5f, kMaxHarmonics);
    core.harmonicCount = static_cast<std::uint16_t>(k1);
    core.voicedHarmonicCount = static_cast<std::uint16_t>(k2);
    d.signalShift = 0;

    float g = roundedPow10(core.frameGain);
    float amplitude;
    if (method == 1) {
        g = g / std::sqrt(static_cast<float>(k1));
        amplitude = g;
    } else {
        g = 0.6f * g;
        if (method == 3 && g > 0.0f && g < 6.0f) {
            const float q = std::trunc(6.0f / g);
            if (q > 2.0f) d.signalShift = headroomShift(q);
        }
        g = g / std::sqrt(static_cast<float>(k1));
        amplitude = 2.4f * g;
    }
    core.frameGain = g;
    for (int k = 0; k < kMaxHarmonics; ++k) d.harmonicAmplitude[k] = k < k2 ? amplitude : 0.0f;

    frameLsfToLpc(core);
    shapeHarmonicAmplitudes(core.params->lpc, core.voicingFraction, period, k2, d.harmonicAmplitude, core);

    if (method == 1) {
        noiseExcitation(k1, core);
        oscillatorBank(k1, core);
        interpolateSubframeLpc(core);
        synthFilter(core);
        return DCMP_OK;
    }

    if (method == 3) setAmplitudeMantissas(core, k2);
    noiseExcitationFixed(k1, core);
    if (method == 2) {
        periodWaveSynth(core);
    } else {
        fixedHarmonicSynth(core);
    }
    interpolateSubframeLpc(core);
    EnvelopeState& env = buffers(core).envelope;
    for (int s = 0; s < kSubframes; ++s) {
        toBlockFixed(env.subframeLpc[s], kLpcOrder, env.subframeMantissa[s], &env.subframeExponent[s]);
    }
    synthFilterFixed(core);
    return DCMP_OK;
}

}  // namespace zorvik
