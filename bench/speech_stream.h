// A compressed stream with the spread of pitch, voicing and gain of speech:
// syllables of voiced frames with a drifting pitch contour, unvoiced
// consonants, short pauses, two voices and changing envelopes. Deterministic.
#pragma once

#include <vector>

#include "support/frames.h"

namespace zorvik::bench {

std::vector<test::Frame> speechLikeFrames(int count);
test::Bytes speechLikeContainer(int count);

// The hard case of the decode benchmark: a low male voice, almost always voiced.
std::vector<test::Frame> hardMaleFrames(int count);
test::Bytes hardMaleContainer(int count);

}  // namespace zorvik::bench
