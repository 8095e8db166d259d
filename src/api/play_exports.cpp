// Playback exports: start playing through the sound device, resume after a
// pause. Playback itself runs on the play window's messages.
#include "record/record.h"
#include "instance/instance.h"
#include "platform/fp_environment.h"
#include "playback/resume.h"
#include "zorvik/dcmp.h"

using namespace zorvik;

namespace {

std::uint16_t startPlay(DcmpParamBlock* record) {
    Instance* instance = instanceOf(record);
    if (instance->tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, instance->tag);
    if (DCMP_TYPE_MEDIUM(record->outputType) != DCMP_MEDIUM_DEVICE)
        return fail(record, DCMP_E_NOT_DEVICE_OUTPUT, record->outputType);
    if (outputTagOf(instance) != kOutputStreamTag) return fail(record, DCMP_E_OUTPUT_TAG, outputTagOf(instance));
    return instance->outputHandler(record, kCommandWrite);
}

}  // namespace

extern "C" {

DCMP_EXPORT std::uint16_t DCMP_STDCALL dcmpZorvikPlay(DcmpParamBlock* record) {
    const platform::LibraryFpScope fp;
    if (record == nullptr) return DCMP_E_NO_RECORD;
    const bool hadInstance = record->instance != 0;
    std::uint16_t status = hadInstance ? 0 : setUp(record, 0);
    if (status == 0) status = startPlay(record);
    if (status == 0) {
        record->detail = 0;
        return 0;
    }
    // A second play of a record that is playing is refused and changes
    // nothing: the playback under way goes on to its end.
    if (hadInstance && status == DCMP_E_HAS_INSTANCE) return status;
    // Only an instance is torn down, so that a set-up that failed before
    // creating one keeps its detail, as the whole-job call does.
    if (record->recordSize >= DCMP_RECORD_SIZE_V1 && record->instance != 0) tearDown(record);
    return status;
}

DCMP_EXPORT std::uint16_t DCMP_STDCALL dcmpPlayQelFile(DcmpParamBlock* record) { return dcmpZorvikPlay(record); }
DCMP_EXPORT std::uint16_t DCMP_STDCALL dcmpPlayQelBuffer(DcmpParamBlock* record) { return dcmpZorvikPlay(record); }

DCMP_EXPORT std::uint16_t DCMP_STDCALL dcmpZorvikResume(DcmpParamBlock* record) {
    const platform::LibraryFpScope fp;
    if (record == nullptr || record->instance == 0) return 0;
    return resumePlayback(record);
}

}  // extern "C"
