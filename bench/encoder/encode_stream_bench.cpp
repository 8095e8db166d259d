// The streaming encoder's memory and speed over long inputs: synthetic
// speech made on the fly (no files) from 1 minute to 10 hours, fed to a
// ZencStream in pieces and the container bytes taken and dropped. Beside
// it the whole-input analysis (one run over a buffer holding all of the
// input, as the encoder worked before it streamed) on the shorter inputs.
//
//   zorvik_encode_bench [MINUTES ...]     default: 1 10 60 600
//
// Prints per duration the CPU time of the encoder calls alone (the
// generator excluded), times real time, and the process's peak resident
// memory after the run. The durations run from short to long, so a flat
// peak means memory does not grow with the input.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "analyse.h"
#include "zorvik/enc.h"

namespace {

// Syllables of a voice whose pitch wanders between 90 and 220 Hz, with
// three harmonics under a rising and decaying level, and pauses of quiet
// noise: enough of what the analysis meets (voiced, unvoiced, onsets).
class SpeechLike {
public:
    void fill(std::int16_t* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, ++t_) {
            const std::uint64_t syllable = t_ / 1800, at = t_ % 1800;
            noise_ = noise_ * 1664525u + 1013904223u;
            const double hiss = static_cast<double>(static_cast<std::int32_t>(noise_)) / 2147483648.0;
            double v;
            if (syllable % 9 == 8) {
                v = 40.0 * hiss;
            } else {
                const double hz = 155.0 + 65.0 * std::sin(static_cast<double>(syllable) * 0.7 + static_cast<double>(at) / 1800.0);
                phase_ += hz / 8000.0;
                if (phase_ >= 1.0) phase_ -= 1.0;
                const double level = 9000.0 * std::sin(M_PI * static_cast<double>(at) / 1800.0);
                const double p = 2.0 * M_PI * phase_;
                v = level * (std::sin(p) + 0.6 * std::sin(2 * p) + 0.3 * std::sin(3 * p)) / 1.9 + (at < 200 ? 800.0 * hiss : 0.0);
            }
            out[i] = static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
        }
    }

private:
    std::uint64_t t_ = 0;
    std::uint32_t noise_ = 12345;
    double phase_ = 0.0;
};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

bool streamed(double minutes) {
    const auto total = static_cast<std::uint64_t>(minutes * 60.0 * ZENC_SAMPLE_RATE);
    ZencStream* stream = nullptr;
    if (zencStreamOpen(ZENC_OUTPUT_CONTAINER, nullptr, &stream) != ZENC_OK) return false;
    SpeechLike voice;
    std::vector<std::int16_t> piece(16384);
    std::vector<std::uint8_t> bytes(65536);
    std::uint64_t out = 0;
    double busy = 0.0;
    auto take = [&] {
        std::size_t n = 0;
        do {
            if (zencStreamTakeBytes(stream, bytes.data(), bytes.size(), &n) != ZENC_OK) return false;
            out += n;
        } while (n);
        return true;
    };
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < total; done += piece.size()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), total - done));
        voice.fill(piece.data(), n);
        const double start = cpuSeconds();
        ok = zencStreamFeed(stream, piece.data(), n) == ZENC_OK && take();
        busy += cpuSeconds() - start;
    }
    const double start = cpuSeconds();
    ok = ok && zencStreamFlush(stream) == ZENC_OK && take();
    busy += cpuSeconds() - start;
    zencStreamClose(stream);
    std::printf("%-12s %9.0f min %10.1f s %9.0fx %12ld KiB %14llu bytes\n", "streamed", minutes, busy,
                minutes * 60.0 / busy, peakKiB(), static_cast<unsigned long long>(out));
    return ok;
}

bool wholeInput(double minutes) {
    const auto total = static_cast<std::size_t>(minutes * 60.0 * ZENC_SAMPLE_RATE);
    std::vector<std::int16_t> samples(total);
    SpeechLike voice;
    voice.fill(samples.data(), total);
    const std::uint32_t n = zorvik::enc::frameCount(total);
    std::vector<ZencFrame> frames(n);
    const double start = cpuSeconds();
    const bool ok = zorvik::enc::analyse(samples.data(), total, frames.data(), n) == ZENC_OK;
    const double busy = cpuSeconds() - start;
    std::printf("%-12s %9.0f min %10.1f s %9.0fx %12ld KiB\n", "whole input", minutes, busy, minutes * 60.0 / busy,
                peakKiB());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> minutes;
    for (int i = 1; i < argc; ++i) minutes.push_back(std::atof(argv[i]));
    if (minutes.empty()) minutes = {1, 10, 60, 600};
    std::printf("%-12s %13s %12s %10s %16s %20s\n", "encoder", "input", "CPU", "real time", "peak memory", "output");
    bool ok = true;
    for (double m : minutes) ok = streamed(m) && ok;
    // The whole-input run last: its buffers raise the peak for good.
    double longestHeld = minutes.front();
    for (double m : minutes)
        if (m <= 10.0) longestHeld = std::max(longestHeld, m);
    ok = wholeInput(std::min(longestHeld, 10.0)) && ok;
    if (!ok) std::fprintf(stderr, "zorvik_encode_bench: an encoder call failed\n");
    return ok ? 0 : 1;
}
