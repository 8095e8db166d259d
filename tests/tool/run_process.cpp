/*
 * Runs programs for the tests and measures the sound they produce. The tool and shell helpers, and
 * those that call sox and soxi, go through one function that forks, feeds standard input, collects
 * both outputs and waits for the end. That function works in a fixed order: the parent closes the
 * child's pipe ends, serves the pipes until both outputs are at their end, and only then collects
 * the exit status. The remaining helpers read files, compare bytes, find the data in a WAVE image
 * and compute loudness and pitch from samples.
 */
#include "run_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zorvik::test {

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The originals must go once they are duplicated: a child that kept in[1] would hold its
        // own standard input open and never see its end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        // An ignored signal stays ignored across execv, and the parent ignores SIGPIPE from its
        // first run on, so the child has to restore the default.
        signal(SIGPIPE, SIG_DFL);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so the first argument must be a path to the program.
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffers copied from the
        // test process; 127 is also what a shell returns for a command it cannot find.
        _exit(127);
    }
    // The parent must close its copies of the child's ends, or the reads below would never meet
    // the end of the output and the loop would not stop.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (options.closeStdoutAtOnce) {
        close(out[0]);
        out[0] = -1;
    }
    // A child may end without reading its input. Writing to it would then kill the test process;
    // with the signal ignored, write returns an error instead.
    signal(SIGPIPE, SIG_IGN);

    ProcessResult result;
    std::size_t written = 0;
    int inFd = in[1];
    // With no input the child sees the end of its input at once, unless the caller wants the pipe
    // held open.
    if (options.input.empty() && !options.holdStdinOpen) {
        close(inFd);
        inFd = -1;
    }
    const auto start = std::chrono::steady_clock::now();
    bool interrupted = false;
    while (out[0] >= 0 || err[0] >= 0) {
        // poll skips negative descriptors, so a closed pipe keeps its slot. A pipe held open
        // without input is left out too, since it is always writable and would make the loop spin.
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {options.input.empty() ? -1 : inFd, POLLOUT, 0}};
        // The 50 ms limit lets the time checks below run even while the child is silent.
        poll(fds, 3, 50);
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            // A hang-up can come with data still in the pipe, so it leads to a read as well; only
            // a read of zero bytes or an error closes the pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = write(inFd, options.input.data() + written, options.input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if (put <= 0 || written == options.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (options.interruptAfterSeconds > 0 && !interrupted && elapsed.count() >= options.interruptAfterSeconds) {
            kill(pid, options.interruptSignal);
            if (options.interruptTwice) kill(pid, options.interruptSignal);
            interrupted = true;
        }
        // The child is not collected until waitpid below, so pid still belongs to it here even if
        // it has already ended.
        if (options.killAfterSeconds > 0 && elapsed.count() >= options.killAfterSeconds) kill(pid, SIGKILL);
    }
    // An input held open is closed before the wait; a child still reading from it would otherwise
    // never end.
    if (inFd >= 0) close(inFd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

ProcessResult runTool(const std::vector<std::string>& args, const ProcessOptions& options) {
    std::vector<std::string> argv{ZORVIK_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, options);
}

ProcessResult runShell(const std::string& command) { return runProcess({"/bin/sh", "-c", command}); }

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    text << file.rdbuf();
    return text.str();
}

::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // When one text is the start of the other, the position given is the length of the shorter
    // one.
    return ::testing::AssertionFailure() << actual.size() << " bytes against " << expected.size()
                                         << " expected, first difference at byte " << at;
}

std::string examplePath(const std::string& name) { return std::string(ZORVIK_SOURCE_DIR) + "/examples/" + name; }

std::vector<std::int16_t> samplesViaSox(const std::string& path) {
    const ProcessResult r = runProcess({"/usr/bin/sox", path, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"});
    std::vector<std::int16_t> samples(r.out.size() / 2);
    // sox is told to write little-endian samples (-L), and they are copied as they are, so the
    // host must be little-endian too.
    std::memcpy(samples.data(), r.out.data(), samples.size() * 2);
    return samples;
}

std::string soxi(const std::string& option, const std::string& path) {
    std::string text = runProcess({"/usr/bin/soxi", option, path}).out;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string waveData(const std::string& image) {
    // The chunks start after "RIFF", the size and "WAVE", 12 bytes in all.
    std::size_t at = 12;
    while (at + 8 <= image.size()) {
        std::uint32_t size;
        std::memcpy(&size, image.data() + at + 4, 4);
        if (image.compare(at, 4, "data") == 0) return image.substr(at + 8);
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return {};
}

double rms(const std::vector<std::int16_t>& samples, std::size_t begin, std::size_t end) {
    double sum = 0;
    for (std::size_t i = begin; i < end && i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
    // The divisor is the width asked for, so the part of the range past the last sample counts as
    // silence.
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0.0;
}

double pitchOf(const std::vector<std::int16_t>& samples, std::size_t begin, std::size_t end) {
    double best = -1e300;
    int bestLag = 0;
    // At 8000 Hz, lags from 16 to 125 samples cover pitches from 500 Hz down to 64 Hz.
    for (int lag = 16; lag <= 125; ++lag) {
        double sum = 0, energy = 0;
        for (std::size_t i = begin; i + lag < end && i + lag < samples.size(); ++i) {
            sum += double(samples[i]) * samples[i + lag];
            energy += double(samples[i + lag]) * samples[i + lag];
        }
        // Dividing by the root of the shifted stretch's energy keeps a lag from winning just
        // because it lands on louder samples.
        const double score = energy > 0 ? sum / std::sqrt(energy) : 0;
        // The strict comparison keeps the shorter lag on a tie, so a multiple of the period does
        // not replace the period itself.
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    return bestLag ? 8000.0 / bestLag : 0.0;
}

}  // namespace zorvik::test
