#include "play.h"

#include <cstring>

#include "job.h"
#include "messages.h"
#include "zorvik/platform.h"

namespace zorvik::tool {

int runPlay(const PlayRequest& request) {
    const std::string name = inputDisplayName(request.input);
    if (!request.device.empty() && dcmpPlatformSelectDevice(request.device.c_str()) != 0) {
        reportError(request.device, "no such sound device here (try alsa, alsa:NAME, null or capture:FILE)");
        return 1;
    }
    installInterruptHandler();
    JobState state;
    state.progress = std::make_unique<Progress>(name, false);
    state.playing = true;
    Job job;
    prepareJob(job, state, request.options);
    setInput(job, request.input);
    job.record.outputType = DCMP_OUT_DEVICE;
    setCurrentJob(&state);

    const std::uint16_t status = dcmpZorvikPlay(&job.record);
    if (status != DCMP_OK) {
        setCurrentJob(nullptr);
        reportStatus(name, status, job.record.detail);
        return 1;
    }
    // Playback runs on this thread's messages until its window is gone; the
    // notify routine stops it at the next frame after Ctrl-C.
    dcmpPlatformRunMessageLoop();
    setCurrentJob(nullptr);
    if (state.interrupted) {
        reportError(name, "interrupted");
        return 1;
    }
    if (state.inputErrno != 0) {
        reportError(name, std::string("read failed: ") + std::strerror(state.inputErrno));
        return 1;
    }
    if (state.failureEvent != 0) {
        // Event 10 carries the failed step's status (506 or 507) as detail.
        const std::uint16_t status = state.failureEvent == DCMP_EVENT_PLAY_FAILED
                                         ? static_cast<std::uint16_t>(state.failureDetail)
                                         : static_cast<std::uint16_t>(DCMP_E_DEVICE_REQUEST);
        reportStatus(name, status, state.failureDetail);
        return 1;
    }
    return 0;
}

}  // namespace zorvik::tool
