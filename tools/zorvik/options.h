// The conversion options shared by `decode` and `play`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::tool {

struct FrameRange {
    std::uint32_t first;  // frame numbers count from 0
    std::uint32_t last;   // inclusive
};

struct ConvertOptions {
    int bits = 16;                       // 8 or 16 bits per output sample
    float timeScale = 1.0f;              // duration factor, 0.2..5.0
    std::optional<float> pitchShift;     // semitones, -24..24
    std::optional<float> monotone;       // Hz, 70..400
    int echo = 0;                        // voice effect 0..5
    int method = 0;                      // synthesis method 1..3; 0 lets the library choose
    double losePercent = 0.0;            // chance that a frame is declared lost
    std::vector<FrameRange> loseFrames;  // frames declared lost
    std::uint32_t seed = 1;              // seeds the --lose draws, so runs repeat
    bool quiet = false;

    bool losesFrames() const { return losePercent > 0.0 || !loseFrames.empty(); }
    bool frameListed(std::uint32_t frame) const;
};

// Parses "3,10-20,42" into ranges. Returns false and sets error on bad input.
bool parseFrameList(const std::string& text, std::vector<FrameRange>& ranges, std::string& error);

}  // namespace zorvik::tool
