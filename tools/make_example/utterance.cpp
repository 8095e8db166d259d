/*
 * Turns a fixed script of sounds into frames of table indices. composeUtterance walks the script,
 * glides between the frequency shapes from targetsOf, computes pitch, voicing and gain for each
 * frame, and lets quantiseLsf pick the line-spectral indices. Both quantiseLsf and pitchOfIndex
 * use the decoder's own definitions, so choices and statistics refer to what the decoder will
 * reproduce. No state survives between calls, and the result is the same each time.
 */
#include "utterance.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "decode/frame_params.h"
#include "decode/frame_tables.h"

namespace zorvik::example {
namespace {

constexpr std::array<int, 10> kLsfFieldWidths = {3, 4, 4, 4, 4, 4, 3, 3, 3, 3};

// The order matters: isVowel treats A and everything after it as a vowel, so an unvoiced sound
// must be inserted before A.
enum class Sound { Silence, Breath, Hiss, A, E, I, O, U };

struct Segment {
    Sound sound;
    int frames;
};

// "hello, see you?": breath and vowels, a pause, a hiss, and a rising end.
constexpr Segment kScript[] = {
    {Sound::Silence, 8}, {Sound::Breath, 4}, {Sound::E, 10}, {Sound::O, 14}, {Sound::Silence, 6},
    {Sound::Hiss, 7},    {Sound::I, 12},     {Sound::A, 8},  {Sound::U, 14}, {Sound::Silence, 8},
};

struct Formants {
    float f1, f2, f3, f4;
};

// Typical formants of an adult voice, Hz.
Formants formantsOf(Sound sound) {
    switch (sound) {
    case Sound::A: return {730, 1090, 2440, 3400};
    case Sound::E: return {530, 1840, 2480, 3400};
    case Sound::I: return {280, 2250, 2890, 3500};
    case Sound::O: return {570, 840, 2410, 3300};
    case Sound::U: return {310, 870, 2240, 3300};
    default: return {500, 1500, 2500, 3500};
    }
}

bool isVowel(Sound sound) { return sound >= Sound::A; }

// A close pair of frequencies brackets every formant; two more lie between
// the first three formants.
std::array<float, 10> vowelTargets(const Formants& f) {
    // Half the spacing of a pair grows with the formant. For A, 730 Hz gives 74.2, so the pair is
    // 655.8 and 804.2 Hz; the next pair starts at 1001.4 Hz, which puts the filler between them at
    // 902.8 Hz.
    auto half = [](float formant) { return 45.0f + 0.04f * formant; };
    const float a = 0.5f * (f.f1 + half(f.f1) + f.f2 - half(f.f2));
    const float b = 0.5f * (f.f2 + half(f.f2) + f.f3 - half(f.f3));
    return {f.f1 - half(f.f1), f.f1 + half(f.f1), a, f.f2 - half(f.f2), f.f2 + half(f.f2),
            b, f.f3 - half(f.f3), f.f3 + half(f.f3), f.f4 - half(f.f4), f.f4 + half(f.f4)};
}

std::array<float, 10> targetsOf(Sound sound, Sound next) {
    switch (sound) {
    case Sound::Silence: {
        std::array<float, 10> flat{};
        // Evenly spaced line-spectral frequencies, here 360 to 3600 Hz, describe a nearly flat
        // spectrum without formants.
        for (int k = 0; k < 10; ++k) flat[k] = 360.0f * (k + 1);
        return flat;
    }
    case Sound::Breath: return vowelTargets(formantsOf(next));  // the shape of the vowel to come
    case Sound::Hiss: return {300, 700, 1100, 1500, 1900, 2300, 2700, 3150, 3350, 3550};
    default: return vowelTargets(formantsOf(sound));
    }
}

int pitchIndexFor(float hz) {
    const double period = 8000.0 / hz;
    // The index is linear in the pitch period, counted in samples at 8000 Hz: 0 means 125 samples
    // (64 Hz) and 255 means 16 samples (500 Hz). For 100 Hz the period is 80 and the index 105.
    // Pitches outside that range are clamped; hz must be positive.
    const long index = std::lround((125.0 - period) / 0.42745098039215684);
    return static_cast<int>(std::clamp(index, 0L, 255L));
}

}  // namespace

float pitchOfIndex(int index) { return pitchFromIndex(static_cast<std::uint8_t>(index)); }

PitchStatistics pitchStatistics(const std::vector<Frame>& frames) {
    PitchStatistics stats;
    double sum = 0;
    int voiced = 0;
    for (const Frame& frame : frames) {
        // Unvoiced frames carry a pitch index too, but it must not count. Without a voiced frame
        // all three figures stay 0.
        if (frame[0] == 0) continue;
        const float hz = pitchOfIndex(frame[1]);
        // The first voiced frame seeds both extremes; otherwise the initial 0 would remain the
        // lowest.
        stats.lowest = voiced == 0 ? hz : std::min(stats.lowest, hz);
        stats.highest = voiced == 0 ? hz : std::max(stats.highest, hz);
        sum += hz;
        ++voiced;
    }
    if (voiced > 0) stats.mean = static_cast<float>(sum / voiced);
    return stats;
}

std::array<std::uint8_t, 10> quantiseLsf(const std::array<float, 10>& targets) {
    struct Path {
        float last;   // cumulative frequency so far
        double cost;  // squared distance to the targets so far
        std::array<std::uint8_t, 10> indices;
    };
    // Because steps accumulate, an error in one row shifts all later frequencies, so the nearest
    // entry per row need not give the best whole. Rows 0 and 1 yield 8 and 128 paths, all kept;
    // row 2 yields 2048, and pruning starts there.
    constexpr std::size_t kBeam = 256;
    std::vector<Path> beam{{0.0f, 0.0, {}}};
    for (int k = 0; k < 10; ++k) {
        std::vector<Path> next;
        const int entries = 1 << kLsfFieldWidths[k];
        for (const Path& path : beam) {
            for (int i = 0; i < entries; ++i) {
                Path step = path;
                step.last = k == 0 ? lsfDeltaTable[0][i] : path.last + lsfDeltaTable[k][i];
                // The miss is measured on the running sum, not on the single step. The penalty of
                // 1e9 far exceeds any squared miss within the 4000 Hz band, so a path that is too
                // high survives only when better ones run out.
                const double miss = step.last - targets[k];
                // The decoder pulls a top frequency above 3900 Hz down; stay clear.
                step.cost += miss * miss + (step.last > 3850.0f ? 1e9 : 0.0);
                step.indices[k] = static_cast<std::uint8_t>(i);
                next.push_back(step);
            }
        }
        // Equal costs are ordered by their indices, since std::sort leaves ties in no fixed order
        // and the output could then differ between libraries.
        std::sort(next.begin(), next.end(), [](const Path& a, const Path& b) {
            return a.cost != b.cost ? a.cost < b.cost : a.indices < b.indices;
        });
        if (next.size() > kBeam) next.resize(kBeam);
        beam = std::move(next);
    }
    return beam.front().indices;
}

std::vector<Frame> composeUtterance() {
    int total = 0;
    for (const Segment& s : kScript) total += s.frames;
    // The last vowel rises like a question.
    int lastVowelStart = 0, lastVowelFrames = 0, at = 0;
    // Each vowel overwrites the one before, so the last one remains: U, frames 69 to 82 of 91.
    for (const Segment& s : kScript) {
        if (isVowel(s.sound)) {
            lastVowelStart = at;
            lastVowelFrames = s.frames;
        }
        at += s.frames;
    }

    std::vector<Frame> frames;
    std::array<float, 10> previousTargets = targetsOf(Sound::Silence, Sound::Silence);
    const std::size_t count = std::size(kScript);
    at = 0;
    for (std::size_t s = 0; s < count; ++s) {
        const Sound sound = kScript[s].sound;
        const Sound before = s > 0 ? kScript[s - 1].sound : Sound::Silence;
        const Sound after = s + 1 < count ? kScript[s + 1].sound : Sound::Silence;
        const std::array<float, 10> targets = targetsOf(sound, after);
        // The glide starts from the previous segment's full target, not from its last shape. A
        // segment shorter than three frames would not reach its target, and the next would begin
        // with a jump.
        const std::array<float, 10> from = previousTargets;
        const int n = kScript[s].frames;
        for (int j = 0; j < n; ++j, ++at) {
            // Glide from the previous shape over the first three frames.
            const float glide = std::min(1.0f, (j + 1) / 3.0f);
            std::array<float, 10> shape{};
            for (int k = 0; k < 10; ++k) shape[k] = from[k] + glide * (targets[k] - from[k]);

            // Declination from 150 to 100 Hz, a small rise and fall on every
            // vowel, and a final question rise.
            const float t = static_cast<float>(at) / static_cast<float>(total);
            float hz = 150.0f - 50.0f * t + 8.0f * std::sin(3.14159265f * (j + 0.5f) / n);
            if (at >= lastVowelStart && at < lastVowelStart + lastVowelFrames) {
                // u runs from 0 to 13/14 over the 14 frames of U, so the rise adds about 60 Hz at
                // the end and pitch climbs from about 113 to 166 Hz.
                const float u = static_cast<float>(at - lastVowelStart) / static_cast<float>(lastVowelFrames);
                hz += 70.0f * u * u;
            }

            int voicing = 0, gain = 0;
            if (isVowel(sound)) {
                voicing = (j == 0 && !isVowel(before)) ? 10 : 15;
                // Level is softened only where a vowel meets a non-vowel; E runs into O at full
                // gain. If a vowel were so short that both edges overlapped, the closing edge
                // would win.
                const bool openEdge = !isVowel(before) && j < 2;
                const bool closeEdge = !isVowel(after) && j >= n - 2;
                gain = 46;
                if (openEdge) gain = j == 0 ? 34 : 42;
                if (closeEdge) gain = j == n - 1 ? 34 : 42;
            } else if (sound == Sound::Breath) {
                gain = 28;
            } else if (sound == Sound::Hiss) {
                gain = (j == 0 || j == n - 1) ? 30 : 36;
            }

            Frame frame{};
            frame[0] = static_cast<std::uint8_t>(voicing);
            frame[1] = static_cast<std::uint8_t>(pitchIndexFor(hz));
            frame[2] = static_cast<std::uint8_t>(gain);
            const std::array<std::uint8_t, 10> lsf = quantiseLsf(shape);
            // The ten indices fill fields 3 to 12, between the gain and the last one-bit field.
            std::copy(lsf.begin(), lsf.end(), frame.begin() + 3);
            frame[13] = 0;
            frames.push_back(frame);
        }
        previousTargets = targets;
    }
    return frames;
}

}  // namespace zorvik::example
