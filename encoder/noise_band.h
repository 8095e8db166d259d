// The level of the noise band of a partly voiced frame. The decoder gives
// each voiced harmonic 2.88 times the power (2.4^2 / 2) that it gives the
// noise per unvoiced harmonic at the same gain, so with one gain for the
// frame the noise above the voiced band plays 4.6 dB below the envelope
// that was sent. The envelope sent is raised there to make up for it.
#pragma once

#include "decoder_rules.h"

namespace zorvik::enc {

// The predictor whose power response has the shape of `a`'s times `factor`
// above `edgeHz` (fading in over 125 Hz). Its level is not kept: a monic
// predictor's log response averages 0, so the band below comes down as the
// band above goes up; the gain, computed from the envelope sent, restores it. Returns false, leaving `out`
// unchanged, when the all-pole fit fails.
bool raiseNoiseBand(const double a[kOrder], float edgeHz, double factor, double out[kOrder]);

}  // namespace zorvik::enc
