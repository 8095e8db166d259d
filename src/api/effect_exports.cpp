// The calls that act on a running instance.
#include "record/record.h"
#include "instance/instance.h"
#include "platform/fp_environment.h"

using namespace zorvik;

namespace {

// The record's instance when it is one of ours, else nullptr.
Instance* taggedInstance(DcmpParamBlock* record) {
    if (record == nullptr || !ZV_RECORD_HAS(record, instance)) return nullptr;
    Instance* instance = instanceOf(record);
    return instance != nullptr && instance->streams.tag == kInstanceTag ? instance : nullptr;
}

}  // namespace

extern "C" DCMP_EXPORT uint16_t DCMP_CDECL dcmpSetVoiceEffects(DcmpParamBlock* record, uint32_t effect) {
    const platform::LibraryFpScope fp;
    Instance* instance = taggedInstance(record);
    if (instance != nullptr && instance->effects != nullptr && effect <= DCMP_EFFECT_MAX) {
        instance->effects->selected = effect;
    }
    return DCMP_OK;
}

// The instance's tag is checked before the flag is stored, so that a stale or
// foreign value in `instance` is refused rather than written through: 155
// with the tag found as detail, which is 0 when there is no instance.
extern "C" DCMP_EXPORT uint16_t DCMP_CDECL dcmpIndicateLostFrame(DcmpParamBlock* record, uint32_t lost) {
    const platform::LibraryFpScope fp;
    if (record == nullptr) return DCMP_E_NO_RECORD;
    if (!ZV_RECORD_HAS(record, instance)) return DCMP_E_INSTANCE_TAG;
    if (record->instance == 0) return fail(record, DCMP_E_INSTANCE_TAG, 0);
    Instance* instance = instanceOf(record);
    if (instance->streams.tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, instance->streams.tag);
    instance->core.lostFrame = lost != 0 ? 1 : 0;
    return DCMP_OK;
}
