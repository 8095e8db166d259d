// Conversion of PCM input: its samples are copied to the output, changed
// only in sample size. Compressed input goes through the frame loop instead.
#pragma once

#include <cstdint>

#include "instance/instance.h"
#include "zorvik/dcmp.h"

namespace zorvik {

// The shape of one sample frame on each side.
struct PcmLayout {
    std::uint16_t inputSampleBytes;   // 1 (unsigned, offset 128) or 2 (signed little-endian)
    std::uint16_t outputSampleBytes;  // 1 or 2, likewise
    std::uint16_t channels;           // the same on both sides
};

// Set-up of a PCM input, in place of building a decoder core: checks the
// opened input and the requested output and fixes the output sample size in
// the core (bytesPerSample). Refusals: 126 (input sample size not 1 or 2, or
// no channels; detail the sample size), 137 (input rate 0; detail 0),
// 127 (output sample size 3 or more; detail the size), 21130 (an output
// rate other than the input's; detail the input's rate).
std::uint16_t preparePcmConversion(DcmpParamBlock* record, Instance& instance, std::uint16_t incremental);

// The conversion driver for PCM input, with the protocol of the frame loop's
// driver: read when the input holds no whole sample frame, write when the
// output has no room for one, end on 221.
std::uint16_t pcmConvertDriver(DcmpParamBlock* record, Instance& instance);

// Copies whole sample frames from data[inPosition, inValid) to
// out[outCount, outCapacity). Returns 91 when the input holds no further
// whole frame, 92 when the output has no room for one; never 0.
std::uint16_t pcmCopyLoop(const PcmLayout& layout, const std::uint8_t* inData, std::uint32_t& inPosition,
                          std::uint32_t inValid, std::uint8_t* outData, std::uint32_t& outCount,
                          std::uint32_t outCapacity);

}  // namespace zorvik
