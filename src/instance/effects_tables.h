// The echo of each voice effect (8000 Hz), indexed by effect number 1..5.
#pragma once

#include <array>
#include <cstdint>

namespace zorvik {

inline constexpr std::uint32_t kFeedbackEcho = 1;  // y = direct x + echo y[-D]
inline constexpr std::uint32_t kSingleEcho = 2;    // y = direct x + echo x[-D]

struct EchoSetting {
    std::uint32_t kind;
    double directGain;
    double echoGain;
    std::uint32_t delay;  // D, samples
};

inline constexpr int kEffectCount = 5;
extern const std::array<EchoSetting, kEffectCount> kEchoSettings;

}  // namespace zorvik
