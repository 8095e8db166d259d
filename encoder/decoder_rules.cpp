/*
 * Tabulates what the decoder makes of each index by calling its own functions, and repeats its
 * harmonic counts for a given pitch and voicing. The tables are built on the first call of
 * decoderRules and shared, unchanged, from then on. decodedLsf bypasses them and runs the decoder
 * on a full set of indices.
 */
#include "decoder_rules.h"

#include "decode/frame_params.h"

namespace zorvik::enc {
namespace {

DecoderRules buildRules() {
    DecoderRules rules{};
    for (int i = 0; i < kPitchLevels; ++i) rules.pitchHz[i] = pitchFromIndex(static_cast<std::uint8_t>(i));

    IndexRecord record{};
    initIndexRecord(record);
    // Indices past the decoder's own gain count get 0 instead of reading beyond its table.
    for (int i = 0; i < kGainLevels; ++i) rules.gainLog10[i] = i < record.gainCount ? record.gainTable[i] : 0.0f;

    // Probe one field at a time with all others at 0: the sums stay far below
    // the top-end repair, so each difference is that field's step.
    for (int k = 0; k < kOrder; ++k) {
        rules.lsfLevels[k] = 1 << kFieldWidths[kLsfField + k];
        std::int16_t indices[kOrder] = {};
        float base[kOrder];
        decodeLsf(indices, base);
        for (int j = 0; j < rules.lsfLevels[k]; ++j) {
            indices[k] = static_cast<std::int16_t>(j);
            float lsf[kOrder];
            decodeLsf(indices, lsf);
            rules.lsfStep[k][j] = k == 0 ? lsf[0] : lsf[k] - lsf[k - 1];
        }
    }
    return rules;
}

}  // namespace

const DecoderRules& decoderRules() {
    static const DecoderRules rules = buildRules();
    return rules;
}

DecoderHarmonics decoderHarmonics(float decodedPitchHz, int voicing) {
    DecoderHarmonics h;
    h.period = 8000.0f / decodedPitchHz;
    // The inner cast truncates before the scaling, and that order affects the count. At 100 Hz the
    // period is 80, 40.25 becomes 40, and 40 * 0.9254 gives 37.
    h.k1 = static_cast<int>(static_cast<float>(static_cast<int>(h.period * 0.5f + 0.25f)) * 0.9254f);
    if (h.k1 > 60) h.k1 = 60;
    if (h.k1 < 1) h.k1 = 1;
    const float fraction = static_cast<float>(voicing) / 15.0f;
    h.k2 = static_cast<int>(fraction * h.period * 0.465f + 0.5f);
    if (h.k2 > 60) h.k2 = 60;
    h.kv = h.k2 < h.k1 ? h.k2 : h.k1;
    // Voicing index 1 (0.067) still takes 0.25; index 2 (0.133) is the first to take 0.3.
    h.gamma = fraction > 0.1 ? 0.3 : 0.25;
    return h;
}

void decodedLsf(const std::array<std::uint8_t, kOrder>& indices, float lsfHz[kOrder]) {
    std::int16_t wide[kOrder];
    for (int k = 0; k < kOrder; ++k) wide[k] = indices[k];
    decodeLsf(wide, lsfHz);
}

}  // namespace zorvik::enc
