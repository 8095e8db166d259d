#include "decode/frame_params.h"

#include <cfloat>

#include "decode/frame_tables.h"
#include "decode/single_precision.h"
#include "instance/core.h"

namespace zorvik {
namespace {

constexpr float kTopFrequency = 3900.0f;  // Hz: the highest frequency after repair
constexpr float kRepairSpacing = 40.0f;   // Hz between repaired neighbours
constexpr float kLostPitch = 100.0f;      // Hz, from the second lost frame on
constexpr double kLostSpacing = 363.6;    // Hz: the flat spectrum of a long gap
constexpr float kLostGain = -100.0f;      // log10: silence

// Where float arithmetic is evaluated in float (FLT_EVAL_METHOD 0, as with
// SSE), every result already is its float; the trip through memory that
// roundedToFloat takes for x87 would only lengthen the chain of sums.
inline float asFloat(float value) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    return value;
#else
    return roundedToFloat(value);
#endif
}

}  // namespace

void initIndexRecord(IndexRecord& record) {
    record = IndexRecord{};
    record.voicingTable = voicingTable.data();
    record.voicingCount = kVoicingLevels;
    record.gainTable = gainTable.data();
    record.gainCount = kGainLevels;
}

void decodeLsf(const std::int16_t indices[10], float lsf[10]) {
    // Indices come from fields of at most 4 bits; the mask keeps any other
    // value inside its row instead of reading beyond it.
    auto step = [&](int k) { return lsfDeltaTable[k][static_cast<unsigned>(indices[k]) & 0x0Fu]; };
    lsf[0] = step(0);
    for (int k = 1; k < kLsfCount; ++k) lsf[k] = asFloat(lsf[k - 1] + step(k));

    if (lsf[9] > kTopFrequency) {
        lsf[9] = kTopFrequency;
        for (int k = 8; k >= 0; --k) {
            const float limit = asFloat(lsf[k + 1] - kRepairSpacing);
            if (lsf[k] <= limit) break;
            lsf[k] = limit;
        }
    }
}

float pitchFromIndex(std::uint8_t index) {
    // The period in samples, computed in double.
    float period = roundedToFloat(static_cast<float>(static_cast<double>(index) * -0.42745098039215684 + 125.0));
    if (period > 125.0f) period = 125.0f;
    if (period < 16.0f) period = 16.0f;
    return roundedToFloat(static_cast<float>(8000.0 / static_cast<double>(period)));
}

void substituteLostFrame(DecoderCore& core) {
    float* lsf = core.params->lsf;
    float* prevLsf = buffers(core).envelope.prevLsf;
    float* filterMemory = buffers(core).filter.floatMemory;
    if (core.lostFrame == 1) {
        core.frameGain = kLostGain;
        core.voicingFraction = 0.0f;
        core.voicingIndex = 0;
        if (core.prevLostFrame == 1) {
            core.pitchFrequency = kLostPitch;
            for (int k = 0; k < kLsfCount; ++k) {
                lsf[k] = prevLsf[k] = static_cast<float>((k + 1) * kLostSpacing);
            }
            for (int k = 0; k < 10; ++k) filterMemory[k] = 0.0f;
        }
    } else if (core.prevLostFrame == 1) {
        // First frame after a gap (or after construction): interpolation
        // starts from its own frequencies and a quiet filter.
        for (int k = 0; k < kLsfCount; ++k) prevLsf[k] = lsf[k];
        for (int k = 0; k < 10; ++k) filterMemory[k] = 0.0f;
    }
    core.prevLostFrame = core.lostFrame;
}

std::uint16_t decodeFrameParams(DecoderCore& core) {
    if (core.stream.codecId != kCodec8k) return DCMP_E_CODEC_FRAME;

    IndexRecord& index = *core.synth->index;
    index.voicingIndex = core.fields[0];
    index.pitchIndex = core.fields[1];
    index.gainIndex = core.fields[2];
    for (int k = 0; k < kLsfCount; ++k) index.lsfIndex[k] = core.fields[3 + k];

    decodeLsf(index.lsfIndex, core.params->lsf);
    // The 6-bit field always selects an entry; the bound guards the table.
    core.frameGain = index.gainIndex < index.gainCount ? index.gainTable[index.gainIndex] : index.gainTable[0];
    core.voicingFraction = (index.voicingIndex >= 0 && index.voicingIndex < index.voicingCount)
                               ? index.voicingTable[index.voicingIndex]
                               : 0.0f;
    core.pitchFrequency = pitchFromIndex(core.fields[1]);
    core.voicingIndex = core.fields[0];
    substituteLostFrame(core);
    return 0;
}

}  // namespace zorvik
