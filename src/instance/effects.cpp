#include "instance/effects.h"

#include <cmath>

#include "record/record.h"
#include "instance/effects_tables.h"
#include "instance/instance.h"
#include "platform/memory.h"

namespace zorvik {
namespace {

std::int16_t saturated(double value) {
    const double whole = std::trunc(value);
    if (whole > 32767.0) return 32767;
    if (whole < -32768.0) return -32768;
    return static_cast<std::int16_t>(whole);
}

}  // namespace

EffectState* createEffectState() { return static_cast<EffectState*>(ZV_ALLOC(sizeof(EffectState))); }

void releaseEffectState(EffectState* state) { ZV_FREE(state); }

// Every sample of the buffer is processed, whatever its size, and sums beyond
// 16 bits saturate instead of wrapping round to the opposite sign. 8-bit
// output is processed as the 16-bit samples it stands for (its byte minus
// 128, shifted up by 8), so the echo sounds the same at either size.
void applyVoiceEffect(DcmpParamBlock* record, std::uint8_t* buffer, std::uint32_t byteCount) {
    const Instance* instance = record != nullptr ? instanceOf(record) : nullptr;
    EffectState* state = instance != nullptr ? instance->effects : nullptr;
    if (state == nullptr || buffer == nullptr || state->selected < 1 || state->selected > kEffectCount) return;

    const EchoSetting& setting = kEchoSettings[state->selected - 1];
    state->kind = setting.kind;
    state->directGain = setting.directGain;
    state->echoGain = setting.echoGain;
    state->delay = setting.delay;

    // The line is a circle of D + 1 entries walked downwards; the entry just
    // below the write position holds the value written D samples earlier.
    const std::int64_t circle = static_cast<std::int64_t>(state->delay) + 1;
    std::int64_t w = state->writePosition;
    const bool eightBit = record->outputSampleBytes == 1;
    const std::uint32_t samples = eightBit ? byteCount : byteCount / 2;
    for (std::uint32_t i = 0; i < samples; ++i) {
        std::uint8_t* p = buffer + (eightBit ? i : 2 * i);
        const auto x = eightBit ? static_cast<double>((p[0] - 128) * 256)
                                : static_cast<double>(static_cast<std::int16_t>(p[0] | (p[1] << 8)));
        const double d = state->delayLine[(w + circle - 1) % circle];
        const double y = d * state->echoGain + x * state->directGain;
        state->delayLine[w] = state->kind == kFeedbackEcho ? y : x;
        // A position left high by an effect with a longer delay comes down
        // into this effect's circle.
        w -= 1;
        if (w >= circle) w -= circle;
        if (w < 0) w += circle;
        const auto out = static_cast<std::uint16_t>(saturated(y));
        if (eightBit) {
            p[0] = static_cast<std::uint8_t>((out >> 8) + 128);
            continue;
        }
        p[0] = static_cast<std::uint8_t>(out & 0xFFu);
        p[1] = static_cast<std::uint8_t>(out >> 8);
    }
    state->writePosition = static_cast<std::uint32_t>(w);
}

}  // namespace zorvik
