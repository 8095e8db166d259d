// TEMPORARY STAND-IN for the sound-device output handler, whose branch has
// not been merged yet, so that main links. It refuses the device output.
#include "api/record.h"
#include "streams/handlers.h"

namespace zorvik {

std::uint16_t deviceOutputHandler(DcmpParamBlock* record, std::uint16_t command) {
    if (command == 40) return DCMP_OK;  // nothing was opened
    return fail(record, DCMP_E_OUTPUT_TYPE, record->outputType);
}

}  // namespace zorvik
