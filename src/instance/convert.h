// Conversion driver and frame loop.
#pragma once

#include <cstdint>

#include "instance/core.h"
#include "zorvik/dcmp.h"

namespace zorvik {

std::uint16_t convertDriver(DcmpParamBlock* record);
// Advances inPosition and outCount in place, so the next call resumes where this one stopped.
std::uint16_t frameLoop(DecoderCore& core, DcmpParamBlock* record, const std::uint8_t* inData,
                        std::uint32_t& inPosition, std::uint32_t inValid, std::uint8_t* outData,
                        std::uint32_t& outCount, std::uint32_t outCapacity);
// The caller must first point core.outputPosition at room for the block.
std::uint16_t decodeOneFrame(DecoderCore& core);

}  // namespace zorvik
