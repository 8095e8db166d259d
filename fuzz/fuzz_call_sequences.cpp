// Sequences of calls on two records. The input chooses, three bytes a step,
// what each record is set up for (memory or routine input; memory, file,
// routine or device output; record size; time scale), and the calls made on
// it: Init, Convert, Free, whole job, Play, Resume, IndicateLostFrame,
// SetVoiceEffects, dispatching what is pending, running the message loop,
// more input for a buffer that ran dry, a fresh output buffer. The routines
// hand out pieces of chosen sizes, pause and fail when told to. Playback goes
// to the capture device.
//
// Checked after every step: a refused call (162, 163, 164, 130, 106) changes
// nothing of either record but `detail`, and no event is reported; no play
// window outlives the instances that may own one; a playback that nothing
// stopped (no Free, lost frame, failing routine or second device) plays the
// whole job's samples of its input. At the end every job is wound up and
// nothing stays allocated; playback that does not end is a hang.
#include <algorithm>
#include <cstddef>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_support.h"
#include "zorvik/dcmp.h"
#include "zorvik/platform.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Says which invariant broke (a trap alone says little under Wine), then traps.
[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "fuzz_call_sequences: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

enum Input : std::uint8_t { kMemoryInput, kRoutineInput, kInputKinds };
enum Output : std::uint8_t { kRawBuffer, kWaveBuffer, kRawFile, kRawRoutine, kDevice, kOutputKinds };

struct Job {
    DcmpParamBlock record{};
    Bytes speech;                      // the container this record decodes
    Bytes out = Bytes(1u << 16);       // its memory output
    Input input = kMemoryInput;
    Output output = kRawBuffer;
    // The input routine's script.
    std::size_t offset = 0;
    std::uint8_t piece = 100;          // bytes per read
    int pauseAt = -1, failAt = -1;     // answer 94 / a failure to these reads
    int reads = 0;
    bool paused = false;               // answered 94, not resumed since
    int outputFailAt = -1, writes = 0; // the output routine's script
    std::string file;                  // its file output
    std::vector<std::uint32_t> events; // without the frame events
    // The playback under way, if any.
    bool playing = false, clean = false;
    std::size_t endEvents = 0;
    DcmpAddress lostOn = 0;            // the instance frames were declared lost on
    std::uint32_t lengthAtSetUp = 0;   // inputLength when the instance was made: its memory input
    std::uint32_t inputType = 0, outputType = 0;  // the codes configured, given back between jobs
};

std::array<Job, 2> g_jobs;
std::string g_capture;
bool g_windingUp = false;  // routines stop pausing and failing

Job& jobOf(const DcmpParamBlock* record) { return record == &g_jobs[1].record ? g_jobs[1] : g_jobs[0]; }

std::uint16_t DCMP_STDCALL notify(std::uint32_t, std::uint32_t event, DcmpParamBlock* record) {
    if (event != DCMP_EVENT_FRAME) jobOf(record).events.push_back(event);
    return 0;
}

std::uint16_t DCMP_STDCALL inputRoutine(std::uint32_t, std::uint32_t command, DcmpRoutineBlock* block) {
    Job& job = jobOf(reinterpret_cast<DcmpParamBlock*>(block->record));
    if (command == DCMP_ROUTINE_CLOSE) return 0;
    if (command == DCMP_ROUTINE_OPEN) job.offset = 0;
    const int read = job.reads++;
    if (!g_windingUp && read == job.pauseAt) {
        job.paused = true;
        block->count = 0;
        return DCMP_S_ROUTINE_PAUSE;
    }
    const std::size_t n = std::min<std::size_t>({job.piece, block->count, job.speech.size() - job.offset});
    std::memcpy(reinterpret_cast<void*>(block->data), job.speech.data() + job.offset, n);
    job.offset += n;
    block->count = static_cast<std::uint32_t>(n);
    if (!g_windingUp && read == job.failAt) return 7;
    return job.offset == job.speech.size() ? 1 : 0;
}

std::uint16_t DCMP_STDCALL outputRoutine(std::uint32_t, std::uint32_t command, DcmpRoutineBlock* block) {
    if (command != DCMP_ROUTINE_WRITE) return 0;
    Job& job = jobOf(reinterpret_cast<DcmpParamBlock*>(block->record));
    return !g_windingUp && job.writes++ == job.outputFailAt ? 5 : 0;
}

// A container of `frames` frames of pseudo-random fields.
Bytes container(unsigned frames, std::uint8_t seed) {
    Bytes bits((frames * 54 + 7) / 8);
    std::uint32_t x = 0x9E3779B9u ^ seed;
    for (auto& b : bits) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    // "QEL!" with its 40-byte body, then the "QELd" chunk of the frames.
    Bytes out(56 + bits.size());
    std::size_t at = 0;
    const auto u16 = [&](std::uint32_t v) {
        out[at++] = static_cast<std::uint8_t>(v);
        out[at++] = static_cast<std::uint8_t>(v >> 8);
    };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const auto f32 = [&](float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(u);
    };
    const auto tag = [&](const char* t) {
        std::memcpy(&out[at], t, 4);
        at += 4;
    };
    tag("QEL!");
    u32(40);
    u16(1284), u16(180), u16(2), u16(0), u32(0), u32(frames), u32(0), u32(8000);
    f32(80.0f), f32(120.0f), f32(200.0f), f32(1.0f);
    tag("QELd");
    u32(static_cast<std::uint32_t>(bits.size()));
    std::copy(bits.begin(), bits.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

// The whole job's samples of the record's input, as played.
Bytes reference(const Job& job) {
    Bytes out(1u << 20);
    DcmpParamBlock r{};
    r.recordSize = DCMP_RECORD_SIZE;
    r.inputType = DCMP_IN_CONTAINER_BUFFER;
    r.inputSource = reinterpret_cast<DcmpAddress>(job.speech.data());
    r.inputLength = static_cast<std::uint32_t>(job.speech.size());
    r.outputType = DCMP_OUT_RAW_BUFFER;
    r.outputTarget = reinterpret_cast<DcmpAddress>(out.data());
    r.outputCapacity = static_cast<std::uint32_t>(out.size());
    r.timeScale = job.record.timeScale;
    // A short record has no method field: set-up chose one, as it does for 0.
    const bool hasMethod = job.record.recordSize >= offsetof(DcmpParamBlock, synthesisMethod) + 2;
    r.synthesisMethod = hasMethod ? job.record.synthesisMethod : 0;
    if (dcmpZorvikDecompress(&r) != 0) return {};
    out.resize(r.outputCount);
    return out;
}

// What the capture device holds: the samples behind its 44-byte header.
Bytes played() {
    Bytes file;
    if (FILE* f = std::fopen(g_capture.c_str(), "rb")) {
        std::uint8_t buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            file.insert(file.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return file.size() < 44 ? Bytes{} : Bytes(file.begin() + 44, file.end());
}

// A playback that ended by itself: its speech, then at most the three 2-byte
// silent buffers of a start with nothing to decode.
void checkPlayed(const Job& job) {
    const Bytes expected = reference(job), got = played();
    if (got.size() < expected.size() || got.size() > expected.size() + 6) violated("played length");
    if (!std::equal(expected.begin(), expected.end(), got.begin())) violated("played samples");
    const auto tail = got.begin() + static_cast<std::ptrdiff_t>(expected.size());
    if (std::any_of(tail, got.end(), [](std::uint8_t b) { return b != 0; })) violated("played tail");
}

void configure(Job& job, std::uint8_t a, std::uint8_t b) {
    if (job.record.instance != 0) return;  // set-up fields only change between jobs
    job.input = static_cast<Input>(a % kInputKinds);
    job.output = static_cast<Output>((a >> 1) % kOutputKinds);
    DcmpParamBlock& r = job.record;
    r = DcmpParamBlock{};
    // Every accepted form, and now and then one that is refused.
    const std::uint16_t sizes[] = {DCMP_RECORD_SIZE, DCMP_RECORD_SIZE, DCMP_RECORD_SIZE_V1, DCMP_RECORD_SIZE + 1};
    r.recordSize = sizes[(a >> 4) % 4];
    r.timeScale = (a & 0x40) ? 2.0f : 1.0f;
    r.synthesisMethod = static_cast<std::uint16_t>(1 + b % 3);
    r.notifyRoutine = reinterpret_cast<DcmpAddress>(&notify);
    if (job.input == kMemoryInput) {
        r.inputType = DCMP_IN_CONTAINER_BUFFER;
        r.inputSource = reinterpret_cast<DcmpAddress>(job.speech.data());
        // Now and then a buffer that runs dry: the rest comes with "more input".
        r.inputLength = static_cast<std::uint32_t>((b & 0x80) ? job.speech.size() / 2 : job.speech.size());
    } else {
        r.inputType = DCMP_IN_CONTAINER_ROUTINE;
        r.inputSource = reinterpret_cast<DcmpAddress>(&inputRoutine);
    }
    job.piece = static_cast<std::uint8_t>(1 + (b >> 3) * 13);
    job.pauseAt = (b & 0x04) ? 1 + (b >> 4) % 6 : -1;
    job.failAt = (b & 0x02) ? 2 + (b >> 5) : -1;
    job.outputFailAt = (a & 0x80) ? (b >> 2) % 8 : -1;
    job.reads = job.writes = 0;
    job.paused = false;
    job.inputType = r.inputType;
    switch (job.output) {
        case kRawBuffer:
        case kWaveBuffer:
            r.outputType = job.output == kRawBuffer ? DCMP_OUT_RAW_BUFFER : DCMP_OUT_WAVE_BUFFER;
            r.outputTarget = reinterpret_cast<DcmpAddress>(job.out.data());
            r.outputCapacity = static_cast<std::uint32_t>(job.out.size());
            break;
        case kRawFile:
            r.outputType = DCMP_OUT_RAW_FILE;
            r.outputTarget = reinterpret_cast<DcmpAddress>(job.file.c_str());
            break;
        case kRawRoutine:
            r.outputType = DCMP_OUT_RAW_ROUTINE;
            r.outputTarget = reinterpret_cast<DcmpAddress>(&outputRoutine);
            break;
        case kDevice:
        case kOutputKinds:
            r.outputType = DCMP_OUT_DEVICE;
            break;
    }
    job.outputType = r.outputType;
}

// Instances that may own a play window: those set up for the device.
int deviceInstances() {
    int n = 0;
    for (const Job& job : g_jobs) n += job.record.instance != 0 && job.output == kDevice;
    return n;
}

// The message loop returns once every play window is gone: only when each
// belongs to a playback that will end by itself.
bool loopWouldEnd() {
    int playing = 0;
    for (const Job& job : g_jobs) {
        // A routine still to answer its pause would pause the device in the loop.
        const bool pauseAhead = job.input == kRoutineInput && job.pauseAt >= job.reads;
        if (job.paused || (job.record.instance != 0 && pauseAhead)) return false;
        playing += job.playing;
    }
    return playing == deviceInstances();
}

struct Snapshot {
    std::array<DcmpParamBlock, 2> records;
    std::array<std::size_t, 2> events;
    int windows;
};

Snapshot snapshot() {
    Snapshot s{};
    for (int i = 0; i < 2; ++i) {
        s.records[i] = g_jobs[i].record;
        s.events[i] = g_jobs[i].events.size();
    }
    s.windows = dcmpPlatformPlayWindowCount();
    return s;
}

// Nothing but `detail` of either record changed, and no event came.
void checkUnchanged(const Snapshot& before) {
    for (int i = 0; i < 2; ++i) {
        DcmpParamBlock now = g_jobs[i].record, then = before.records[i];
        now.detail = then.detail = 0;
        if (std::memcmp(&now, &then, sizeof now) != 0) violated("a refused call changed a record");
        if (g_jobs[i].events.size() != before.events[i]) violated("a refused call reported an event");
    }
    if (dcmpPlatformPlayWindowCount() != before.windows) violated("a refused call changed the play windows");
}

bool isRefusal(std::uint16_t status) {
    return status == DCMP_E_HAS_INSTANCE || status == DCMP_E_NOT_DEVICE_OUTPUT || status == DCMP_E_DEVICE_OUTPUT ||
           status == DCMP_E_NO_INSTANCE || status == DCMP_E_RECORD_SIZE;
}

// After messages were dispatched: a playback that has ended is checked.
void settlePlaybacks() {
    for (Job& job : g_jobs) {
        const auto ends =
            static_cast<std::size_t>(std::count(job.events.begin(), job.events.end(), DCMP_EVENT_PLAY_END));
        if (ends == job.endEvents) continue;
        if (ends != job.endEvents + 1 || job.record.instance != 0) violated("end event without its instance gone");
        job.endEvents = ends;
        if (job.playing && job.clean) checkPlayed(job);
        job.playing = false;
    }
}

void dispatch() {
    dcmpPlatformDispatchPending();
    settlePlaybacks();
}

// Dispatches until no play window is left; a playback that never ends traps.
void pumpToEnd() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (dcmpPlatformPlayWindowCount() > 0) {
        if (dcmpPlatformDispatchPending() == 0) {
            if (std::chrono::steady_clock::now() > giveUp) violated("playback does not end");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        settlePlaybacks();
    }
}

void step(Job& job, Job& other, std::uint8_t op, std::uint8_t a, std::uint8_t b) {
    DcmpParamBlock* r = &job.record;
    // Type codes changed under a job name none of the sources between jobs.
    if (r->instance == 0) r->inputType = job.inputType, r->outputType = job.outputType;
    const Snapshot before = snapshot();
    const bool busy = r->instance != 0;
    const std::uint32_t length = r->inputLength;
    std::uint16_t status = 0;
    bool refusable = true;
    switch (op % 12) {
        case 0: status = dcmpQelInit(r); break;
        case 1: status = dcmpQelConvert(r); break;
        case 2:
            refusable = false;
            if (job.playing) job.clean = false;  // a Free stops a playback
            status = dcmpQelFree(r);
            break;
        case 3: status = dcmpZorvikDecompress(r); break;
        case 4: {
            const bool wasPlaying = job.playing;
            status = dcmpZorvikPlay(r);
            if (status == 0 && !wasPlaying) {
                // All of the input, from a routine that does not fail; a
                // second device would write the same capture file.
                const std::uint32_t given = busy ? job.lengthAtSetUp : length;
                const bool whole = job.input == kRoutineInput ? job.failAt < 0 : given == job.speech.size();
                job.clean = whole && !other.playing && job.lostOn != r->instance;
                other.clean = false;
                job.playing = true;
            }
            break;
        }
        case 5:
            refusable = false;
            job.paused = false;
            status = dcmpZorvikResume(r);
            break;
        case 6:
            refusable = false;
            status = dcmpIndicateLostFrame(r, a & 1);
            if ((a & 1) != 0 && status == 0) {
                job.clean = false;
                job.lostOn = r->instance;
            }
            break;
        case 7: refusable = false, status = dcmpSetVoiceEffects(r, a % 7); break;
        case 8: refusable = false, dispatch(); break;
        case 9:
            refusable = false;
            // A paused device would hold the loop for ever, as it would any program's.
            if (loopWouldEnd()) {
                dcmpPlatformRunMessageLoop();
                settlePlaybacks();
            }
            break;
        case 10:
            refusable = false;
            r->inputLength = static_cast<std::uint32_t>(job.speech.size());  // more input
            r->outputCount = 0;                                               // a fresh output buffer
            // Now and then type codes that are not those of the job: it
            // keeps the media it was set up with.
            if ((a & 3) == 3 && r->instance != 0) {
                static constexpr std::uint32_t kInputs[] = {DCMP_IN_CONTAINER_BUFFER, DCMP_IN_CONTAINER_FILE,
                                                            DCMP_IN_CONTAINER_ROUTINE, DCMP_IN_STREAM_BUFFERS};
                static constexpr std::uint32_t kOutputs[] = {DCMP_OUT_RAW_BUFFER, DCMP_OUT_AIFF_BUFFER,
                                                             DCMP_OUT_RAW_FILE, DCMP_OUT_RAW_ROUTINE, DCMP_OUT_DEVICE};
                r->inputType = kInputs[(b >> 1) % 4];
                r->outputType = kOutputs[(b >> 3) % 5];
                job.clean = false;
            }
            break;
        default: refusable = false, configure(job, a, b); break;
    }
    if (!busy && r->instance != 0) job.lengthAtSetUp = length;
    // A call that set an instance up first (a whole job into the device,
    // say) has run that job; only a call on a busy record, or one refused
    // before any set-up, is a refusal.
    if (refusable && isRefusal(status) && (busy || status == DCMP_E_NO_INSTANCE || status == DCMP_E_RECORD_SIZE))
        checkUnchanged(before);
    settlePlaybacks();  // a Free, say, ends a playback too
    if (dcmpPlatformPlayWindowCount() > deviceInstances()) violated("a play window outlives its instance");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The files of this process (the capture, the file outputs), removed at exit.
    struct ScratchDir {
        std::filesystem::path path;
        ScratchDir() {
            const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
            path = std::filesystem::temp_directory_path() / ("zorvik-fuzz-calls-" + std::to_string(stamp));
            std::filesystem::create_directories(path);
        }
        ~ScratchDir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const ScratchDir scratch;
    const std::filesystem::path& dir = scratch.path;
    g_capture = (dir / "played.wav").string();
    if (dcmpPlatformSelectDevice(("capture:" + g_capture).c_str()) != 0) violated("no capture device");
    {
        zorvik::fuzz::LeakCheck leaks;
        g_windingUp = false;
        for (int i = 0; i < 2; ++i) {
            g_jobs[i] = Job{};
            g_jobs[i].speech = container(data[i] % 90, static_cast<std::uint8_t>(i));
            g_jobs[i].file = (dir / (i == 0 ? "a.raw" : "b.raw")).string();
            configure(g_jobs[i], 0, 0);
        }
        for (std::size_t at = 2; at + 3 <= size && at < 2 + 3 * 64; at += 3) {
            Job& job = g_jobs[data[at] >> 7];
            Job& other = g_jobs[1 - (data[at] >> 7)];
            step(job, other, data[at] & 0x7F, data[at + 1], data[at + 2]);
        }
        // Wind everything up: routines stop pausing and failing, paused
        // devices resume, incremental jobs are freed, playback runs out.
        g_windingUp = true;
        for (Job& job : g_jobs) {
            if (job.record.instance == 0) continue;
            dcmpZorvikResume(&job.record);
            if (!job.playing) dcmpQelFree(&job.record);
        }
        pumpToEnd();
        for (Job& job : g_jobs) {
            if (job.record.instance != 0) dcmpQelFree(&job.record);
            if (job.record.instance != 0) violated("an instance stays");
        }
    }
    return 0;
}
