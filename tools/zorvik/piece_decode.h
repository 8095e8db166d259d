// Incremental decoding of compressed bytes held in memory, fed in pieces of
// at most 128 bytes. The library applies the echo effects only to a memory
// output, at the end of each conversion pass that uses up its input, and to
// at most 32767 samples at a time: each piece's samples go to a fresh pass
// buffer that the effect then covers whole, and the effect's delay line
// carries over from pass to pass. Used for the echo effects by `decode` and
// for every decode by the WebAssembly build, whose input arrives in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "job.h"

namespace zorvik::tool {

struct PieceDecoder {
    Job job{};
    std::vector<std::uint8_t> pass;
    bool started = false;
};

// Sets up a decode of `bytes` (a container, or a WAVE file around one, whose
// header lies within them) with `state`'s options; the output is 16-bit
// whatever the options say. Returns the library's status (detail in
// decoder.job.record.detail).
std::uint16_t startPieces(PieceDecoder& decoder, JobState& state, const std::uint8_t* bytes, std::uint32_t size);

// Decodes the frames that the first `end` bytes hold beyond those already
// decoded, appending 16-bit little-endian samples to `samples`. `bytes` may
// have moved since the last call (a growing buffer) but must hold the same
// bytes. A partial frame at the end waits for the bytes that complete it.
std::uint16_t decodePieces(PieceDecoder& decoder, const std::uint8_t* bytes, std::uint32_t end,
                           std::vector<std::uint8_t>& samples);

// Ends the decode; returns the status of the release (0 when none was set up).
std::uint16_t finishPieces(PieceDecoder& decoder);

}  // namespace zorvik::tool
