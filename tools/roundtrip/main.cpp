// zorvik-roundtrip IN...: encodes each input, decodes it with the decoder's
// default synthesis, and reports the figures of the round trip.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "roundtrip_metrics.h"
#include "zorvik/dcmp.h"
#include "zorvik/enc.h"

namespace {

// Replaces whatever bytes held before. An empty file counts as read and gives an empty vector.
bool readFile(const char* name, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int usage() {
    std::fprintf(stderr,
                 "usage: zorvik-roundtrip [--method N] [--write-decoded DIR] IN...\n"
                 "       zorvik-roundtrip --compare ORIGINAL.raw DECODED.raw ...\n");
    return 2;
}

// Samples are assembled low byte first whatever the machine's byte order: FE FF becomes -2. An odd
// last byte is dropped, so 5 bytes give 2 samples.
bool readRaw(const char* name, std::vector<std::int16_t>& pcm) {
    std::vector<std::uint8_t> bytes;
    if (!readFile(name, bytes)) return false;
    pcm.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return true;
}

// The delay (0 to 800 samples) at which the decoded speech of another codec
// correlates best with the original.
std::size_t bestDelay(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    std::size_t best = 0;
    // Starts below any real sum, so that delay 0 is accepted even when its correlation is
    // negative. The strict comparison below keeps the shortest delay among equals, which for
    // silence is 0.
    double bestSum = -1e300;
    for (std::size_t d = 0; d <= 800 && d < b.size(); ++d) {
        double sum = 0;
        // b is taken to lag a by d samples. The sum is not normalised by the overlap, so longer
        // delays, which overlap less when b is no longer than a, tend to score lower.
        for (std::size_t n = 0; n < a.size() && n + d < b.size(); ++n) sum += static_cast<double>(a[n]) * b[n + d];
        if (sum > bestSum) {
            bestSum = sum;
            best = d;
        }
    }
    return best;
}

// Level difference and log-spectral distance of decoded speech from any
// codec against its original, both raw 16-bit at 8000 Hz.
int comparePairs(int count, char** names) {
    // Names come in pairs, original first, so an empty or odd list is a usage error.
    if (count == 0 || count % 2) return usage();
    int failures = 0;
    for (int i = 0; i < count; i += 2) {
        std::vector<std::int16_t> original, decoded;
        if (!readRaw(names[i], original) || !readRaw(names[i + 1], decoded)) {
            std::fprintf(stderr, "zorvik-roundtrip: %s: cannot read the pair\n", names[i]);
            ++failures;
            continue;
        }
        const std::size_t delay = bestDelay(original, decoded);
        // The delay is either 0 or less than the decoded length, so the erased range is valid even
        // for an empty file.
        decoded.erase(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(delay));
        // Cuts the surplus or pads with zeros, so that both signals have equal length and sample n
        // of one stands against sample n of the other.
        decoded.resize(original.size());
        const auto f = zorvik::roundtrip::compare(original, decoded);
        std::string name = names[i + 1];
        // Without a slash, find_last_of returns npos, and npos + 1 wraps to 0, which keeps the
        // whole name. Only the last extension goes: out/a.b.raw prints as a.b.
        name = name.substr(name.find_last_of('/') + 1);
        name = name.substr(0, name.find_last_of('.'));
        std::printf("%s %+.2f %.2f %zu\n", name.c_str(), f.levelDifferenceDb, f.logSpectralDistanceDb, delay);
    }
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t method = 0;
    std::string decodedDir;
    std::vector<const char*> inputs;
    // The comparison mode is recognised only as the first argument, and all that follows is taken
    // as file names.
    if (argc > 1 && !std::strcmp(argv[1], "--compare")) return comparePairs(argc - 2, argv + 2);
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, fails this test and ends in the usage message.
        // A lone "-" is accepted as an input name.
        if (!std::strcmp(argv[i], "--method") && i + 1 < argc) {
            method = static_cast<std::uint16_t>(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--write-decoded") && i + 1 < argc) {
            decodedDir = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1]) {
            return usage();
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (inputs.empty()) return usage();

    std::printf("%-28s %8s %8s %7s %7s %7s %6s %6s %7s\n", "input", "in dB", "out dB", "diff", "voiced", "gross",
                "gross%", "lost", "LSD dB");
    int failures = 0;
    double sumDiff = 0, sumLsd = 0;
    int files = 0, voiced = 0, gross = 0, compared = 0;
    double encodeSeconds = 0, audioSeconds = 0;
    // A file that fails at any stage is reported, counted and skipped, so the totals cover just
    // the files that got through to the comparison.
    for (const char* name : inputs) {
        std::vector<std::uint8_t> bytes;
        if (!readFile(name, bytes)) {
            std::fprintf(stderr, "zorvik-roundtrip: %s: cannot read the file\n", name);
            ++failures;
            continue;
        }
        std::int16_t* samples = nullptr;
        std::size_t count = 0;
        std::uint16_t status = zencReadAudio(bytes.data(), bytes.size(), nullptr, &samples, &count);
        if (status) {
            std::fprintf(stderr, "zorvik-roundtrip: %s: %s\n", name, zencStatusText(status));
            ++failures;
            continue;
        }
        // The samples are copied so that the library's buffer can be released at once with
        // zencFree, whichever way the rest of the iteration leaves. The encoded container is
        // handled the same way.
        std::vector<std::int16_t> input(samples, samples + count);
        zencFree(samples);
        std::uint8_t* encoded = nullptr;
        std::size_t size = 0;
        // The clock covers the encoder call alone, not reading or decoding. Time and audio length
        // are added before the status is checked, so failed encodings count in the speed figure.
        const auto start = std::chrono::steady_clock::now();
        status = zencEncode(input.data(), input.size(), ZENC_OUTPUT_CONTAINER, &encoded, &size);
        encodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        audioSeconds += static_cast<double>(input.size()) / ZENC_SAMPLE_RATE;
        if (status) {
            std::fprintf(stderr, "zorvik-roundtrip: %s: %s\n", name, zencStatusText(status));
            ++failures;
            continue;
        }
        std::vector<std::uint8_t> container(encoded, encoded + size);
        zencFree(encoded);
        std::vector<std::int16_t> decoded;
        status = zorvik::roundtrip::decodeContainer(container, method, decoded);
        if (status) {
            std::fprintf(stderr, "zorvik-roundtrip: %s: decoding failed: %s\n", name, dcmpStatusText(status));
            ++failures;
            continue;
        }
        // The input's extension is kept, so in/a.wav is written as a.wav.raw. Samples go out in
        // the machine's byte order; on a little-endian machine --compare can read them back.
        if (!decodedDir.empty()) {
            std::string base = name;
            base = base.substr(base.find_last_of('/') + 1);
            std::ofstream(decodedDir + "/" + base + ".raw", std::ios::binary)
                .write(reinterpret_cast<const char*>(decoded.data()), static_cast<std::streamsize>(decoded.size() * 2));
        }
        const auto f = zorvik::roundtrip::compare(input, decoded);
        std::string shortName = name;
        shortName = shortName.substr(shortName.find_last_of('/') + 1);
        // The error percentage refers to the frames whose pitch was compared, not to all voiced
        // frames, and prints 0 when there were none: 3 errors in 60 compared frames give 5.0%.
        std::printf("%-28s %8.2f %8.2f %+7.2f %7d %7d %5.1f%% %6d %7.2f\n", shortName.c_str(), f.inputLevelDb,
                    f.outputLevelDb, f.levelDifferenceDb, f.voicedFrames, f.grossPitchErrors,
                    f.comparedPitchFrames ? 100.0 * f.grossPitchErrors / f.comparedPitchFrames : 0.0, f.lostVoicing,
                    f.logSpectralDistanceDb);
        // Level difference and spectral distance are averaged per file, whatever its length, while
        // pitch errors are pooled. Files with 2 errors in 100 frames and 10 in 20 give 12 of 120,
        // or 10%, not the mean of 2% and 50%.
        sumDiff += f.levelDifferenceDb;
        sumLsd += f.logSpectralDistanceDb;
        voiced += f.voicedFrames;
        gross += f.grossPitchErrors;
        compared += f.comparedPitchFrames;
        ++files;
    }
    if (files > 1)
        std::printf("%-28s %8s %8s %+7.2f %7d %7d %5.1f%% %6s %7.2f\n", "mean / total", "", "", sumDiff / files, voiced,
                    gross, compared ? 100.0 * gross / compared : 0.0, "", sumLsd / files);
    // Skipped when no file reached the encoder, which also avoids dividing by zero. Ten seconds of
    // speech encoded in 0.05 s shows as 200 times real time.
    if (encodeSeconds > 0)
        std::printf("encoding: %.1f s of speech in %.3f s, %.0f times real time\n", audioSeconds, encodeSeconds,
                    audioSeconds / encodeSeconds);
    // One failed input is enough for exit code 1, even if the others were reported; usage errors
    // return 2.
    return failures ? 1 : 0;
}
