// Temporary stand-ins for init functions owned by other branches, so that the
// stage tests of this branch link. Each only zeroes its state; none pretends
// to build real tables. Deleted when the real stages are merged.
#include <cstring>

#include "decode/frame_params.h"
#include "synth/noise.h"
#include "synth/oscillator_bank.h"

namespace zorvik {

void initIndexRecord(IndexRecord& record) { std::memset(&record, 0, sizeof record); }

void initOscillatorState(OscillatorState& state) { std::memset(&state, 0, sizeof state); }

// Not built here: reports failure.
bool initNoiseBank(NoiseBank& bank) {
    std::memset(&bank, 0, sizeof bank);
    return false;
}


}  // namespace zorvik
