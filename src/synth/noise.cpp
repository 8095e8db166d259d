// Noise excitation: two overlapping segments per block read from the noise
// bank, each scaled to the energy of the harmonics the frame leaves unvoiced.
#include "synth/noise.h"

#include <algorithm>
#include <cmath>

#include "instance/core.h"
#include "synth/noise_tables.h"

namespace zorvik {

namespace {

struct Segments {
    int length;       // L
    int overlap;      // N1
    int half;         // H
};

Segments segmentsOf(const DriverState& d) { return {d.blockLength, d.overlapLength, d.halfSpan}; }

// Old segment: continues the previous frame's table, stepping back over the
// overlap; new segment: the current frame's table.
void readSegments(DecoderCore& core, NoiseState& state, const Segments& s) {
    NoiseBank& bank = *core.synth->noiseBank;
    readNoise(state.old16, s.half, bank, state.prevNoiseTable, s.overlap);
    readNoise(state.new16, s.half, bank, core.voicingIndex, 0);
}

// Multiplier of a gain at q fraction bits. A gain that does not fit 16 bits
// (1.0 or more at q = 15) saturates to 32767 rather than wrapping to a
// negative multiplier.
std::int16_t noiseMultiplier(float gain, int q) {
    const float scaled = gain * static_cast<float>(1 << q);
    if (!(scaled < 32767.0f)) return scaled >= 32767.0f ? 32767 : 0;  // NaN gives silence
    if (scaled <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(scaled));
}

// The 32-bit product shifted right, cut to 16 bits, from its two 16-bit
// halves, so that the compiler keeps it in 16-bit lanes: from a shift of 16
// on, the low half cannot reach the result (floor((h * 65536 + l) / 2^s) is
// h >> (s - 16) for 0 <= l < 65536); below 16 the result joins the bits of
// both halves. Kept out of line so that the multiplier keeps its 16-bit type.
[[gnu::noinline]] void scaleSegment(std::int16_t* segment, int count, std::int16_t multiplier, int shift) {
    if (shift >= 16) {
        const int down = std::min(shift - 16, 15);  // a 16-bit value shifted by 15 is already 0 or -1
        for (int j = 0; j < count; ++j) {
            const auto high = static_cast<std::int16_t>((segment[j] * multiplier) >> 16);
            segment[j] = static_cast<std::int16_t>(high >> down);
        }
        return;
    }
    if (shift <= 0) {
        for (int j = 0; j < count; ++j) segment[j] = static_cast<std::int16_t>(segment[j] * multiplier);
        return;
    }
    // The high half moves up by a 16-bit product, the form of a 16-bit lane.
    const auto up = static_cast<std::uint16_t>(1u << (16 - shift));
    for (int j = 0; j < count; ++j) {
        const auto high = static_cast<std::uint16_t>((segment[j] * multiplier) >> 16);
        const auto low = static_cast<std::uint16_t>(segment[j] * multiplier);
        segment[j] = static_cast<std::int16_t>(static_cast<std::uint16_t>(std::uint32_t{high} * up) |
                                               static_cast<std::uint16_t>(low >> shift));
    }
}

}  // namespace

bool initNoiseBank(NoiseBank& bank) {
    bank.tableCount = kNoiseTables;
    bank.tables = noiseTableSet().samples;
    bank.tableLength = kNoiseTableLength;
    bank.readPosition = 0;
    bank.divisors = noiseDivisorTable.data();
    return true;
}

void readNoise(std::int16_t* out, int count, NoiseBank& bank, int table, int stepBack) {
    if (table < 0 || table >= kNoiseTables) table = 0;
    const std::int16_t* samples = bank.tables[table];
    int position = bank.readPosition % kNoiseTableLength;
    // Wraps as often as needed, so a count above the table length is safe too.
    for (int copied = 0; copied < count;) {
        int run = kNoiseTableLength - position;
        if (run > count - copied) run = count - copied;
        for (int i = 0; i < run; ++i) out[copied + i] = samples[position + i];
        copied += run;
        position = 0;
    }
    int next = (static_cast<int>(bank.readPosition) - stepBack + kNoiseTableLength + count) % kNoiseTableLength;
    if (next < 0) next += kNoiseTableLength;
    bank.readPosition = static_cast<std::uint16_t>(next);
}

int voicedHarmonics(int voicingIndex, float pitchPeriod, int harmonicCount) {
    const float fraction =
        voicingIndex >= 0 && voicingIndex < 16 ? static_cast<float>(voicingIndex) / 15.0f : 0.0f;
    const float count = fraction * 238.08f / (512.0f / pitchPeriod) + 0.5f;
    if (!(count < static_cast<float>(harmonicCount))) return harmonicCount;
    return count > 0.0f ? static_cast<int>(count) : 0;
}

int noiseMultiplierPrecision(float oldGain, float newGain) {
    if (oldGain >= 0.125f || newGain >= 0.125f) return 15;
    if (oldGain < 0.0078125f && newGain < 0.0078125f) return 22;
    return 18;
}

void noiseExcitation(int harmonicCount, DecoderCore& core) {
    NoiseState& state = buffers(core).noise;
    const DriverState& d = driver(core);
    const Segments s = segmentsOf(d);
    const int voiced = voicedHarmonics(core.voicingIndex, d.pitchPeriod, harmonicCount);
    const int unvoiced = harmonicCount - voiced;

    readSegments(core, state, s);
    float* oldSeg = state.oldFloat;
    float* newSeg = state.newFloat;
    for (int j = 0; j < s.half; ++j) {
        oldSeg[j] = state.old16[j];
        newSeg[j] = state.new16[j];
    }
    const int fadeStart = s.half - s.overlap;
    const float* falling = d.crossFadeWindow + 2 * s.half - s.overlap;
    for (int t = 0; t < s.overlap; ++t) {
        newSeg[t] *= d.crossFadeWindow[t];
        oldSeg[fadeStart + t] *= falling[t];
    }

    float oldEnergy = 0.000001f;
    float newEnergy = 0.000001f;
    for (int j = 0; j < s.half; ++j) {
        oldEnergy += oldSeg[j] * oldSeg[j];
        newEnergy += newSeg[j] * newSeg[j];
    }
    const float gain = core.frameGain;
    const float oldGain =
        state.prevGain * std::sqrt(static_cast<float>(state.prevUnvoicedCount * s.half) / oldEnergy);
    const float newGain = gain * std::sqrt(static_cast<float>(unvoiced * s.half) / newEnergy);

    float* noise = state.noise;
    for (int n = 0; n < fadeStart; ++n) noise[n] = oldSeg[n] * oldGain;
    for (int n = fadeStart; n < s.half; ++n) noise[n] = oldSeg[n] * oldGain + newSeg[n - fadeStart] * newGain;
    for (int n = s.half; n < s.length; ++n) noise[n] = newSeg[n - fadeStart] * newGain;

    state.prevNoiseTable = core.voicingIndex;
    state.prevGain = gain;
    state.prevUnvoicedCount = static_cast<std::int16_t>(unvoiced);
}

void noiseExcitationFixed(int harmonicCount, DecoderCore& core) {
    NoiseState& state = buffers(core).noise;
    const DriverState& d = driver(core);
    const Segments s = segmentsOf(d);
    const int voiced = voicedHarmonics(core.voicingIndex, d.pitchPeriod, harmonicCount);
    const int unvoiced = harmonicCount - voiced;
    const float gain = core.frameGain;

    readSegments(core, state, s);
    const float oldGain = state.prevNoiseScale;
    float newGain = 0.0f;
    if (core.synthesisMethod == 2) {
        newGain = gain * std::sqrt(static_cast<float>(unvoiced)) / noiseDivisor(*core.synth->noiseBank, core.voicingIndex);
    } else if (core.voicingIndex != 15) {
        std::int32_t energy = 0;
        for (int j = 0; j < s.half; ++j) {
            const std::int32_t x = state.new16[j];
            energy += (x * x) >> 10;
        }
        // A segment whose samples all lie below 32 in magnitude sums to 0;
        // it is silent at this precision, so it gets no gain instead of a
        // division by zero.
        if (energy > 0) {
            newGain = gain * std::sqrt(static_cast<float>(unvoiced * s.half) / (static_cast<float>(energy) * 1024.0f));
        }
    }
    state.prevNoiseScale = newGain;

    const int q = noiseMultiplierPrecision(oldGain, newGain);
    int shift = q - d.signalShift;
    if (shift < 0) shift = 0;  // the driver keeps signalShift at 15 or below
    scaleSegment(state.old16, s.half, noiseMultiplier(oldGain, q), shift);
    scaleSegment(state.new16, s.half, noiseMultiplier(newGain, q), shift);

    state.prevNoiseTable = core.voicingIndex;
    state.prevGain = gain;
    state.prevUnvoicedCount = static_cast<std::int16_t>(unvoiced);
}

float noiseDivisor(const NoiseBank& bank, int table) {
    if (table < 0 || table >= kNoiseTables) table = 0;
    return bank.divisors[table];
}

}  // namespace zorvik
