// `zorvik info --plot FILE.svg`: the pitch, voicing and gain tracks over
// time and a spectrogram of the decoded speech, as a hand-written SVG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame_dump.h"

namespace zorvik::tool {

// Decodes a compressed image in memory (default options) for the spectrogram.
bool decodeImage(const std::vector<std::uint8_t>& image, std::vector<std::int16_t>& samples, std::string& error);

// The SVG document for the frames and the decoded samples (8000 Hz).
std::string plotSvg(const std::string& title, const std::vector<FrameRow>& rows,
                    const std::vector<std::int16_t>& samples);

}  // namespace zorvik::tool
