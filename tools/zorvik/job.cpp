#include "job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_names.h"
#include "input_file.h"
#if defined(_WIN32)
#  include "system_win.h"
#endif

namespace zorvik::tool {
namespace {

// What is read ahead of a routine input to learn its header.
constexpr std::size_t kHeadBytes = 8192;

thread_local JobState* tCurrentJob = nullptr;

// What sox writes and reads for a WAVE stream of unknown length.
constexpr std::uint32_t kStreamedDataSize = 0x7FFFF000u;
constexpr std::size_t kWaveHeaderSize = 44;

void putLe32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

JobState& stateOf(DcmpParamBlock* record) { return *reinterpret_cast<Job*>(record)->state; }

uint16_t DCMP_STDCALL notifyRoutine(uint32_t, uint32_t event, DcmpParamBlock* record) {
    JobState& state = stateOf(record);
    if (event == DCMP_EVENT_PLAY_FAILED || event == DCMP_EVENT_DEVICE_FAILED) {
        state.failureEvent = event;
        state.failureDetail = record->detail;
        return 0;
    }
    if (event == DCMP_EVENT_CONVERT_START || event == DCMP_EVENT_PLAY_START) state.started = true;
    if (event != DCMP_EVENT_FRAME) return 0;

    if (interruptRequested()) {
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
    if (size > state.inputBytesLeft) size = static_cast<std::size_t>(state.inputBytesLeft);
    std::size_t done = 0;
    while (done < size && state.prefixDelivered < state.inputPrefix.size()) {
        data[done++] = state.inputPrefix[state.prefixDelivered++];
    }
    while (done < size && state.inputErrno == 0 && !state.interrupted) {
        const long got = readSome(state.inputFd, data + done, size - done);
        if (got < 0) {
            if (errno == EINTR) {
                state.interrupted = true;  // the input ends here
            } else {
                state.inputErrno = errno;
            }
            break;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
        if (!fill) break;
    }
    state.inputBytesLeft -= done;
    return done;
}

uint16_t DCMP_STDCALL inputRoutine(uint32_t, uint32_t command, DcmpRoutineBlock* block) {
    JobState& state = stateOf(reinterpret_cast<DcmpParamBlock*>(block->record));
    auto* data = reinterpret_cast<std::uint8_t*>(block->data);
    switch (command) {
    case DCMP_ROUTINE_OPEN: {
        // The header must arrive whole in the first buffer: fill it.
        std::size_t wanted = block->count;
        if (state.pacedInput && state.headerBytes != 0 && state.headerBytes < wanted) wanted = state.headerBytes;
        block->count = static_cast<uint32_t>(readInput(state, data, wanted, true));
        state.openPending = state.pacedInput;
        return 0;
    }
    case DCMP_ROUTINE_READ: {
        std::size_t wanted = block->count;
        if (state.openPending) {
            // The open asks on until its buffer is full; a pause ends that
            // with the header alone.
            state.openPending = false;
            block->count = 0;
            return DCMP_S_ROUTINE_PAUSE;
        }
        if (state.pacedInput) {
            // The frame loop has run dry: a loss flag left set by the last
            // frame would otherwise add a block when it starts again.
            dcmpIndicateLostFrame(reinterpret_cast<DcmpParamBlock*>(block->record), 0);
            if (wanted > 1) wanted = 1;
            // One byte at a time for the library, but not one system call each.
            if (state.prefixDelivered == state.inputPrefix.size() && state.inputErrno == 0 && !state.interrupted) {
                state.inputPrefix.resize(65536);
                const long got = readSome(state.inputFd, state.inputPrefix.data(), state.inputPrefix.size());
                if (got < 0) {
                    if (errno == EINTR) state.interrupted = true;
                    else state.inputErrno = errno;
                }
                state.inputPrefix.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
                state.prefixDelivered = 0;
            }
        }
        const std::size_t got = readInput(state, data, wanted, false);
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
    auto* bytes = reinterpret_cast<std::uint8_t*>(block->data);
    if (command == DCMP_ROUTINE_OPEN && state->outputIsWave && block->count >= kWaveHeaderSize &&
        std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 36, "data", 4) == 0) {
        putLe32(bytes + 4, kStreamedDataSize + kWaveHeaderSize - 8);
        putLe32(bytes + 40, kStreamedDataSize);
        struct stat info {};
        if (fstat(state->outputFd, &info) == 0 && S_ISREG(info.st_mode)) {
            const bool appending = (fcntl(state->outputFd, F_GETFL) & O_APPEND) != 0;
            const off_t at = appending ? info.st_size : lseek(state->outputFd, 0, SEEK_CUR);
            state->waveHeaderOffset = at;
        }
    }
    if (command != DCMP_ROUTINE_CLOSE) {
        if (state->outputPending.capacity() < kOutputChunk) state->outputPending.reserve(kOutputChunk);
        state->outputPending.insert(state->outputPending.end(), bytes, bytes + block->count);
    }
    if (command == DCMP_ROUTINE_CLOSE || state->outputPending.size() >= kOutputChunk) {
        if (const int error = flushPending(*state); error != 0) {
            state->outputErrno = error;
            block->count = 0;
            return 1;
        }
    }
    state->outputBytes += block->count;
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

bool setInput(Job& job, const std::string& path, bool paced, ContainerFacts& facts, std::string& error) {
    DcmpParamBlock& record = job.record;
    JobState& state = *job.state;
    struct stat info {};
    const bool regular = path != "-" && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    // A name the library cannot take (on Windows: not ASCII) is read here.
    if (regular && !paced && libraryTakesName(path)) {
        // Read once here for the header's facts; the library opens it again.
        FilePrefix prefix;
        if (readFilePrefix(path, kHeadBytes, prefix, error)) facts = inspectContainer(prefix.bytes, prefix.size);
        const bool wave = prefix.bytes.size() >= 4 && std::memcmp(prefix.bytes.data(), "RIFF", 4) == 0;
        record.inputType = wave ? DCMP_IN_WAVE_FILE_COMPRESSED : DCMP_IN_CONTAINER_FILE;
        record.inputSource = reinterpret_cast<DcmpAddress>(path.c_str());
        error.clear();
        return true;
    }
    // A missing or unreadable file is left to the library, which reports why.
    if (path != "-" && stat(path.c_str(), &info) != 0) {
        record.inputType = DCMP_IN_CONTAINER_FILE;
        record.inputSource = reinterpret_cast<DcmpAddress>(path.c_str());
        return true;
    }
    const int fd = openInputFd(path, error);
    if (fd < 0) {
        if (interruptRequested()) state.interrupted = true;
        return false;
    }
    state.inputFd = fd;
    state.ownsInputFd = fd != STDIN_FILENO;
    // Read ahead until the header is whole (or a few kilobytes, or the end),
    // not further: a live stream starts decoding as soon as it can.
    state.inputPrefix.clear();
    std::uint8_t chunk[512];
    bool ended = false;
    while (state.inputPrefix.size() < kHeadBytes) {
        // No further than a file's header is read from, so that a stream
        // takes the headers a file takes.
        const long got = readSome(fd, chunk, std::min(sizeof chunk, kHeadBytes - state.inputPrefix.size()));
        if (got < 0) {
            if (errno == EINTR) state.interrupted = true;
            else state.inputErrno = errno;
        }
        ended = got == 0;
        if (got <= 0) break;
        state.inputPrefix.insert(state.inputPrefix.end(), chunk, chunk + got);
        facts = inspectContainer(state.inputPrefix, state.inputPrefix.size());
        if (facts.haveData && facts.dataOffset < state.inputPrefix.size()) break;
        // A header cut so far may be whole once more bytes arrive.
        if (!facts.error.empty() && facts.truncation.empty()) break;
    }
    facts = inspectContainer(state.inputPrefix, state.inputPrefix.size());
    // A stream that goes on is not cut: its header goes on beyond the bytes
    // a file's header is read from.
    if (!ended && !facts.truncation.empty()) {
        facts.truncation.clear();
        facts.headerBeyondBytes = true;
    }
    state.prefixDelivered = 0;
    if (state.interrupted) {
        error = "interrupted";
        return false;
    }
    if (state.inputErrno != 0) {
        error = std::string("read failed: ") + std::strerror(state.inputErrno);
        return false;
    }
    state.pacedInput = paced;
    state.headerBytes = facts.error.empty() && facts.haveData ? static_cast<std::size_t>(facts.dataOffset) : 0;
    // The library reads a routine's header from its first 512 bytes and
    // stops a file at the end of its WAVE data chunk: the header is handed
    // over written anew without the chunks it steps over, and the data end
    // where the chunk ends, so that a stream decodes as the file does.
    if (std::vector<std::uint8_t> header = compactHeader(state.inputPrefix, facts); !header.empty()) {
        const std::size_t compact = header.size();
        header.insert(header.end(), state.inputPrefix.begin() + static_cast<std::ptrdiff_t>(facts.dataOffset),
                      state.inputPrefix.end());
        state.inputPrefix = std::move(header);
        state.headerBytes = compact;
        const std::uint64_t frames = frameBytesInData(facts);
        state.inputBytesLeft = frames > UINT64_MAX - compact ? UINT64_MAX : compact + frames;
    }
    const bool wave = state.inputPrefix.size() >= 4 && std::memcmp(state.inputPrefix.data(), "RIFF", 4) == 0;
    record.inputType = wave ? DCMP_IN_WAVE_ROUTINE : DCMP_IN_CONTAINER_ROUTINE;
    const DcmpStreamRoutine routine = &inputRoutine;
    record.inputSource = reinterpret_cast<DcmpAddress>(routine);
    return true;
}

void closeInput(Job& job) {
    JobState& state = *job.state;
    if (state.ownsInputFd) close(state.inputFd);
    state.ownsInputFd = false;
    state.inputFd = -1;
}

void setRoutineOutput(Job& job, int fd, bool wave) {
    job.state->outputFd = fd;
    job.state->outputIsWave = wave;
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

void finishRoutineOutput(JobState& state) {
    if (state.waveHeaderOffset < 0 || state.outputErrno != 0) return;
    const std::uint64_t data = state.outputBytes - kWaveHeaderSize;
    if (state.outputBytes < kWaveHeaderSize || data > 0xFFFFFFFFu - kWaveHeaderSize) return;
    std::uint8_t riffSize[4], dataSize[4];
    putLe32(riffSize, static_cast<std::uint32_t>(data + kWaveHeaderSize - 8));
    putLe32(dataSize, static_cast<std::uint32_t>(data));
    // pwrite ignores its offset on a descriptor opened for appending.
    const int flags = fcntl(state.outputFd, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND)) fcntl(state.outputFd, F_SETFL, flags & ~O_APPEND);
    const off_t at = static_cast<off_t>(state.waveHeaderOffset);
    if (pwrite(state.outputFd, riffSize, 4, at + 4) != 4 || pwrite(state.outputFd, dataSize, 4, at + 40) != 4) {
        state.outputErrno = errno;
    }
    if (flags >= 0 && (flags & O_APPEND)) fcntl(state.outputFd, F_SETFL, flags);
}

}  // namespace zorvik::tool
