/*
 * Passes instance events to the application; set-up turns a nonzero answer into DCMP_E_STOPPED.
 */
#include "record/record.h"
#include "instance/instance.h"
#include "platform/fp_environment.h"

namespace zorvik {

// Stores the event before the call, so the routine can already read it from a current-size record.
std::uint16_t reportEvent(Instance* instance, std::uint32_t event) {
    DcmpParamBlock* record = instance->streams.record;
    storeLastEvent(record, event);
    return instance->notify != nullptr ? platform::callApplication(instance->notify, 0, event, record) : 0;
}

}  // namespace zorvik
