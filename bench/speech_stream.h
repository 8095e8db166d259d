// A compressed stream with the spread of pitch, voicing and gain of speech:
// syllables of voiced frames with a drifting pitch contour, unvoiced
// consonants, short pauses, two voices and changing envelopes. Deterministic.
#pragma once

#include <vector>

#include "support/frames.h"

namespace zorvik::bench {

std::vector<test::Frame> speechLikeFrames(int count);
test::Bytes speechLikeContainer(int count);

}  // namespace zorvik::bench
