// One conversion: the parameter record with the tool's own state beside it,
// and the application routines the library calls back (notify, standard
// input, and a file descriptor as output).
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "messages.h"
#include "options.h"
#include "zorvik/dcmp.h"

namespace zorvik::tool {

struct JobState {
    const ConvertOptions* options = nullptr;

    // Frames announced so far (event 19); frame numbers count from 0.
    std::uint32_t framesAnnounced = 0;
    std::uint32_t totalFrames = 0;
    bool pitchEffectsSet = false;
    std::mt19937 lossDraws;
    std::unique_ptr<Progress> progress;
    bool interrupted = false;
    bool playing = false;  // playback stops on Ctrl-C by running out of frames

    // Input routine: standard input, with the bytes already read to tell the
    // container from a WAVE file delivered first.
    int inputFd = -1;
    std::vector<std::uint8_t> inputPrefix;
    std::size_t prefixDelivered = 0;
    int inputErrno = 0;

    // Output routine: a file descriptor (standard output, a device or a pipe).
    int outputFd = -1;
    int outputErrno = 0;
    std::vector<std::uint8_t> outputPending;  // bytes taken but not yet written (up to 64 KiB)

    // Playback events.
    std::uint32_t failureEvent = 0;  // 10 or 507 when playback failed
    std::uint32_t failureDetail = 0;
};

// The record comes first, so the notify and input routines, which receive
// the record, find the state beside it.
struct Job {
    DcmpParamBlock record;
    JobState* state;
};

// Fills the record for a conversion with the given options. The pitch
// effects are refused at set-up, so they are switched on from the notify
// routine at the first frame.
void prepareJob(Job& job, JobState& state, const ConvertOptions& options);

// Sets the input fields for a file path or "-" (standard input through the
// input routine). The compressed WAVE form is recognised by its first bytes.
// For a file, `path` must outlive the conversion.
void setInput(Job& job, const std::string& path);

// Routes the output through the output routine to `fd` (WAVE stream or
// headerless PCM).
void setRoutineOutput(Job& job, int fd, bool wave);

// The output routine finds its job through this, since the block handed to
// output routines carries no record. Set it on the thread that converts.
void setCurrentJob(JobState* state);

// Writes all bytes to fd, retrying short writes; returns 0 or the errno.
int writeAll(int fd, const std::uint8_t* data, std::size_t size);

// True once Ctrl-C was pressed; the notify routine then stops the conversion.
void installInterruptHandler();
bool interruptRequested();

}  // namespace zorvik::tool
