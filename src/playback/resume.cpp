/*
 * Lets a paused wave-out device play on, for instance after the play window paused it on
 * DCMP_S_ROUTINE_PAUSE; nothing is decoded or queued here, since the buffer completions that
 * follow drive the refills.
 */
#include "playback/resume.h"

#include "record/record.h"
#include "instance/instance.h"
#include "platform/fp_environment.h"
#include "platform/waveout.h"
#include "playback/soundout.h"

namespace zorvik {

std::uint16_t resumePlayback(DcmpParamBlock* record) {
    // The record must already hold an instance, as its tag is read at once.
    Instance* instance = instanceOf(record);
    if (instance->streams.tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, instance->streams.tag);
    if (outputTagOf(instance) != kOutputStreamTag) return fail(record, DCMP_E_OUTPUT_TAG, outputTagOf(instance));
    // A file or buffer output carries the same tag: it has no device to restart.
    DeviceStream* stream = deviceStreamOf(instance);
    if (stream == nullptr) return 0;
    if (platform::waveOutRestart(stream->device) != platform::MMSYSERR_NOERROR) {
        // Detail and event are stored before the notify call, so the routine can already read them
        // from a current-size record.
        setDetail(record, DCMP_E_DEVICE_REQUEST);
        storeLastEvent(record, DCMP_EVENT_DEVICE_FAILED);
        if (instance->notify != nullptr) platform::callApplication(instance->notify, 0, DCMP_EVENT_DEVICE_FAILED, record);
    }
    return 0;
}

}  // namespace zorvik
