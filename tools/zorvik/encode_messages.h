// What `zorvik encode` says about its input, in the tool's own style
// (lower case, no full stop), naming what it found.
#pragma once

#include <cstdint>
#include <string>

#include "zorvik/enc.h"

namespace zorvik::tool {

// The input encodings encode takes, as the manual lists them.
inline constexpr const char* kEncodeInputs =
    "WAVE PCM of 8 to 32 bits or 32-bit float, AIFF and AIFF-C PCM (NONE, twos, sowt), or raw 8-bit unsigned or "
    "16-bit signed PCM with --rate";

// Why an input could not be encoded; `rawGiven` when --rate was given.
std::string encodeFailureText(std::uint16_t status, const ZencInputFacts& facts, bool rawGiven);

// Warnings about an input that encoded: options that did not apply, a
// data chunk shorter than its header states, a last sample frame cut
// short. Empty strings for none; `rawOptions` when --rate, --channels or
// --bits was given.
std::string ignoredRawOptionsNote(const ZencInputFacts& facts, bool rawOptions);
std::string shortDataNote(const ZencInputFacts& facts);
std::string cutSampleFrameNote(const ZencInputFacts& facts);

}  // namespace zorvik::tool
