// Where a header writer puts its bytes: the output stream's data[count] of
// the record's instance, after the tag checks that every writer makes.
#pragma once

#include <cstdint>

#include "instance/instance.h"
#include "zorvik/dcmp.h"

namespace zorvik {

struct HeaderTarget {
    Instance* instance;
    OutputStream* output;
    const InputStream* input;
    std::uint8_t* at;  // output->data + output->count, with headerLength bytes of room
};

// 155 / 156 / 157 (detail the tag found, 0 for a missing object) when the
// instance, the output stream or the input stream does not carry its tag;
// 238 (detail headerLength) when the output has no room for the header.
std::uint16_t findHeaderTarget(DcmpParamBlock* record, std::uint32_t headerLength, HeaderTarget& target);

}  // namespace zorvik
