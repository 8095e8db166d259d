// Temporary stand-ins for init functions owned by other branches, so that the
// stage tests of this branch link. Each only zeroes its state; none pretends
// to build real tables. Deleted when the real stages are merged.
#include <cstring>

#include "decode/frame_params.h"

namespace zorvik {

void initIndexRecord(IndexRecord& record) { std::memset(&record, 0, sizeof record); }


}  // namespace zorvik
