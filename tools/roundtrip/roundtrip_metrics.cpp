/*
 * Decodes a container held in memory and measures how far the decoded speech departs from the
 * input. The comparison trims the decoded samples to the input's length, runs the same analysis
 * over both signals and matches them frame by frame: first level, then voicing and pitch, then the
 * spectral envelope. The frame count taken from the input governs each of these loops, so both
 * signals are indexed alike. The helpers share no state; each result goes straight into the
 * returned figures.
 */
#include "roundtrip_metrics.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "fft.h"
#include "lpc_analysis.h"
#include "signal_prep.h"
#include "zorvik/dcmp.h"
#include "zorvik/enc.h"

namespace zorvik::roundtrip {
namespace {

// Samples alternating between 16384 and -16384 have an RMS of 16384 and give about -6.02 dB. Empty
// input and constant input, whose RMS is zero once the mean is removed, give the floor of -200 and
// so avoid a division by zero or the logarithm of zero.
double levelDb(const std::vector<std::int16_t>& s) {
    if (s.empty()) return -200.0;
    double mean = 0.0;
    for (auto v : s) mean += v;
    mean /= static_cast<double>(s.size());
    double sum = 0.0;
    for (auto v : s) sum += (v - mean) * (v - mean);
    const double rms = std::sqrt(sum / static_cast<double>(s.size()));
    return rms > 0.0 ? 20.0 * std::log10(rms / 32768.0) : -200.0;
}

std::vector<ZencFrame> analyse(const std::vector<std::int16_t>& s, std::size_t frames) {
    // At least `frames` entries, so compare() can index both analyses with the same i even when
    // the decoded speech is shorter than the input.
    std::vector<ZencFrame> out(std::max<std::size_t>(zencFrameCount(s.size()), frames));
    zencAnalyse(s.data(), s.size(), out.data(), out.size());
    return out;
}

// 10 log10 of the LPC envelope of the window centred at `centre`, on 128 bins.
bool envelopeDb(const std::vector<float>& hp, std::size_t centre, double out[128]) {
    // Must come before the pointer arithmetic below: the positions are unsigned, so a centre too
    // near the start would wrap instead of going negative.
    if (centre < enc::kLpcWindow / 2 || centre + enc::kLpcWindow / 2 > hp.size()) return false;
    double a[enc::kOrder];
    if (!enc::lpcAnalysis(hp.data() + centre - enc::kLpcWindow / 2, a)) return false;
    std::complex<float> spectrum[256] = {};
    spectrum[0] = 1.0f;
    // The coefficients are negated because the transform is taken of the prediction error filter,
    // 1 minus the weighted past samples. The speech envelope is the inverse of that filter's
    // power, hence the minus sign in the decibel line. The prediction gain is left out, so only
    // the shape counts.
    for (int i = 0; i < enc::kOrder; ++i) spectrum[i + 1] = static_cast<float>(-a[i]);
    enc::fft(spectrum);
    // The lower limit of 1e-12 caps a bin at 120 dB, where a zero in the filter would otherwise
    // give infinity.
    for (int k = 0; k < 128; ++k) out[k] = -10.0 * std::log10(std::max(1e-12, static_cast<double>(std::norm(spectrum[k]))));
    return true;
}

std::vector<float> highPassed(const std::vector<std::int16_t>& s) {
    std::vector<float> hp(s.size());
    enc::highPass(s.data(), s.size(), hp.data());
    return hp;
}

}  // namespace

std::uint16_t decodeContainer(const std::vector<std::uint8_t>& container, std::uint16_t method,
                              std::vector<std::int16_t>& pcm) {
    pcm.clear();
    if (container.size() < 24) return DCMP_E_NO_RECORD;
    // The frame count is read little-endian from offset 20, which is where a container starting
    // with a "QEL!" chunk keeps it: 8 bytes of chunk header plus 12 into the body.
    const std::uint32_t frames = static_cast<std::uint32_t>(container[20]) | container[21] << 8 |
                                 container[22] << 16 | static_cast<std::uint32_t>(container[23]) << 24;
    // One frame beyond the stated count, so the buffer has room even when the header states zero
    // frames.
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(frames) * ZENC_FRAME_SAMPLES + ZENC_FRAME_SAMPLES);
    DcmpParamBlock record{};
    record.recordSize = DCMP_RECORD_SIZE;
    record.timeScale = 1.0f;
    record.inputType = DCMP_IN_CONTAINER_BUFFER;
    record.inputSource = reinterpret_cast<DcmpAddress>(container.data());
    record.inputLength = static_cast<std::uint32_t>(container.size());
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = reinterpret_cast<DcmpAddress>(buffer.data());
    record.outputCapacity = static_cast<std::uint32_t>(buffer.size() * 2);
    record.outputSampleBytes = 2;
    record.synthesisMethod = method;
    const std::uint16_t status = dcmpZorvikDecompress(&record);
    if (status == 0) {
        // The decoder counts output in bytes, so half of it is the number of 16-bit samples. On a
        // failure status this is skipped and pcm stays empty.
        buffer.resize(std::min<std::size_t>(record.outputCount / 2, buffer.size()));
        pcm.swap(buffer);
    }
    return status;
}

Figures compare(const std::vector<std::int16_t>& input, const std::vector<std::int16_t>& decoded) {
    Figures f;
    // Only what the input covers is compared; the decoder rounds up to whole frames.
    std::vector<std::int16_t> out(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(std::min(decoded.size(), input.size())));
    f.inputLevelDb = levelDb(input);
    f.outputLevelDb = levelDb(out);
    f.levelDifferenceDb = f.outputLevelDb - f.inputLevelDb;

    const std::size_t frames = zencFrameCount(input.size());
    const auto a = analyse(input, frames);
    const auto b = analyse(out, frames);
    for (std::size_t i = 0; i < frames; ++i) {
        if (a[i].pitchHz <= 0.0f) continue;
        ++f.voicedFrames;
        if (b[i].pitchHz <= 0.0f) {
            ++f.lostVoicing;
            continue;
        }
        ++f.comparedPitchFrames;
        // With an input pitch of 100 Hz, a decoded 121 Hz is a gross error and 120 Hz is not.
        if (std::fabs(b[i].pitchHz - a[i].pitchHz) > 0.2f * a[i].pitchHz) ++f.grossPitchErrors;
    }

    float loudest = -200.0f;
    for (std::size_t i = 0; i < frames; ++i) loudest = std::max(loudest, a[i].levelDb);
    const auto hpIn = highPassed(input);
    const auto hpOut = highPassed(out);
    double sum = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (a[i].levelDb < loudest - 40.0f) continue;
        // The window of frame i is centred on that frame's end. Near either end of a signal it
        // does not fit, and the frame is left out of the mean rather than counted as zero.
        const std::size_t centre = (i + 1) * ZENC_FRAME_SAMPLES;
        double ein[128], eout[128];
        if (!envelopeDb(hpIn, centre, ein) || !envelopeDb(hpOut, centre, eout)) continue;
        double d = 0.0;
        for (int k = 0; k < 128; ++k) d += (ein[k] - eout[k]) * (ein[k] - eout[k]);
        // Root mean square over the bins: envelopes 3 dB apart in every bin contribute exactly 3.
        sum += std::sqrt(d / 128.0);
        ++f.spectralFrames;
    }
    if (f.spectralFrames) f.logSpectralDistanceDb = sum / f.spectralFrames;
    return f;
}

}  // namespace zorvik::roundtrip
