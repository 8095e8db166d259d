#include "decoder_rules.h"

#include "decode/frame_params.h"

namespace zorvik::enc {
namespace {

DecoderRules buildRules() {
    DecoderRules rules{};
    for (int i = 0; i < kPitchLevels; ++i) rules.pitchHz[i] = pitchFromIndex(static_cast<std::uint8_t>(i));

    IndexRecord record{};
    initIndexRecord(record);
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

void decodedLsf(const std::array<std::uint8_t, kOrder>& indices, float lsfHz[kOrder]) {
    std::int16_t wide[kOrder];
    for (int k = 0; k < kOrder; ++k) wide[k] = indices[k];
    decodeLsf(wide, lsfHz);
}

}  // namespace zorvik::enc
