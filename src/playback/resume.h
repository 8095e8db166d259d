#pragma once

#include <cstdint>

#include "zorvik/dcmp.h"

namespace zorvik {

// Restarts a paused device. Returns 0 also when the restart fails, which is
// reported as event 507; 155 or 156 for a wrong tag.
std::uint16_t resumePlayback(DcmpParamBlock* record);

}  // namespace zorvik
