/*
 * Turns a decode request into a list of planned outputs, checks the list for usage errors, then
 * lets worker threads run the conversions. runDecode settles an output path and a format for each
 * input before the first conversion starts. decodeOne then carries one plan from an opened output
 * target to a commit or an abandon. Without an echo effect it fills a job record and calls the
 * library's routine, which writes to a temporary file or through an open descriptor; with one,
 * decodeWithEcho does the conversion. A failing input is reported and turns the exit status to 1,
 * but the other inputs are still tried.
 */
#include "decode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <thread>

#include "echo_decode.h"
#include "file_names.h"
#include "job.h"
#include "interrupt.h"
#include "messages.h"
#include "output_plan.h"
#if defined(_WIN32)
#  include "system_win.h"
#endif

namespace zorvik::tool {
namespace {

// Plans are complete before any worker starts and are not changed afterwards, so the threads can
// read them without a lock.
struct PlannedOutput {
    std::string input;
    std::string output;
    OutputFormat format;
};

// Used when the library itself writes a named file. The return after the switch covers a value
// outside the enumeration.
std::uint32_t fileOutputType(OutputFormat format) {
    switch (format) {
    case OutputFormat::Wave: return DCMP_OUT_WAVE_FILE;
    case OutputFormat::Aiff: return DCMP_OUT_AIFF_FILE;
    case OutputFormat::Raw: return DCMP_OUT_RAW_FILE;
    }
    return 0;
}

// Reports what went wrong in a finished conversion; true when nothing did.
bool reportOutcome(const PlannedOutput& plan, const JobState& state, std::uint16_t status, std::uint32_t detail) {
    const std::string input = inputDisplayName(plan.input);
    bool ok = status == DCMP_OK;
    // Tested first and final: the errors that an interrupt causes on its way out are not reported
    // as well.
    if (state.interrupted || interruptRequested()) {
        reportError(input, "interrupted");
        return false;
    }
    if (state.inputErrno != 0) {
        reportError(input, std::string("read failed: ") + std::strerror(state.inputErrno));
        ok = false;
    }
    // Independent of the read check, so a job in which both directions failed gets two lines.
    // Either error number makes the result false even when the status is DCMP_OK.
    if (state.outputErrno != 0) {
        reportError(outputDisplayName(plan.output),
                    std::string("write failed: ") + std::strerror(state.outputErrno) + " (decoding " + input + ")");
        ok = false;
    }
    // A failed read or write makes the library's routine fail too: one line says it.
    if (status != DCMP_OK && state.inputErrno == 0 && state.outputErrno == 0) reportStatus(input, status, detail, state.started);
    return ok;
}

// Runs one plan and returns true only once its output is committed. After openOutputTarget
// succeeds, every path must reach commitOutputTarget or abandonOutputTarget, so a new failure case
// should leave `ok` false and fall through instead of returning early.
bool decodeOne(const PlannedOutput& plan, const DecodeRequest& request, bool showProgress) {
    const ConvertOptions& options = request.options;
    OutputTarget target;
    std::string error;
    if (!openOutputTarget(plan.output, plan.input, plan.format, request.force, target, error)) {
        reportError(outputDisplayName(plan.output), error);
        return false;
    }

    JobState state;
    state.options = &options;
    state.progress = std::make_unique<Progress>(inputDisplayName(plan.input), showProgress);
    // `state` is a local variable, so the registered pointer has to be cleared again before this
    // function returns.
    setCurrentJob(&state);
    bool ok = false;
    // decodeWithEcho prints its own messages, so a false result needs no report here.
    if (options.echo != 0) {
        ok = decodeWithEcho(plan.input, target, plan.format, state);
    } else {
        Job job;
        prepareJob(job, state, options);
        ContainerFacts facts;
        // The refusals leave `ok` false and still fall through to closeInput, which runs after a
        // failed setInput too.
        if (!setInput(job, plan.input, options.losesFrames(), facts, error)) {
            reportError(inputDisplayName(plan.input), error);
        } else if (const std::string refusal = inputRefusal(facts); !refusal.empty()) {
            reportError(inputDisplayName(plan.input), refusal);
        } else {
            // An empty tempPath marks a target that is written through its open descriptor;
            // otherwise the library gets the name of the temporary file.
            if (target.tempPath.empty()) {
                setRoutineOutput(job, target.fd, plan.format == OutputFormat::Wave);
            } else {
                job.record.outputType = fileOutputType(plan.format);
                // The record holds the bare address of the path's characters, so target.tempPath
                // must not change before the library call returns.
                job.record.outputTarget = reinterpret_cast<DcmpAddress>(target.tempPath.c_str());
            }
            const std::uint16_t status = dcmpZorvikDecompress(&job.record);
            state.progress->finish();
            // Comes before reportOutcome, which reads the error numbers in the same state, so a
            // write error recorded by then still fails the job.
            if (target.tempPath.empty() && status == DCMP_OK) finishRoutineOutput(state);
            ok = reportOutcome(plan, state, status, job.record.detail);
            if (ok) {
                // A short input is only noted: `ok` stays true, the output is kept and the exit
                // status is unaffected.
                if (const std::string note = shortInputNote(facts, state.framesAnnounced); !note.empty()) {
                    reportError(inputDisplayName(plan.input), note);
                }
            }
        }
        closeInput(job);
        // This check opens the result by name, so it applies to temporary files and not to
        // descriptors. It comes before the commit, so an incomplete file is abandoned and does not
        // take the final name.
        if (ok && !target.tempPath.empty() && !outputHeaderMatchesLength(target.tempPath, plan.format)) {
            reportError(outputDisplayName(plan.output), "the output was not completely written");
            ok = false;
        }
    }
    setCurrentJob(nullptr);
    if (!ok) {
        abandonOutputTarget(target);
        return false;
    }
    if (!commitOutputTarget(target, error)) {
        reportError(outputDisplayName(plan.output), error);
        return false;
    }
    return true;
}

// stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
// examined gives false.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An output that does not exist yet is no stream, so its name must carry a known extension or
// --format must be given.
bool isStream(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

}  // namespace

// Looks at the last extension only and ignores case: "talk.v2.WAV" gives ".wav" and so WAVE, while
// a name without an extension gives nullopt.
std::optional<OutputFormat> formatFromExtension(const std::string& path) {
    std::string ext = utf8FromPath(pathFromUtf8(path).extension());
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // the bytes of a UTF-8 name can have as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".wav") return OutputFormat::Wave;
    if (ext == ".aif" || ext == ".aiff" || ext == ".aifc") return OutputFormat::Aiff;
    if (ext == ".raw" || ext == ".pcm") return OutputFormat::Raw;
    return std::nullopt;
}

int runDecode(const DecodeRequest& request) {
    const auto& inputs = request.inputs;
    const bool several = inputs.size() > 1;
    const bool fromStdin = std::find(inputs.begin(), inputs.end(), "-") != inputs.end();
    if (fromStdin && several) {
        reportMessage("standard input (-) cannot be decoded together with other inputs");
        return 2;
    }
    // Standard input decodes to standard output unless told otherwise.
    const std::string output = request.output.empty() && fromStdin ? std::string(1, '-') : request.output;
    // Must precede the isDirectory test below, so that a directory made here from a name ending in
    // / is recognised as one.
    if (std::string error; !makeNamedDirectory(output, error)) {
        reportError(output, error);
        return 1;
    }
    const bool toDirectory = !output.empty() && output != "-" && isDirectory(output);
    if (several && !output.empty() && !toDirectory) {
        reportMessage("with several inputs, -o must name a directory; \"" + output +
                      "\" is none (make it, or end the name with / to have it made)");
        return 2;
    }
    if (output == "-" && isatty(STDOUT_FILENO) == 1) {
        reportMessage("refusing to write audio to a terminal (redirect standard output or use -o FILE)");
        return 2;
    }

    std::vector<PlannedOutput> plans;
    for (const std::string& input : inputs) {
        // Starts with the -o value and WAVE. For "-" without --format no branch below applies and
        // both stand; "-o x.aiff" keeps the path and changes the format to AIFF; a directory or an
        // empty -o gets a name made from the input.
        PlannedOutput plan{input, output, OutputFormat::Wave};
        if (output.empty() || toDirectory) {
            plan.format = request.format.value_or(OutputFormat::Wave);
            plan.output = outputBeside(input, toDirectory ? output : "", plan.format);
        } else if (request.format) {
            plan.format = *request.format;
        } else if (output != "-") {
            // Devices and pipes (/dev/null, a FIFO) get WAVE, as standard output does.
            const auto format = isStream(output) ? formatFromExtension(output).value_or(OutputFormat::Wave)
                                                 : formatFromExtension(output);
            if (!format) {
                reportMessage("cannot tell the output format from \"" + output +
                              "\" (use .wav, .aif, .aiff, .aifc, .raw, .pcm or --format)");
                return 2;
            }
            plan.format = *format;
        }
        if (plan.output == "-" && plan.format == OutputFormat::Aiff) {
            reportMessage("AIFF output needs a regular file; use --format wav or raw for standard output");
            return 2;
        }
        plans.push_back(plan);
    }

    std::vector<PlannedJob> jobs;
    for (const PlannedOutput& plan : plans) jobs.push_back({plan.input, plan.output});
    // Compares all plans before the first decode, so a clash ends the run before any audio has
    // been written.
    if (const std::string clash = outputClash(jobs, "decoded"); !clash.empty()) {
        reportMessage(clash);
        return 2;
    }

    // Limited to a single plan, so that parallel workers do not draw over each other's progress
    // lines.
    const bool showProgress = !request.options.quiet && plans.size() == 1 && standardErrorIsTerminal();
    installInterruptHandler();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> anyFailed{false};
    auto worker = [&] {
        // The atomic increment gives each index to exactly one worker. After an interrupt the
        // remaining indexes are still taken, but only to mark the run as failed.
        for (std::size_t i = next++; i < plans.size(); i = next++) {
            if (interruptRequested()) {
                anyFailed = true;
                continue;
            }
            if (!decodeOne(plans[i], request, showProgress)) anyFailed = true;
        }
    };
    // The calling thread is one of the workers: 4 jobs for 2 inputs give 2 threads, one in the
    // pool and this one. A job count of 0 or less is taken as 1.
    const std::size_t threads = std::min<std::size_t>(std::max(1, request.jobs), plans.size());
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    // The workers hold references to locals of this function, so all must be joined before the
    // result is read and the function returns.
    for (std::thread& thread : pool) thread.join();
    return anyFailed ? 1 : 0;
}

}  // namespace zorvik::tool
