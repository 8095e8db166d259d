// One conversion: the parameter record with the tool's own state beside it,
// and the application routines the library calls back (notify, standard
// input, and a file descriptor as output).
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container_reader.h"
#include "interrupt.h"
#include "messages.h"
#include "options.h"
#include "zorvik/dcmp.h"

namespace zorvik::tool {

struct JobState {
    const ConvertOptions* options = nullptr;

    bool started = false;  // the conversion has started (event 13): the input is open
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
    bool ownsInputFd = false;
    std::vector<std::uint8_t> inputPrefix;
    std::size_t prefixDelivered = 0;
    std::uint64_t inputBytesLeft = UINT64_MAX;  // what may still be delivered (a WAVE data chunk ends)
    int inputErrno = 0;
    // Paced delivery (with declared losses): the open delivers the header
    // only and every read one byte, so that the frame loop always runs dry
    // before it unpacks a frame, and the loss flag is cleared at each read.
    bool pacedInput = false;
    std::size_t headerBytes = 0;
    bool openPending = false;

    // Output routine: a file descriptor (standard output, a device or a pipe).
    int outputFd = -1;
    int outputErrno = 0;
    std::vector<std::uint8_t> outputPending;  // bytes taken but not yet written (up to 64 KiB)
    // A WAVE stream: where its header went, so that a seekable output can
    // have its sizes rewritten at the end.
    bool outputIsWave = false;
    long long waveHeaderOffset = -1;
    std::uint64_t outputBytes = 0;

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

// Sets the input fields for a file path or "-". Every input is opened once:
// a regular file is left to the library (unless `paced`), anything else
// (standard input, a FIFO, a device) is read by the input routine. `facts`
// describes the head of the input. For a file, `path` must outlive the
// conversion. False with `error` when the input cannot be opened or read.
bool setInput(Job& job, const std::string& path, bool paced, ContainerFacts& facts, std::string& error);
void closeInput(Job& job);

// Routes the output through the output routine to `fd` (WAVE stream or
// headerless PCM). A WAVE stream's header states the sizes that readers
// take for "length unknown"; finishRoutineOutput rewrites them when the
// output can seek.
void setRoutineOutput(Job& job, int fd, bool wave);
void finishRoutineOutput(JobState& state);

// The output routine finds its job through this, since the block handed to
// output routines carries no record. Set it on the thread that converts.
void setCurrentJob(JobState* state);

// Writes all bytes to fd, retrying short writes; returns 0 or the errno.
int writeAll(int fd, const std::uint8_t* data, std::size_t size);

}  // namespace zorvik::tool
