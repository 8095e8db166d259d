// Method 1 voiced excitation: up to 60 phase-tracked oscillators. Harmonics
// glide from the previous to the current frequency and amplitude when the
// pitch moves little, and are cross-faded as two fixed-frequency sinusoids
// when it jumps.
#include "synth/oscillator_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "instance/core.h"
#include "synth/oscillator_kernels.h"
#include "synth/oscillator_tables.h"

namespace zorvik {

namespace {

constexpr double kStepsPerRadian = 325.9493235133944;  // 1024 / pi: sine-table steps
constexpr float kStepsPerRadianF = 325.9493235133944f;

}  // namespace

void initOscillatorState(OscillatorState& state) {
    state = OscillatorState{};
    state.prevFundamental = 0.062f;
    state.prevVoicedCount = 47;
    state.jitterPosition = 0;
}

int phaseJitterStart(int position, int voicedCount) {
    return position + voicedCount >= kPhaseJitterCount ? position + voicedCount - kPhaseJitterCount : position;
}

void oscillatorBank(int harmonicCount, DecoderCore& core) {
    OscillatorState& st = buffers(core).oscillator;
    const DriverState& d = driver(core);
    const float* amplitude = d.harmonicAmplitude;
    const int length = d.blockLength;
    const int overlap = d.overlapLength;
    const int half = (length + overlap + 1) / 2;
    const float period = d.pitchPeriod;
    const int k1 = harmonicCount;

    // 1. Counts.
    const int voiced = voicedHarmonics(core.voicingIndex, period, k1);
    const float omega = 6.283185306f / period;
    const float unvoicedShare = static_cast<float>(k1 - voiced) / static_cast<float>(k1);
    const float blockAdvance = (omega + st.prevFundamental) * static_cast<float>(length) * 0.5f;

    // 2. Jitter window: a run that would pass the end starts earlier instead.
    const int start = phaseJitterStart(st.jitterPosition, voiced);

    // 3. Phase wrap, only in (nearly) unvoiced frames.
    if (st.phaseTrack[kMaxHarmonics - 1] > 4194304.0f && (core.voicingIndex == 0 || core.voicingIndex == 1)) {
        for (int k = 0; k < kMaxHarmonics; ++k) {
            const int turns = static_cast<int>(st.phaseTrack[k] * 0.15915494f);
            st.phaseTrack[k] -= static_cast<float>(turns) * 6.2831855f;
            st.prevPhase[k] -= static_cast<float>(turns) * 6.2831855f;
        }
    }

    // 4. Targets.
    float advance[kMaxHarmonics];
    float track[kMaxHarmonics];
    float target[kMaxHarmonics];
    float running = 0.0f;
    for (int k = 0; k < kMaxHarmonics; ++k) {
        running += blockAdvance;
        advance[k] = running;
        track[k] = st.phaseTrack[k] + running;
        if (k < voiced) {
            const float r = phaseJitterTable[start + k];
            if (k < k1 / 4) {
                target[k] = track[k];
            } else if (static_cast<float>(k) < 0.75f * static_cast<float>(k1)) {
                target[k] = track[k] + r * unvoicedShare;
            } else {
                target[k] = track[k] + r;
            }
        } else {
            target[k] = 0.0f;
        }
    }

    // 5. Clear the block and the two segments.
    float* out = st.voiced;
    float* oldSeg = st.oldSegment;
    float* newSeg = st.newSegment;
    std::fill(out, out + length, 0.0f);
    std::fill(oldSeg, oldSeg + half, 0.0f);
    std::fill(newSeg, newSeg + half, 0.0f);

    // 6. Per-block constants.
    const float deltaOmega = omega - st.prevFundamental;
    const float drift = std::fabs(deltaOmega);
    const float chirp = deltaOmega / static_cast<float>(2 * length) * kStepsPerRadianF;
    const double stepNew = static_cast<double>(omega) * kStepsPerRadian;
    const double stepOld = static_cast<double>(st.prevFundamental) * kStepsPerRadian;
    float freqNew = 0.0f;
    float freqOld = 0.0f;
    float chirpSum = 0.0f;

    // The oscillators of the block, the old segment and the new segment, each
    // list in harmonic order; they are run once all are known.
    Oscillator glides[kMaxHarmonics];
    Oscillator olds[kMaxHarmonics];
    Oscillator news[kMaxHarmonics];
    int glideCount = 0, oldCount = 0, newCount = 0;
    auto addOld = [&](int k) {
        olds[oldCount++] = {static_cast<double>(st.prevPhase[k]) * kStepsPerRadian, freqOld, 0.0f,
                            st.prevAmplitude[k], 0.0f};
    };
    // Placed at block sample half - overlap, it reaches the target at sample L.
    auto addNew = [&](int k) {
        const double theta = static_cast<double>(target[k]) * kStepsPerRadian - half * static_cast<double>(freqNew);
        news[newCount++] = {theta, freqNew, 0.0f, amplitude[k], 0.0f};
    };

    // 7. Harmonics voiced in both frames.
    const int both = std::min(voiced, st.prevVoicedCount);
    for (int k = 0; k < both; ++k) {
        freqNew = static_cast<float>(freqNew + stepNew);
        freqOld = static_cast<float>(freqOld + stepOld);
        const bool glide = drift < 0.1f * omega && (k < 8 || drift < 0.025f);
        if (!glide) {
            addOld(k);
            addNew(k);
            continue;
        }
        float error = target[k] - advance[k] - st.prevPhase[k];
        const int turns = static_cast<int>((error + 3.141592653f) * 0.159155f);
        error -= static_cast<float>(turns) * 6.283185306f;
        const float firstIncrement = error / static_cast<float>(length) * kStepsPerRadianF + freqOld;
        chirpSum += chirp;
        const float da = (amplitude[k] - st.prevAmplitude[k]) / static_cast<float>(length);
        glides[glideCount++] = {static_cast<double>(st.prevPhase[k]) * kStepsPerRadian, firstIncrement, chirpSum,
                                st.prevAmplitude[k], da};
    }

    // 8. Harmonics voiced in one of the two frames only.
    const int either = std::max(voiced, st.prevVoicedCount);
    for (int k = both; k < either; ++k) {
        if (voiced <= st.prevVoicedCount) {
            freqOld = static_cast<float>(freqOld + stepOld);
            addOld(k);
        } else {
            freqNew = static_cast<float>(freqNew + stepNew);
            addNew(k);
        }
    }

    addOscillators(out, length, glides, glideCount, true);
    addOscillators(oldSeg, half, olds, oldCount, false);
    addOscillators(newSeg, half, news, newCount, false);

    // 9. The old segment fades out and the new one in over the overlap.
    const int fadeStart = half - overlap;
    const float* rising = d.crossFadeWindow;
    const float* falling = d.crossFadeWindow + 2 * half - overlap;
    for (int n = 0; n < fadeStart; ++n) out[n] += oldSeg[n];
    for (int t = 0; t < overlap; ++t) out[fadeStart + t] += rising[t] * newSeg[t] + falling[t] * oldSeg[fadeStart + t];
    for (int n = half; n < length; ++n) out[n] += newSeg[n - fadeStart];

    // 10. Excitation.
    const float* noise = buffers(core).noise.noise;
    for (int n = 0; n < length; ++n) st.excitation[n] = out[n] * 2.4f + noise[n];

    // 11. State for the next block.
    for (int k = 0; k < kMaxHarmonics; ++k) {
        st.phaseTrack[k] = track[k];
        st.prevPhase[k] = target[k];
        st.prevAmplitude[k] = amplitude[k];
    }
    st.prevFundamental = omega;
    st.prevVoicedCount = voiced;
    st.jitterPosition = start + voiced;
}

}  // namespace zorvik
