// A decoder core with its synthesis state, built for stage tests without the
// rest of an instance: plain allocations and the stages' own init functions.
#pragma once

#include <memory>

#include "instance/core.h"

namespace zorvik::test {

struct TestCore {
    DecoderCore core{};
    SynthState synth{};
    IndexRecord index{};
    NoiseBank noiseBank{};
    WaveSynthState wave{};
    FixedHarmonicState fixed{};
    FrameParams params{};
    std::unique_ptr<SynthBuffers> buffers;
    std::int16_t output[kMaxBlock]{};
    std::int16_t scratch8[kScratchSamples]{};
};

// Method 1..3, time scale 1.0, codec 1284 at 8000 Hz, every state initialised
// as construction does; the output position points at `output`.
std::unique_ptr<TestCore> makeTestCore(std::uint16_t method);

}  // namespace zorvik::test
