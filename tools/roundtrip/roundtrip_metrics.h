// Encoding, decoding and comparing: the figures of the round trip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvik::roundtrip {

struct Figures {
    double inputLevelDb = 0;        // RMS of the input (DC removed), dB relative to full scale
    double outputLevelDb = 0;       // the same for the decoded speech
    double levelDifferenceDb = 0;   // output - input
    int voicedFrames = 0;           // frames voiced in the analysis of the input
    int comparedPitchFrames = 0;    // of those, frames also voiced in the decoded speech
    int grossPitchErrors = 0;       // compared frames whose decoded pitch is off by more than 20 %
    int lostVoicing = 0;            // voiced in the input, unvoiced in the decoded speech
    int spectralFrames = 0;         // frames within 40 dB of the loudest, compared for the envelope
    double logSpectralDistanceDb = 0;   // mean over those frames
};

// Decodes a container with the decoder's public interface (memory in,
// memory out, 16-bit samples). `method` 0 lets set-up choose. Returns the
// decoder's status.
std::uint16_t decodeContainer(const std::vector<std::uint8_t>& container, std::uint16_t method,
                              std::vector<std::int16_t>& pcm);

// Compares input and decoded speech, both at 8000 Hz and in step (the
// encoder's frames are placed so that the decoded speech needs no delay).
Figures compare(const std::vector<std::int16_t>& input, const std::vector<std::int16_t>& decoded);

}  // namespace zorvik::roundtrip
