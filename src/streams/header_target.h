// Where a header writer puts its bytes: the output stream's data[count] of
// the record's streams, after the tag checks that every writer makes.
#pragma once

#include <cstdint>

#include "streams/stream_set.h"
#include "zorvik/dcmp.h"

namespace zorvik {

struct HeaderTarget {
    StreamSet* streams;
    OutputStream* output;
    const InputStream* input;
    std::uint8_t* at;  // output->data + output->count, with headerLength bytes of room
};

// Bytes of one output sample frame: the output sample size (the core's
// bytes per sample) times the channels (the input's, which every conversion
// keeps). The headers and the close's pad describe the output with it.
inline std::uint32_t outputBlockAlign(const StreamSet& streams) {
    const InputStream* input = streams.inputStream;
    return input != nullptr ? static_cast<std::uint32_t>(streams.facts->bytesPerSample) * input->channels : 0;
}

// 155 / 156 / 157 (detail the tag found, 0 for a missing object) when the
// streams, the output stream or the input stream does not carry its tag;
// 238 (detail headerLength) when the output has no room for the header.
std::uint16_t findHeaderTarget(DcmpParamBlock* record, std::uint32_t headerLength, HeaderTarget& target);

}  // namespace zorvik
