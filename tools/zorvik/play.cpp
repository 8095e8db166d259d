/*
 * Plays compressed speech on a sound device, or records the playback to a file when the device is
 * named with the capture prefix. The device and any capture target are settled first, then the job
 * is prepared, given its input and started, and the message loop runs until playback is over.
 * Starting well does not mean ending well: what goes wrong during playback is left in the shared
 * JobState and examined after the loop. A capture stays in a temporary file, converted if need be,
 * and is committed only when all of that has passed.
 */
#include "play.h"

#include <cstring>
#include <optional>

#include "decode.h"
#include "job.h"
#include "messages.h"
#include "output_target.h"
#include "pcm_writer.h"
#include "zorvik/platform.h"

namespace zorvik::tool {
namespace {

constexpr const char* kCapturePrefix = "capture:";

// The capture device writes WAVE; another format asked for by the file's
// extension is made from it once playback has ended.
bool convertCapture(const std::string& path, OutputFormat format, int bits, std::string& error) {
    if (format == OutputFormat::Wave) return true;
    FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<std::uint8_t> wave;
    if (file != nullptr) {
        std::uint8_t chunk[65536];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) wave.insert(wave.end(), chunk, chunk + got);
        std::fclose(file);
    }
    // The "data" tag fills bytes 36 to 39 and its size 40 to 43, so samples begin at 44. A file
    // that could not be opened leaves the vector empty and is refused here too.
    if (wave.size() < 44 || std::memcmp(wave.data() + 36, "data", 4) != 0) {
        error = "the captured file is not the WAVE file expected";
        return false;
    }
    // The writer takes 16-bit samples; 8-bit ones (unsigned) are widened.
    std::vector<std::uint8_t> samples;
    if (bits == 8) {
        for (std::size_t i = 44; i < wave.size(); ++i) {
            samples.push_back(0);
            // The low byte 0 goes first, then the sample with its bias of 128 removed: 128 becomes
            // 0, 255 becomes 0x7F00 (32512) and 0 becomes 0x8000 (-32768).
            samples.push_back(static_cast<std::uint8_t>(wave[i] - 128));
        }
    } else {
        samples.assign(wave.begin() + 44, wave.end());
    }
    const std::vector<std::uint8_t> out = encodePcmFile(samples, bits, format);
    file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // Closing flushes what is still buffered, so a full disk may show only here.
    if (file != nullptr && std::fclose(file) != 0) ok = false;
    if (!ok) error = std::string("write failed: ") + std::strerror(errno);
    return ok;
}

}  // namespace

int runPlay(const PlayRequest& request) {
    const std::string name = inputDisplayName(request.input);
    // capture:FILE follows the rules of decode -o: no clobbering without
    // --force, the format from the extension, nothing left on failure.
    std::optional<OutputTarget> capture;
    std::optional<OutputFormat> captureFormat;
    std::string device = request.device;
    if (device.rfind(kCapturePrefix, 0) == 0) {
        const std::string path = device.substr(std::strlen(kCapturePrefix));
        captureFormat = formatFromExtension(path);
        // Refused before any target is opened, so there is nothing to abandon; a request that
        // cannot be understood returns 2, failures return 1.
        if (path.empty() || path == "-" || !captureFormat) {
            reportMessage("cannot tell the capture format from \"" + path +
                          "\" (use .wav, .aif, .aiff, .aifc, .raw or .pcm)");
            return 2;
        }
        capture.emplace();
        std::string error;
        if (!openOutputTarget(path, request.input, *captureFormat, request.force, *capture, error)) {
            reportError(path, error);
            return 1;
        }
        // With no temporary path, the device string keeps the path as given, and the empty capture
        // skips conversion and commit at the end.
        if (!capture->tempPath.empty()) {
            device = kCapturePrefix + capture->tempPath;
        } else {
            // A device or a pipe is written in place, as WAVE.
            abandonOutputTarget(*capture);
            capture.reset();
        }
    }
    if (!device.empty() && dcmpPlatformSelectDevice(device.c_str()) != 0) {
        if (capture) abandonOutputTarget(*capture);
        reportError(request.device,
                    std::string("no such sound device here (try ") + kDeviceChoices + ")");
        return 1;
    }
    // Every failure from here on returns through this, so that an open capture target is dropped.
    auto fail = [&](int code) {
        if (capture) abandonOutputTarget(*capture);
        return code;
    };
    installInterruptHandler();
    JobState state;
    state.progress = std::make_unique<Progress>(name, false);
    state.playing = true;
    Job job;
    prepareJob(job, state, request.options);
    ContainerFacts facts;
    std::string error;
    if (!setInput(job, request.input, request.options.losesFrames(), facts, error)) {
        reportError(name, error);
        return fail(1);
    }
    if (const std::string refusal = inputRefusal(facts); !refusal.empty()) {
        reportError(name, refusal);
        closeInput(job);
        return fail(1);
    }
    job.record.outputType = DCMP_OUT_DEVICE;
    // The pointer is to a local, so both ways out of playback clear it before the state goes away.
    setCurrentJob(&state);

    const std::uint16_t status = dcmpZorvikPlay(&job.record);
    if (status != DCMP_OK) {
        setCurrentJob(nullptr);
        closeInput(job);
        // Tested before the status, so that Ctrl-C is reported as an interruption and not as a
        // library failure.
        if (state.interrupted || interruptRequested()) {
            reportError(name, "interrupted");
        } else {
            reportStatus(name, status, job.record.detail, state.started);
        }
        return fail(1);
    }
    // Playback runs on this thread's messages until its window is gone; the
    // notify routine stops it at the next frame after Ctrl-C.
    dcmpPlatformRunMessageLoop();
    setCurrentJob(nullptr);
    closeInput(job);
    if (state.interrupted || interruptRequested()) {
        reportError(name, "interrupted");
        return fail(1);
    }
    if (state.inputErrno != 0) {
        reportError(name, std::string("read failed: ") + std::strerror(state.inputErrno));
        return fail(1);
    }
    if (state.failureEvent != 0) {
        // Event 10 carries the failed step's status (506 or 507) as detail.
        const std::uint16_t failed = state.failureEvent == DCMP_EVENT_PLAY_FAILED
                                         ? static_cast<std::uint16_t>(state.failureDetail)
                                         : static_cast<std::uint16_t>(DCMP_E_DEVICE_REQUEST);
        reportStatus(name, failed, state.failureDetail);
        return fail(1);
    }
    if (capture) {
        // The temporary file is converted in place before the commit, so a failed conversion never
        // reaches the requested path.
        if (!convertCapture(capture->tempPath, *captureFormat, request.options.bits, error) ||
            !commitOutputTarget(*capture, error)) {
            reportError(capture->path, error);
            return fail(1);
        }
    }
    return 0;
}

}  // namespace zorvik::tool
