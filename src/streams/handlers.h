// The stream handlers, chosen by the record's type codes.
#pragma once

#include <cstdint>

#include "streams/stream.h"
#include "zorvik/dcmp.h"

namespace zorvik {

// nullptr when the code is not accepted.
StreamHandler chooseInputHandler(std::uint32_t inputType);
StreamHandler chooseOutputHandler(std::uint32_t outputType);

std::uint16_t streamInputHandler(DcmpParamBlock* record, std::uint16_t command);
std::uint16_t streamOutputHandler(DcmpParamBlock* record, std::uint16_t command);
std::uint16_t routineInputHandler(DcmpParamBlock* record, std::uint16_t command);
std::uint16_t routineOutputHandler(DcmpParamBlock* record, std::uint16_t command);
std::uint16_t deviceOutputHandler(DcmpParamBlock* record, std::uint16_t command);

// Shared by the input handlers: reads the header at the stream's position
// and fills the stream's format (and, for compressed content, the stream facts).
std::uint16_t headerDispatch(DcmpParamBlock* record, InputStream& stream);
// After open: reports the opened format to the record and the stream facts.
void reportOpenedFormat(DcmpParamBlock* record, InputStream& stream);

// In-place sample-order conversions.
void convertInputSamples(const DcmpParamBlock* record, const InputStream& stream, std::uint8_t* bytes,
                         std::uint32_t count);
void convertOutputSamples(const DcmpParamBlock* record, std::uint8_t* bytes, std::uint32_t count);

// Hands an output stream the caller's next buffer; the count bytes already in
// it are the caller's and are never converted again.
void takeOutputBuffer(OutputStream& stream, std::uint8_t* data, std::uint32_t capacity, std::uint32_t count);

// Puts every sample appended since the last conversion into the output's
// byte order (AIFF), once: a caller reads its memory buffer as soon as a
// call returns.
void settleOutputSamples(DcmpParamBlock* record, OutputStream& stream);
// Writes the output header (WAVE, AIFF-C or none) at the stream's data[count].
std::uint16_t writeOutputHeader(DcmpParamBlock* record, std::uint32_t totalLength);

}  // namespace zorvik
