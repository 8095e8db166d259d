// TEMPORARY STAND-INS for functions whose branches have not been merged yet,
// so that main links. None does the real work; deleted when they land.
#include "instance/effects.h"
#include "instance/instance.h"

namespace zorvik {

namespace {
constexpr std::uint16_t kNotAvailable = 0xFFFF;
}  // namespace

std::uint16_t setUp(DcmpParamBlock* record, std::uint16_t) {
    if (record != nullptr) record->detail = kNotAvailable;
    return kNotAvailable;
}

std::uint16_t tearDown(DcmpParamBlock*) { return kNotAvailable; }

void applyVoiceEffect(DcmpParamBlock*, std::uint8_t*, std::uint32_t) {}

}  // namespace zorvik
