// TEMPORARY STAND-INS so that the benchmarks link before the synthesis driver,
// the noise excitation and the oscillator bank reach this branch. None of
// them synthesises anything: the driver reports that it is not available, and
// the benchmarks that need it skip with that message. Delete on merge.
#include "instance/core.h"

namespace zorvik {

std::uint16_t synthFrame(DecoderCore&) { return 0xFFFF; }
void noiseExcitation(int, DecoderCore&) {}
void noiseExcitationFixed(int, DecoderCore&) {}
void oscillatorBank(int, DecoderCore&) {}

}  // namespace zorvik
