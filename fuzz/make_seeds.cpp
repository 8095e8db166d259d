// Writes the seed corpora of the fuzz targets, made with the project's own
// test builders. Usage: zorvik_make_fuzz_seeds fuzz/seeds
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/frames.h"
#include "support/images.h"
#include "support/record.h"

using namespace zorvik::test;

namespace {

// The three arguments change at different rates, so the frames differ: for count 12 they run 0 to
// 11, 20 to 119 and 20 to 31. The first wraps at 16, while the second keeps growing with count.
std::vector<Frame> someFrames(int count) {
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) frames.push_back(makeFrame(i % 16, 20 + 9 * i, 20 + i % 40));
    return frames;
}

// Puts a target's control bytes ahead of the file image; a prefix of the wrong length would shift
// the image by as many bytes.
Bytes withPrefix(const Bytes& prefix, const Bytes& body) {
    Bytes out = prefix;
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void write(const std::filesystem::path& dir, const std::string& target, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(dir / target);
    writeFileBytes((dir / target / name).string(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const auto frames = someFrames(12);
    const Bytes packed = packFrames(frames);
    const Bytes container = makeContainer(frames);
    // packed holds the frames of someFrames(12), so the 12 passed beside it here, below and to
    // waveFactChunk has to change with that call.
    const Bytes marked = makeContainer(packed, 12, {}, {makeChunk("QELm", {1, 2, 3}), makeChunk("QELi", {})});
    const Bytes old40 = makeOldHeaderStream(packed, 12, 40);
    const Bytes old44 = makeOldHeaderStream(packed, 12, 44);
    const Bytes stream = withPrefix(makeStreamHeader(), packed);
    std::vector<std::int16_t> pcm(400);
    // The subtraction is unsigned and wraps; the cast brings it back into -10000 to 9999: i = 0
    // gives -10000, i = 20 gives 9540, i = 21 gives -9483.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>((i * 977) % 20000 - 10000);
    const Bytes wave16 = makePcm16Wave(pcm);
    const Bytes wave8 = makePcm8Wave(Bytes(300, 0x90));
    const Bytes waveCompressed = makeCompressedWave(container);
    WaveFormat compressedFormat;
    compressedFormat.formatTag = 98;
    AiffFormat aiff;
    aiff.frames = 200;
    const Bytes aifc = makeAiff(aiff, Bytes(400, 0x12));
    // The format record is reused, so this has to come after aifc is built. In both images 200
    // frames over 400 bytes make two bytes a frame.
    aiff.aifc = false;
    const Bytes aiffPlain = makeAiff(aiff, Bytes(400, 0x34), true);

    write(dir, "fuzz_compressed_header", "container", withPrefix({0}, container));
    write(dir, "fuzz_compressed_header", "marked", withPrefix({0}, marked));
    write(dir, "fuzz_compressed_header", "old40", withPrefix({0}, old40));
    write(dir, "fuzz_compressed_header", "old44", withPrefix({0}, old44));
    write(dir, "fuzz_compressed_header", "stream", withPrefix({1}, stream));
    write(dir, "fuzz_wave_header", "pcm16", wave16);
    write(dir, "fuzz_wave_header", "pcm8", wave8);
    write(dir, "fuzz_wave_header", "compressed", waveCompressed);
    // Encode stream: piece size, raw format, then the file.
    write(dir, "fuzz_encode_stream", "wave16", withPrefix({3, 0}, wave16));
    // A first byte of 0 makes pieces of 1 + 0 * 37 = 1 byte, so every header field longer than
    // that arrives split.
    write(dir, "fuzz_encode_stream", "wave8-bytewise", withPrefix({0, 0}, wave8));
    write(dir, "fuzz_encode_stream", "aifc", withPrefix({5, 0}, aifc));
    // 0x85 has the top bit set, so a raw format is given: rate 8000 + 1 * 3025 = 11025, then 2 and
    // 1. Pieces are 38 bytes, so the 1200 arrive as 31 full ones and a last of 22.
    write(dir, "fuzz_encode_stream", "raw-stereo-11025", withPrefix({1, 0x85}, Bytes(1200, 0x31)));
    write(dir, "fuzz_encode_stream", "aiff-sound-first", withPrefix({200, 0}, aiffPlain));
    write(dir, "fuzz_aiff_header", "aifc", aifc);
    write(dir, "fuzz_aiff_header", "aiff-sound-first", aiffPlain);
    // Decode: input type, output type, time scale, method, sample size/effect, lost pattern.
    write(dir, "fuzz_decode", "container", withPrefix({0, 0, 40, 1, 0, 0}, container));
    write(dir, "fuzz_decode", "container-slow-8bit-echo", withPrefix({0, 1, 200, 2, 3, 0x24}, container));
    write(dir, "fuzz_decode", "wave-compressed", withPrefix({1, 2, 10, 3, 8, 0}, waveCompressed));
    write(dir, "fuzz_decode", "stream-header", withPrefix({2, 0, 40, 1, 0, 0}, stream));
    write(dir, "fuzz_decode", "raw-pcm", withPrefix({3, 1, 40, 1, 2, 0}, Bytes(500, 0x40)));
    write(dir, "fuzz_decode", "wave-pcm", withPrefix({4, 2, 40, 1, 0, 0}, wave16));
    write(dir, "fuzz_decode", "aiff-pcm", withPrefix({5, 0, 40, 1, 1, 0}, aifc));
    write(dir, "fuzz_routine_decode", "container", withPrefix({0, 1, 7, 13, 64, 2, 90, 5, 33}, container));
    write(dir, "fuzz_routine_decode", "wave", withPrefix({3, 96, 1, 1, 1, 50, 2, 9, 4}, waveCompressed));
    // 0x80 selects the separate calls but also moves the time scale, since (0x80 >> 2) % 5 = 2
    // gives 3.0.
    write(dir, "fuzz_routine_decode", "incremental", withPrefix({0x80, 1, 7, 13, 64, 2, 90, 5, 33}, container));
    // 0xA0 sets bits 7 and 5: the separate calls run with a null input routine, so Convert is
    // tried even after Init fails.
    write(dir, "fuzz_routine_decode", "no-input-routine", withPrefix({0xA0, 1, 7, 13, 64, 2, 90, 5, 33}, container));
    write(dir, "fuzz_routine_decode", "no-output-routine", withPrefix({0x40, 1, 7, 13, 64, 2, 90, 5, 33}, container));
    write(dir, "fuzz_decode", "pcm-to-uncreatable-file-incremental", withPrefix({3, 3, 40, 0x81, 2, 0}, Bytes(500, 0x40)));
    write(dir, "fuzz_decode", "container-to-uncreatable-file", withPrefix({0, 4, 40, 1, 0, 0}, container));
    // These seeds take no control bytes, because the target reads its input as the file from the
    // first byte.
    write(dir, "fuzz_tool_header", "container", container);
    write(dir, "fuzz_tool_header", "marked", marked);
    write(dir, "fuzz_tool_header", "old44", old44);
    write(dir, "fuzz_tool_header", "stream", stream);
    write(dir, "fuzz_tool_header", "wave", waveCompressed);
    // One LIST chunk parts the format from the fact chunk and another follows the data, so the
    // data does not end the file; its 9 bytes are an odd length, which RIFF pads to even.
    write(dir, "fuzz_tool_header", "wave-list-before-and-after",
          riffImage({waveFmtChunk(compressedFormat), riffChunk("LIST", Bytes(30, 'x')), waveFactChunk(12), riffChunk("data", marked),
                     riffChunk("LIST", Bytes(9, 'y'))}));
    return 0;
}
