#include "instance/effects_tables.h"

namespace zorvik {

// Effect 2 is a slap-back echo of its own (100 ms), so that it never depends
// on the settings that an earlier effect left behind.
constexpr std::array<EchoSetting, kEffectCount> kEchoSettings = {{
    {kFeedbackEcho, 0.99, 0.76, 96},
    {kSingleEcho, 0.99, 0.5, 800},
    {kSingleEcho, 0.99, 0.76, 360},
    {kFeedbackEcho, 0.99, 0.45, 1200},
    {kFeedbackEcho, 0.99, 0.5, 2200},
}};

}  // namespace zorvik
