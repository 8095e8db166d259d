// The AIFF header reader on arbitrary bytes.
#include <vector>

#include "fuzz_support.h"
#include "streams/aiffio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    // Copied into an allocation of the input's own size, so that under AddressSanitizer a read
    // past the last byte is reported.
    std::vector<std::uint8_t> bytes(data, data + size);
    fuzz::HeaderHarness harness(bytes, DCMP_IN_AIFF_BUFFER);
    StreamFormat format{};
    readAiffHeader(&harness.record, bytes.data(), static_cast<std::uint32_t>(bytes.size()), format);
    return 0;
}
