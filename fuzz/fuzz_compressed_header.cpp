// The compressed-header reader on arbitrary bytes; the first byte picks the
// container form or the 16-byte stream header.
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "streams/qelio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    if (size < 1) return 0;
    const std::uint32_t type = (data[0] & 1) ? DCMP_IN_STREAM_BUFFERS : DCMP_IN_CONTAINER_BUFFER;
    std::vector<std::uint8_t> bytes(data + 1, data + size);  // exact size: overreads are caught
    fuzz::HeaderHarness harness(bytes, type);
    readCompressedHeader(&harness.record, harness.stream);
    if (harness.stream.position > harness.stream.valid) std::abort();
    return 0;
}
