// Stand-ins for functions that other branches provide. Each fails with a
// status that no real code returns, so nothing can pass by accident.
#include <cstdint>

#include "instance/convert.h"
#include "instance/instance.h"

namespace zorvik {

namespace {
constexpr std::uint16_t kNotMergedYet = 0xFFFF;
}

std::uint16_t setUp(DcmpParamBlock*, std::uint16_t) { return kNotMergedYet; }
std::uint16_t tearDown(DcmpParamBlock*) { return kNotMergedYet; }
std::uint16_t frameLoop(DecoderCore&, DcmpParamBlock*, const std::uint8_t*, std::uint32_t&, std::uint32_t,
                        std::uint8_t*, std::uint32_t&, std::uint32_t) {
    return kNotMergedYet;
}

}  // namespace zorvik
