// Echo effects on memory output, and the lost-frame indication.
#pragma once

#include <cstdint>

#include "zorvik/dcmp.h"

namespace zorvik {

inline constexpr int kDelayLineLength = 5000;

struct EffectState {
    std::uint32_t selected;        // 0..5; 0 is none
    std::uint32_t kind;            // 1 feedback echo, 2 single echo
    double directGain;
    double echoGain;
    std::uint32_t delay;           // D, samples
    double delayLine[kDelayLineLength];  // circular; D + 1 entries in use
    std::uint32_t writePosition;
};

EffectState* createEffectState();
void releaseEffectState(EffectState* state);
void applyVoiceEffect(DcmpParamBlock* record, std::uint8_t* buffer, std::uint32_t byteCount);

}  // namespace zorvik
