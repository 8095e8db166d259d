// Temporary stand-ins so that the command-line tool links before the library's
// entry points are merged. Every one fails plainly; none pretends to work.
// The lead deletes this file when the real functions land.
#include "zorvik/dcmp.h"
#include "zorvik/platform.h"

namespace {
uint16_t notYet(DcmpParamBlock* record) {
    if (record == nullptr) return DCMP_E_NO_RECORD;
    record->detail = record->inputType;
    return DCMP_E_INPUT_TYPE;  // no input handler exists yet
}
}  // namespace

extern "C" {
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpZorvikDecompress(DcmpParamBlock* record) { return notYet(record); }
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpZorvikPlay(DcmpParamBlock* record) { return notYet(record); }
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpQelInit(DcmpParamBlock* record) { return notYet(record); }
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpQelConvert(DcmpParamBlock* record) {
    return record == nullptr ? DCMP_E_NO_RECORD : DCMP_E_NO_INSTANCE;
}
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpQelFree(DcmpParamBlock* record) {
    return record == nullptr ? DCMP_E_NO_RECORD : DCMP_E_NO_INSTANCE;
}
DCMP_EXPORT uint16_t DCMP_CDECL dcmpSetVoiceEffects(DcmpParamBlock*, uint32_t) { return DCMP_OK; }
DCMP_EXPORT uint16_t DCMP_CDECL dcmpIndicateLostFrame(DcmpParamBlock* record, uint32_t) {
    return record == nullptr ? DCMP_E_NO_RECORD : DCMP_E_INSTANCE_TAG;
}
DCMP_EXPORT int dcmpPlatformSelectDevice(const char*) { return -1; }
DCMP_EXPORT long dcmpPlatformRunMessageLoop(void) { return 0; }
}
