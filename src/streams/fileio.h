// The file layer beneath the file handlers.
#pragma once

#include <cstdint>

#include "streams/stream.h"
#include "zorvik/dcmp.h"

namespace zorvik {

// Creates a FileStream in the empty slot and opens the file.
std::uint16_t openFile(DcmpParamBlock* record, std::uint32_t typeCode, const char* name, std::uint16_t mode,
                       FileStream** slot);
// Drops the first `consumed` bytes, refills; consumed > capacity forces a fresh fill.
std::uint16_t fillFile(FileStream* file, std::uint32_t consumed);
std::uint16_t writeFile(FileStream* file, std::uint32_t count, const std::uint8_t* bytes);
// Pushes the bytes the C library still buffers to the file: 223 (detail the
// error number) when they do not all arrive, e.g. on a full file system.
std::uint16_t flushFile(FileStream* file);
// Closes and releases; deletes a written file when prior is not 0.
std::uint16_t closeFile(FileStream* file, std::uint16_t prior);

}  // namespace zorvik
