// Packs frames into the 54-bit stream and wraps them in a "QEL!" container,
// or in a WAVE file (format tag 98) holding that container.
#pragma once

#include <cstdint>
#include <vector>

#include "utterance.h"

namespace zorvik::example {

using Bytes = std::vector<std::uint8_t>;

// Fields least-significant bit first, frames back to back without alignment.
Bytes packFrames(const std::vector<Frame>& frames);
Bytes makeContainer(const std::vector<Frame>& frames);
Bytes wrapInWave(const Bytes& container, std::uint32_t frameCount);

}  // namespace zorvik::example
