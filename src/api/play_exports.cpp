// Playback exports: start playing through the sound device, resume after a
// pause. Playback itself runs on the play window's messages.
#include "record/record.h"
#include "instance/instance.h"
#include "platform/fp_environment.h"
#include "playback/resume.h"
#include "zorvik/dcmp.h"

using namespace zorvik;

namespace {

// The instance must be one of ours that plays through the sound device.
std::uint16_t checkPlayable(DcmpParamBlock* record, const Instance& instance) {
    if (instance.streams.tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, instance.streams.tag);
    // The handler too: the record's type may have been changed since set-up.
    if (DCMP_TYPE_MEDIUM(record->outputType) != DCMP_MEDIUM_DEVICE || instance.streams.outputHandler != deviceOutputHandler)
        return fail(record, DCMP_E_NOT_DEVICE_OUTPUT, record->outputType);
    if (outputTagOf(&instance) != kOutputStreamTag) return fail(record, DCMP_E_OUTPUT_TAG, outputTagOf(&instance));
    return 0;
}

}  // namespace

extern "C" {

DCMP_EXPORT std::uint16_t DCMP_STDCALL dcmpZorvikPlay(DcmpParamBlock* record) {
    const platform::LibraryFpScope fp;
    if (record == nullptr) return DCMP_E_NO_RECORD;
    const bool hadInstance = holdsInstance(record);
    std::uint16_t status = hadInstance ? 0 : setUp(record, 0);
    if (status == 0) status = checkPlayable(record, *instanceOf(record));
    // An instance that this call did not make and that cannot be played (an
    // incremental conversion into a file, say) is refused and left as it is.
    if (hadInstance && status != 0) return status;
    if (status == 0) status = instanceOf(record)->streams.outputHandler(record, kCommandWrite);
    if (status == 0) {
        record->detail = 0;
        return 0;
    }
    // A second play of a record that is playing is refused and changes
    // nothing: the playback under way goes on to its end.
    if (hadInstance && status == DCMP_E_HAS_INSTANCE) return status;
    // Only an instance is torn down, so that a set-up that failed before
    // creating one keeps its detail, as the whole-job call does.
    if (holdsInstance(record)) tearDown(record);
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
