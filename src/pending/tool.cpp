// Temporary stand-ins so that the command-line tool links before playback is
// merged. Each fails plainly; none pretends to work. The lead deletes this
// file when the real functions land.
#include "zorvik/dcmp.h"
#include "zorvik/platform.h"

extern "C" {
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpZorvikPlay(DcmpParamBlock* record) {
    if (record == nullptr) return DCMP_E_NO_RECORD;
    record->detail = record->outputType;
    return DCMP_E_OUTPUT_TYPE;  // no device output handler yet
}
DCMP_EXPORT int dcmpPlatformSelectDevice(const char*) { return -1; }
DCMP_EXPORT long dcmpPlatformRunMessageLoop(void) { return 0; }
}
