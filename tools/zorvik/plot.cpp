/*
 * Builds an SVG page of four stacked panels on a shared time axis, and decodes the speech that the
 * last of them shows. decodeImage turns a compressed image into 16-bit samples; plotSvg takes
 * these together with the frame rows. Each panel's value range lives in a Panel, which maps values
 * to heights for both the tick labels and the curves. The curves are drawn as polylines, while the
 * spectrogram is made of grey rectangles computed with a small FFT. All drawing appends to one
 * string, so later elements lie on top of earlier ones.
 */
#include "plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

#include "zorvik/dcmp.h"

namespace zorvik::tool {
namespace {

// Lengths are in viewBox units. The plotting area is 1000 - 70 - 20 = 910 wide, and kGap leaves
// room between panels for the time labels below one and the title above the next.
constexpr double kWidth = 1000, kLeft = 70, kRight = 20, kPanel = 140, kGap = 40, kTop = 40;
constexpr int kFft = 256;            // 32 ms at 8000 Hz
constexpr int kFrequencyRows = 64;   // 62.5 Hz each
// Bounds the number of spectrogram columns, and with it the size of the SVG, however long the
// speech is.
constexpr int kMaxColumns = 600;
constexpr int kLevels = 16;          // grey levels of the spectrogram

std::string fmt(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Apostrophes pass unchanged, which is fine in element text, where the result is used.
std::string escapeXml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// In-place forward radix-2 FFT without scaling. The length must be a power of two, as kFft is.
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order; j counts with its carry running from the top bit
    // down. For n = 8 it takes 4, 2, 6, 1, 5, 3, 7. Swapping only when i < j exchanges each pair
    // once; without the test a second swap would undo the first.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Each pass joins neighbouring transforms of len / 2 points into one of len points, with w
    // stepping through the roots of unity.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// A panel: frame, title, value axis with ticks.
struct Panel {
    double top;
    double low, high;  // value range
    // SVG's y grows downward, so high lands on the top edge and low on the bottom. In a panel with
    // top 55 and range 50 to 500, 275 gives 55 + 140 - 70 = 125. Values outside the range are held
    // at the edge; high must differ from low.
    double y(double v) const { return top + kPanel - (std::clamp(v, low, high) - low) / (high - low) * kPanel; }
};

void panelFrame(std::string& svg, const Panel& p, const char* title, const std::vector<double>& ticks,
                double seconds) {
    svg += "<rect x=\"" + fmt(kLeft) + "\" y=\"" + fmt(p.top) + "\" width=\"" + fmt(kWidth - kLeft - kRight) +
           "\" height=\"" + fmt(kPanel) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    svg += "<text x=\"" + fmt(kLeft) + "\" y=\"" + fmt(p.top - 6) + "\" font-size=\"13\">" + title + "</text>\n";
    for (const double t : ticks) {
        // Whole numbers lose their decimals: "100.00" becomes "100". In "0.50" the search finds
        // nothing, and substr then keeps the whole text.
        svg += "<text x=\"" + fmt(kLeft - 6) + "\" y=\"" + fmt(p.y(t) + 4) +
               "\" font-size=\"11\" text-anchor=\"end\">" + fmt(t).substr(0, fmt(t).find(".00")) + "</text>\n";
    }
    // Time ticks every second (or every 10 s for long files).
    const double every = seconds > 30 ? 10 : 1;
    // At a length of zero the loop still writes the tick at 0, and the 1e-9 floor below keeps that
    // from dividing zero by zero.
    for (double t = 0; t <= seconds; t += every) {
        const double x = kLeft + t / std::max(seconds, 1e-9) * (kWidth - kLeft - kRight);
        svg += "<text x=\"" + fmt(x) + "\" y=\"" + fmt(p.top + kPanel + 13) +
               "\" font-size=\"10\" text-anchor=\"middle\">" + std::to_string(static_cast<int>(t)) + " s</text>\n";
    }
}

std::string polyline(const std::vector<std::pair<double, double>>& points, const char* colour) {
    // Empty input gives an empty string, so callers can append the result without checking.
    if (points.empty()) return {};
    // A lone point would draw nothing as a line.
    if (points.size() == 1) {
        return "<circle cx=\"" + fmt(points[0].first) + "\" cy=\"" + fmt(points[0].second) + "\" r=\"1.5\" fill=\"" +
               colour + "\"/>\n";
    }
    std::string out = "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1.2\" points=\"";
    for (const auto& [x, y] : points) out += fmt(x) + "," + fmt(y) + " ";
    return out + "\"/>\n";
}

void spectrogram(std::string& svg, const Panel& p, const std::vector<std::int16_t>& samples, double seconds) {
    // Shorter speech does not fill one window, and the panel stays an empty frame.
    if (samples.size() < static_cast<std::size_t>(kFft)) return;
    const std::size_t positions = samples.size() - kFft + 1;
    // The hop is at least 80 samples (10 ms) and grows so that the columns stay within
    // kMaxColumns. For 10 s, 80000 samples give 79745 window positions, a hop of 133 and 600
    // columns; the last window starts at 79667 and still ends inside the samples.
    const std::size_t hop = std::max<std::size_t>(80, (positions + kMaxColumns - 1) / kMaxColumns);
    const std::size_t columns = (positions + hop - 1) / hop;
    std::vector<std::array<double, kFrequencyRows>> power(columns);
    // Starting above zero keeps the division by peak defined for pure silence, which then comes
    // out as level 0 throughout.
    double peak = 1e-12;
    std::vector<std::complex<double>> a(kFft);
    for (std::size_t c = 0; c < columns; ++c) {
        for (int n = 0; n < kFft; ++n) {
            // A Hann window fades both ends of the block, so that its cut edges do not smear
            // energy over the other frequencies.
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * n / kFft);
            a[n] = window * samples[c * hop + static_cast<std::size_t>(n)];
        }
        fft(a);
        for (int r = 0; r < kFrequencyRows; ++r) {
            const int bins = kFft / 2 / kFrequencyRows;
            double sum = 0;
            // Each row adds the power of two bins 31.25 Hz apart; row 16 takes bins 32 and 33, at
            // 1000 and 1031.25 Hz. The bin at 4000 Hz itself is left out.
            for (int b = 0; b < bins; ++b) sum += std::norm(a[r * bins + b]);
            power[c][r] = sum;
            peak = std::max(peak, sum);
        }
    }
    // 60 dB below the peak is white; runs of one level become one rectangle.
    const double width = (kWidth - kLeft - kRight) * static_cast<double>(hop) / static_cast<double>(samples.size());
    const double rowHeight = kPanel / kFrequencyRows;
    for (int r = 0; r < kFrequencyRows; ++r) {
        std::size_t c = 0;
        while (c < columns) {
            auto level = [&](std::size_t col) {
                const double db = 10 * std::log10(power[col][r] / peak + 1e-30);
                // Maps -60 to 0 dB onto 0 to 15 with rounding: -30 dB gives 0.5 * 15 + 0.5 = 8.
                // Level 1 begins at -58 dB. The 1e-30 above keeps log10 away from zero.
                return static_cast<int>(std::clamp((db + 60) / 60, 0.0, 1.0) * (kLevels - 1) + 0.5);
            };
            const int l = level(c);
            std::size_t end = c + 1;
            while (end < columns && level(end) == l) ++end;
            // Level 0 is the white background and needs no rectangle. Level 1 gives grey 238,
            // level 15 gives black.
            if (l > 0) {
                const int grey = 255 - l * 255 / (kLevels - 1);
                char colour[16];
                std::snprintf(colour, sizeof colour, "#%02x%02x%02x", grey, grey, grey);
                // Row 0 is the lowest frequency and lies at the bottom. The extra 0.3 in width and
                // height makes neighbours overlap, which hides hairline gaps between them.
                svg += "<rect x=\"" + fmt(kLeft + static_cast<double>(c) * width) + "\" y=\"" +
                       fmt(p.top + kPanel - (r + 1) * rowHeight) + "\" width=\"" +
                       fmt(static_cast<double>(end - c) * width + 0.3) + "\" height=\"" + fmt(rowHeight + 0.3) +
                       "\" fill=\"" + colour + "\"/>\n";
            }
            c = end;
        }
    }
    (void)seconds;
}

}  // namespace

bool decodeImage(const std::vector<std::uint8_t>& image, std::vector<std::int16_t>& samples, std::string& error) {
    std::uint8_t* fields = nullptr;
    std::size_t frames = 0;
    // The frames are read here only to count them, which sizes the output buffer. The length limit
    // is there because the record holds it in 32 bits.
    if (zencReadFrames(image.data(), image.size(), &fields, &frames) != ZENC_OK || image.size() > 0xFFFFFFFFu) {
        error = "cannot be decoded";
        return false;
    }
    zencFree(fields);
    // The header's rate changes nothing in the block length: 180 samples a frame.
    const std::uint64_t capacity = static_cast<std::uint64_t>(frames) * 180 * 2 + 4096;
    // The capacity is in bytes and must fit the record's 32-bit field too. 100 frames give 36000 +
    // 4096 = 40096 bytes, or 20048 samples.
    if (capacity > 0xFFFFFFFFu) {
        error = "too long to decode in memory";
        return false;
    }
    samples.assign(static_cast<std::size_t>(capacity / 2), 0);
    DcmpParamBlock record{};
    record.recordSize = DCMP_RECORD_SIZE;
    record.timeScale = 1.0f;
    record.outputSampleBytes = 2;
    const bool wave = image.size() >= 4 && std::memcmp(image.data(), "RIFF", 4) == 0;
    record.inputType = wave ? DCMP_IN_WAVE_BUFFER_COMPRESSED : DCMP_IN_CONTAINER_BUFFER;
    record.inputSource = reinterpret_cast<DcmpAddress>(image.data());
    record.inputLength = static_cast<std::uint32_t>(image.size());
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = reinterpret_cast<DcmpAddress>(samples.data());
    record.outputCapacity = static_cast<std::uint32_t>(capacity);
    const std::uint16_t status = dcmpZorvikDecompress(&record);
    if (status != DCMP_OK) {
        error = dcmpStatusText(status);
        return false;
    }
    // The count is in bytes, hence the halving; the unused tail is cut off, and min keeps resize
    // from ever growing the vector.
    samples.resize(std::min<std::size_t>(samples.size(), record.outputCount / 2));
    return true;
}

std::string plotSvg(const std::string& title, const std::vector<FrameRow>& rows,
                    const std::vector<std::int16_t>& samples) {
    // The longer of the two durations sets the axis, so neither the frames nor the samples run
    // past the right edge.
    const double seconds = std::max(static_cast<double>(rows.size()) * kFrameSeconds,
                                    static_cast<double>(samples.size()) / 8000.0);
    const double height = kTop + 4 * (kPanel + kGap) + 10;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      fmt(kWidth) + "\" height=\"" + fmt(height) + "\" viewBox=\"0 0 " + fmt(kWidth) + " " +
                      fmt(height) + "\" font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + fmt(kLeft) + "\" y=\"20\" font-size=\"15\">" + escapeXml(title) + ": " +
           std::to_string(rows.size()) + " frames, " + fmt(seconds) + " s</text>\n";
    auto x = [&](double t) { return kLeft + t / std::max(seconds, 1e-9) * (kWidth - kLeft - kRight); };

    // Each top lies kPanel + kGap = 180 below the last: 55, 235, 415 and 595.
    const Panel pitch{kTop + 15, 50, 500}, voicing{kTop + 15 + kPanel + kGap, 0, 1},
        gain{kTop + 15 + 2 * (kPanel + kGap), -0.5, 3.1}, spectrum{kTop + 15 + 3 * (kPanel + kGap), 0, 4000};
    panelFrame(svg, pitch, "Pitch, Hz (voiced frames)", {100, 200, 300, 400, 500}, seconds);
    panelFrame(svg, voicing, "Voicing fraction", {0, 0.5, 1}, seconds);
    panelFrame(svg, gain, "Gain, log10", {0, 1, 2, 3}, seconds);
    panelFrame(svg, spectrum, "Spectrogram of the decoded speech, Hz", {0, 1000, 2000, 3000, 4000}, seconds);

    // Pitch only where the frame is voiced: unvoiced frames break the line.
    std::vector<std::pair<double, double>> run, voiced, level;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A frame's point is placed at the middle of its time span.
        const double t = (static_cast<double>(i) + 0.5) * kFrameSeconds;
        const ZencFrameParams& p = rows[i].params;
        // Frames voiced, voiced, unvoiced, voiced give a line of two points and then a single dot.
        if (p.voicing > 0) {
            run.emplace_back(x(t), pitch.y(p.pitchHz));
        } else if (!run.empty()) {
            svg += polyline(run, "#c03030");
            run.clear();
        }
        voiced.emplace_back(x(t), voicing.y(p.voicing));
        level.emplace_back(x(t), gain.y(p.gainLog10));
    }
    // Draws the run still open when the last frame is voiced; otherwise it is empty and adds
    // nothing.
    svg += polyline(run, "#c03030");
    svg += polyline(voiced, "#3060c0");
    svg += polyline(level, "#208040");
    spectrogram(svg, spectrum, samples, seconds);
    return svg + "</svg>\n";
}

}  // namespace zorvik::tool
