// Runs PCM conversions through the public interface for tests: any input
// and output type, memory or file, whole job or incremental.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/frames.h"
#include "zorvik/dcmp.h"

namespace zorvik::test {

struct Conversion {
    std::uint32_t inputType = DCMP_IN_RAW_BUFFER;
    std::uint32_t outputType = DCMP_OUT_RAW_BUFFER;
    std::uint16_t inputSampleBytes = 0;  // headerless PCM input only
    std::uint32_t inputSampleRate = 0;   // headerless PCM input only
    std::uint16_t outputSampleBytes = 0;
    std::uint32_t outputSampleRate = 0;
    std::uint32_t capacity = 1u << 20;   // memory output
    std::string inputFile;               // file input: the bytes are written here first
    std::string outputFile;              // file output: read back from here
    std::uint16_t method = 1;            // compressed input only
};

struct Converted {
    std::uint16_t status = 0;
    std::uint32_t detail = 0;
    Bytes bytes;  // the memory output up to outputCount, the output file, or what the routine received
    std::uint16_t outputSampleBytes = 0;  // as set-up reported it
};

// Headerless 16-bit PCM at 8000 Hz, mono, in memory.
Conversion raw16(std::uint32_t outputType = DCMP_OUT_RAW_BUFFER);

// A whole job (dcmpZorvikDecompress) over `input`; an output routine collects
// what it is handed.
Converted convertWhole(const Conversion& conversion, const Bytes& input);

// dcmpQelInit / Convert / Free over memory input and output: the input is
// handed in pieces of `inputPiece` bytes (the first piece also holds the
// first `headerBytes`), unconsumed bytes handed again in front of the next
// piece, and the output collected from buffers of `outputPiece` bytes.
Converted convertIncrementally(const Conversion& conversion, const Bytes& input, std::size_t headerBytes,
                               std::size_t inputPiece, std::size_t outputPiece);

// 16-bit samples as little-endian bytes, and back.
Bytes le16(const std::vector<std::int16_t>& samples);
// A deterministic signal that covers the whole 16-bit range, the extremes
// included.
std::vector<std::int16_t> fullRangeSignal(std::size_t count);

}  // namespace zorvik::test
