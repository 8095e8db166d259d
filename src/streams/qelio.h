// Compressed speech headers: the "QEL!" chunk list, the older "QELh" header
// and the 16-byte "qel!" stream header.
#pragma once

#include <cstdint>

#include "streams/stream.h"
#include "zorvik/dcmp.h"

namespace zorvik {

// Reads the header at stream.position within stream.data[0, stream.valid);
// stores the stream facts in the streams and framesRemaining in the record.
std::uint16_t readCompressedHeader(DcmpParamBlock* record, InputStream& stream);

}  // namespace zorvik
