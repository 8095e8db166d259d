#include "job.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace zorvik::tool {
namespace {

thread_local JobState* tCurrentJob = nullptr;

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) { gInterrupted.store(true); }

JobState& stateOf(DcmpParamBlock* record) { return *reinterpret_cast<Job*>(record)->state; }

uint16_t DCMP_STDCALL notifyRoutine(uint32_t, uint32_t event, DcmpParamBlock* record) {
    JobState& state = stateOf(record);
    if (event == DCMP_EVENT_PLAY_FAILED || event == DCMP_EVENT_DEVICE_FAILED) {
        state.failureEvent = event;
        state.failureDetail = record->detail;
        return 0;
    }
    if (event != DCMP_EVENT_FRAME) return 0;

    if (gInterrupted.load()) {
        state.interrupted = true;
        if (!state.playing) return 1;  // the conversion ends with 514
        // Playback keeps refilling after a failed frame; running out of
        // frames lets it wind up with the buffers already queued.
        record->framesRemaining = 0;
        return 0;
    }
    const ConvertOptions& options = *state.options;
    const std::uint32_t frame = state.framesAnnounced++;
    if (frame == 0 && state.totalFrames == 0) state.totalFrames = record->framesRemaining + 1;
    if (!state.pitchEffectsSet) {
        state.pitchEffectsSet = true;
        if (options.monotone) {
            record->monotoneSwitch = 1;
            record->monotonePitch = *options.monotone;
        } else if (options.pitchShift) {
            record->pitchShift = *options.pitchShift;
        }
    }
    if (options.losesFrames()) {
        // One draw per frame whatever the list says, so a seed gives the same
        // losses with or without --lose-frames.
        const double draw = std::uniform_real_distribution<double>(0.0, 100.0)(state.lossDraws);
        const bool lost = options.frameListed(frame) || draw < options.losePercent;
        dcmpIndicateLostFrame(record, lost ? 1u : 0u);
    }
    if (state.progress) state.progress->update(state.framesAnnounced, state.totalFrames);
    return 0;
}

// Reads up to size bytes; loops until full or end of input when `fill`.
std::size_t readInput(JobState& state, std::uint8_t* data, std::size_t size, bool fill) {
    std::size_t done = 0;
    while (done < size && state.prefixDelivered < state.inputPrefix.size()) {
        data[done++] = state.inputPrefix[state.prefixDelivered++];
    }
    while (done < size && state.inputErrno == 0) {
        const ssize_t got = read(state.inputFd, data + done, size - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            state.inputErrno = errno;
            break;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
        if (!fill) break;
    }
    return done;
}

uint16_t DCMP_STDCALL inputRoutine(uint32_t, uint32_t command, DcmpRoutineBlock* block) {
    JobState& state = stateOf(reinterpret_cast<DcmpParamBlock*>(block->record));
    auto* data = reinterpret_cast<std::uint8_t*>(block->data);
    switch (command) {
    case DCMP_ROUTINE_OPEN:
        // The header must arrive whole in the first buffer: fill it.
        block->count = static_cast<uint32_t>(readInput(state, data, block->count, true));
        return 0;
    case DCMP_ROUTINE_READ: {
        const std::size_t got = readInput(state, data, block->count, false);
        block->count = static_cast<uint32_t>(got);
        return got == 0 ? 1 : 0;  // non-zero: the input has ended
    }
    default:
        return 0;
    }
}

// The library hands over at most 512 bytes at a time; they are gathered to
// kOutputChunk bytes so that a long decode to a pipe or device costs one
// write system call per 64 KiB instead of one per 512 bytes.
constexpr std::size_t kOutputChunk = 65536;

int flushPending(JobState& state) {
    const int error = writeAll(state.outputFd, state.outputPending.data(), state.outputPending.size());
    state.outputPending.clear();
    return error;
}

uint16_t DCMP_STDCALL outputRoutine(uint32_t, uint32_t command, DcmpRoutineBlock* block) {
    JobState* state = tCurrentJob;
    if (state == nullptr) return 1;
    if (command != DCMP_ROUTINE_OPEN && command != DCMP_ROUTINE_WRITE && command != DCMP_ROUTINE_CLOSE) return 0;
    if (state->outputErrno != 0) return 1;
    if (command != DCMP_ROUTINE_CLOSE) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(block->data);
        if (state->outputPending.capacity() < kOutputChunk) state->outputPending.reserve(kOutputChunk);
        state->outputPending.insert(state->outputPending.end(), data, data + block->count);
    }
    if (command == DCMP_ROUTINE_CLOSE || state->outputPending.size() >= kOutputChunk) {
        if (const int error = flushPending(*state); error != 0) {
            state->outputErrno = error;
            block->count = 0;
            return 1;
        }
    }
    // Open: the header has been taken, keep nothing. Write: all bytes taken.
    if (command == DCMP_ROUTINE_OPEN) block->count = 0;
    return 0;
}

}  // namespace

void prepareJob(Job& job, JobState& state, const ConvertOptions& options) {
    job.record = DcmpParamBlock{};
    job.state = &state;
    state.options = &options;
    state.lossDraws.seed(options.seed);
    DcmpParamBlock& record = job.record;
    record.recordSize = DCMP_RECORD_SIZE;
    record.timeScale = options.timeScale;
    record.outputSampleBytes = static_cast<uint16_t>(options.bits / 8);
    record.synthesisMethod = static_cast<uint16_t>(options.method);
    const DcmpNotifyRoutine notify = &notifyRoutine;
    record.notifyRoutine = reinterpret_cast<DcmpAddress>(notify);
}

void setInput(Job& job, const std::string& path) {
    DcmpParamBlock& record = job.record;
    char first[4] = {};
    bool wave = false;
    if (path == "-") {
        JobState& state = *job.state;
        state.inputFd = STDIN_FILENO;
        std::uint8_t head[4];
        state.inputPrefix.clear();
        const std::size_t got = readInput(state, head, sizeof head, true);
        state.inputPrefix.assign(head, head + got);
        state.prefixDelivered = 0;
        wave = state.inputPrefix.size() == 4 && std::memcmp(state.inputPrefix.data(), "RIFF", 4) == 0;
        record.inputType = wave ? DCMP_IN_WAVE_ROUTINE : DCMP_IN_CONTAINER_ROUTINE;
        const DcmpStreamRoutine routine = &inputRoutine;
        record.inputSource = reinterpret_cast<DcmpAddress>(routine);
        return;
    }
    // A file that cannot be read is left to the library, which reports why.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        wave = read(fd, first, 4) == 4 && std::memcmp(first, "RIFF", 4) == 0;
        close(fd);
    }
    record.inputType = wave ? DCMP_IN_WAVE_FILE_COMPRESSED : DCMP_IN_CONTAINER_FILE;
    record.inputSource = reinterpret_cast<DcmpAddress>(path.c_str());
}

void setRoutineOutput(Job& job, int fd, bool wave) {
    job.state->outputFd = fd;
    job.record.outputType = wave ? DCMP_OUT_WAVE_ROUTINE : DCMP_OUT_RAW_ROUTINE;
    const DcmpStreamRoutine routine = &outputRoutine;
    job.record.outputTarget = reinterpret_cast<DcmpAddress>(routine);
}

void setCurrentJob(JobState* state) { tCurrentJob = state; }

int writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return 0;
}

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the process at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interruptRequested() { return gInterrupted.load(); }

}  // namespace zorvik::tool
