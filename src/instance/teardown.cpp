#include "record/record.h"
#include "instance/instance.h"
#include "platform/fp_environment.h"
#include "platform/memory.h"

namespace zorvik {
namespace {

// Parts of a core whose construction failed half-way.
bool holdsCoreParts(const DecoderCore& core) {
    return core.scratch8 != nullptr || core.params != nullptr || core.synth != nullptr ||
           core.fieldWidths != nullptr;
}

}  // namespace

// Never stops half-way: both handlers are closed and everything is released,
// whatever each step answers.
std::uint16_t tearDown(DcmpParamBlock* record) {
    // A record too short to hold an instance gets no detail either.
    if (record == nullptr || !ZV_RECORD_HAS(record, instance)) return DCMP_E_NO_INSTANCE;
    Instance* instance = instanceOf(record);
    if (instance == nullptr) {
        return fail(record, DCMP_E_NO_INSTANCE, static_cast<std::uint32_t>(reinterpret_cast<DcmpAddress>(record)));
    }
    if (instance->streams.tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, instance->streams.tag);
    return tearDownInstance(*instance);
}

std::uint16_t tearDownInstance(Instance& instance) {
    DcmpParamBlock* record = instance.streams.record;
    std::uint16_t status = DCMP_OK;
    std::uint16_t outputStatus = DCMP_OK;
    const DcmpNotifyRoutine notify = instance.notify;
    const std::uint32_t startEvent = instance.startEvent;
    {
        const RecordNamesInstance named(instance);

        // A failed close of the output loses the last bytes of a finished
        // output: it is reported (after a successful core release) rather
        // than dropped. A failed input close loses nothing and is not reported.
        if (instance.streams.outputHandler != nullptr) outputStatus = instance.streams.outputHandler(record, kCommandClose);
        if (instance.streams.inputHandler != nullptr) instance.streams.inputHandler(record, kCommandClose);

        releaseEffectState(instance.effects);
        instance.effects = nullptr;
        if (instance.core.coreBuilt != 0) {
            status = releaseCore(instance.core);
        } else if (holdsCoreParts(instance.core)) {
            releaseCore(instance.core);
        }
        instance.streams.tag = 0;
        ZV_FREE(&instance);
        record->instance = 0;
    }

    if (startEvent != 0) {
        // The end matches the start, whatever the record's output type says by now.
        const bool device = startEvent == DCMP_EVENT_PLAY_START;
        const std::uint32_t endEvent = device ? DCMP_EVENT_PLAY_END : DCMP_EVENT_CONVERT_END;
        storeLastEvent(record, endEvent);
        if (notify != nullptr) platform::callApplication(notify, 0, endEvent, record);
    }
    return status != DCMP_OK ? status : outputStatus;
}

}  // namespace zorvik
