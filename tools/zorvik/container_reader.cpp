/*
 * Walks the chunks of a compressed speech file, bare or inside a WAVE wrapper, and gathers the
 * findings in one ContainerFacts. inspectContainer goes by the first tag: readWave handles a
 * wrapper and passes the body of its "data" chunk to readContainer, which uses walkChunks for the
 * chunked form. Two limits run through the code: `end`, where the file or chunk stops, and the
 * View, which may hold only the first bytes. Passing `end` means a cut header; passing the View
 * means only that the header goes on. The later functions work from the finished facts.
 */
#include "container_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zorvik::tool {
namespace {

// Bounded little-endian reads from the bytes at hand.
struct View {
    // Offsets count from the start of the file, inside a WAVE wrapper too, so messages can give
    // them as they are.
    std::span<const std::uint8_t> bytes;
    // Subtracts instead of adding, so that a huge offset or count cannot wrap round. With 10
    // bytes, offset 8 and count 4, the second test is 4 <= 2 and fails.
    bool has(std::uint64_t offset, std::uint64_t count) const {
        return offset <= bytes.size() && count <= bytes.size() - offset;
    }
    // The number readers check nothing themselves: has() must have covered the bytes before u16,
    // u32 or f32 is called.
    std::uint16_t u16(std::uint64_t at) const { return std::uint16_t(bytes[at] | bytes[at + 1] << 8); }
    std::uint32_t u32(std::uint64_t at) const {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    }
    float f32(std::uint64_t at) const {
        const std::uint32_t raw = u32(at);
        float value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    bool tagIs(std::uint64_t at, const char* tag) const { return has(at, 4) && std::memcmp(&bytes[at], tag, 4) == 0; }
    // Needs four bytes at `at`. A byte outside 0x20 to 0x7e turns into four characters such as
    // \x00, so the text can be up to 16 long and is fit for messages.
    std::string tag(std::uint64_t at) const {
        std::string text;
        for (int i = 0; i < 4; ++i) {
            const char c = static_cast<char>(bytes[at + i]);
            if (c >= 0x20 && c < 0x7f) {
                text += c;
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(bytes[at + i]));
                text += escaped;
            }
        }
        return text;
    }
};

std::string number(std::uint64_t value) { return std::to_string(value); }

// The end of a stream that goes on beyond the bytes examined: no size
// reaches it, so none is flagged as not fitting and nothing is cut; reads
// are still bounded by the bytes at hand.
constexpr std::uint64_t kUnknownEnd = UINT64_MAX;

// Needs 40 bytes at `body`; the last four are read at body + 36. A later "QEL!" chunk overwrites
// what an earlier one gave, so the last one before the data counts.
void readContainerHeaderBody(const View& view, std::uint64_t body, ContainerFacts& facts) {
    facts.haveHeader = true;
    facts.haveFrameCount = true;
    facts.codec = view.u16(body);
    facts.samplesPerFrame = view.u16(body + 2);
    facts.bytesPerSample = view.u16(body + 4);
    facts.flags = view.u32(body + 8);
    facts.frames = view.u32(body + 12);
    facts.sampleRate = view.u32(body + 20);
    facts.pitchLowest = view.f32(body + 24);
    facts.pitchMean = view.f32(body + 28);
    facts.pitchHighest = view.f32(body + 32);
    facts.gain = view.f32(body + 36);
}

// Notes where the header is cut: `ends` names what ends ("the file" or the
// WAVE data chunk), at byte `at`. It is also a problem, in the same words,
// for `info` to list where it can show the rest.
void noteTruncation(ContainerFacts& facts, const std::string& ends, std::uint64_t at, const std::string& where) {
    // The first cut noted stands: a second call changes neither the text nor the list of problems.
    if (!facts.truncation.empty()) return;
    facts.truncation = "truncated: " + ends + " ends at byte " + number(at) + ", " + where;
    facts.problems.push_back(facts.truncation);
}

// The first bytes of a header that the file may have been cut from.
bool beginsLikeHeader(const View& view, std::uint64_t start, std::uint64_t end) {
    // Compares only as many tag bytes as are present: a 3-byte file "RIF" matches "RIFF", while
    // "hi" matches nothing. With no bytes at all nothing speaks against a cut header, so the
    // answer is yes. `end` must not lie below `start`, or the subtraction wraps.
    const std::uint64_t present = std::min<std::uint64_t>(4, end - start);
    if (present == 0) return true;
    if (!view.has(start, present)) return false;
    for (const char* tag : {"QEL!", "QELh", "qel!", "RIFF"}) {
        if (std::memcmp(&view.bytes[start], tag, present) == 0) return true;
    }
    return false;
}

// The chunk list that starts with "QEL!"; `end` is where the container ends.
void walkChunks(const View& view, std::uint64_t start, std::uint64_t end, const std::string& ends,
                ContainerFacts& facts) {
    facts.form = "QEL!";
    // `at` never passes `end`, because the walk moves on only over a chunk that fits; the
    // subtractions below rely on that. Each pass advances by at least 8 bytes, so chunks of size 0
    // cannot hold the loop up.
    std::uint64_t at = start;
    while (true) {
        // Past `end` the header is truly cut. Past the bytes at hand the file may still hold the
        // rest, so that case sets headerBeyondBytes and leaves truncation empty.
        if (at + 8 > end || !view.has(at, 8)) {
            if (at + 8 > end) {
                noteTruncation(facts, ends, end,
                               at == end ? "before the \"QELd\" chunk" : "inside the chunk header at offset " + number(at));
            } else {
                facts.problems.push_back("the chunk list goes beyond the part of the file examined");
                facts.headerBeyondBytes = true;
            }
            return;
        }
        ChunkEntry chunk{view.tag(at), at, view.u32(at + 4), false};
        chunk.fits = chunk.size <= end - at - 8;
        facts.chunks.push_back(chunk);
        // The data chunk ends the walk, whatever follows it. Example: "QEL!" at 0 takes 48 bytes,
        // so "QELd" at 48 puts dataOffset at 56; in a file of 108 bytes a stated size of 100
        // leaves 52 available and adds a problem, not an error.
        if (view.tagIs(at, "QELd")) {
            facts.haveData = true;
            facts.dataOffset = at + 8;
            facts.dataSize = chunk.size;
            facts.dataAvailable = chunk.fits ? chunk.size : end - at - 8;
            // openEnded() looks at the frame count, so the placeholder size is recognised only
            // when the "QEL!" chunk came first. `fits` stays false, and `open` tells why.
            if (!chunk.fits && facts.openEnded() && chunk.size == kOpenFrameCount) {
                facts.chunks.back().open = true;
            } else if (!chunk.fits) {
                facts.problems.push_back("chunk \"QELd\" states " + number(chunk.size) + " bytes but only " +
                                         number(facts.dataAvailable) + " follow");
            }
            return;
        }
        // Ahead of the data, a chunk that does not fit means "QELd" cannot be reached, so this
        // counts as a cut header.
        if (!chunk.fits) {
            noteTruncation(facts, ends, end,
                           "inside chunk \"" + chunk.tag + "\" at offset " + number(at) + " (which states " +
                               number(chunk.size) + " bytes)");
            return;
        }
        if (view.tagIs(at, "QEL!")) {
            // A size other than 40 is noted and stepped over without reading any field; clearing
            // headerChunksWhole then makes compactHeader return nothing.
            if (chunk.size != 40) {
                facts.headerChunksWhole = false;
                facts.problems.push_back("chunk \"QEL!\" has size " + number(chunk.size) +
                                         "; the decoder needs 40");
            } else if (view.has(at + 8, 40)) {
                readContainerHeaderBody(view, at + 8, facts);
                facts.headerChunkOffset = at;
            } else {
                facts.headerChunksWhole = false;
                facts.headerBeyondBytes = true;
            }
        }
        // There is no padding here, unlike in readWave: a body of 5 bytes moves `at` by 13, not
        // 14.
        at += 8 + chunk.size;
    }
}

void readContainer(const View& view, std::uint64_t start, std::uint64_t end, const std::string& ends,
                   ContainerFacts& facts) {
    // Both limits are tested because a WAVE "data" chunk of, say, 6 bytes can end long before the
    // bytes at hand do.
    if (!view.has(start, 8) || start + 8 > end) {
        facts.error = "too short to hold a compressed speech header";
        if (start + 8 <= end) facts.headerBeyondBytes = true;
        // An empty input goes straight into truncation without an entry in problems; headerFault
        // reports it from there.
        if (end == 0) {
            facts.truncation = "the input is empty";
        } else if (start + 8 > end && beginsLikeHeader(view, start, end)) {
            noteTruncation(facts, ends, end,
                           end == start ? "before the compressed speech header"
                                        : "inside the compressed speech header at offset " + number(start));
        }
        return;
    }
    if (view.tagIs(start, "QEL!")) {
        walkChunks(view, start, end, ends, facts);
    } else if (view.tagIs(start, "QELh")) {
        facts.form = "QELh";
        // This size counts the whole header with its tag, whereas the 40 of a "QEL!" chunk leaves
        // out the 8 bytes before its body. It is checked against both limits before any field is
        // read, so the reads below stay in bounds.
        const std::uint32_t size = view.u32(start + 4);
        if ((size != 40 && size != 44) || size > end - start || !view.has(start, size)) {
            facts.error = "older header with size " + number(size) + " (40 or 44 expected)";
            // Only a size that is valid in itself and runs past `end` shows a cut; any other size
            // just leaves the error.
            if ((size == 40 || size == 44) && size > end - start) {
                noteTruncation(facts, ends, end, "inside the \"QELh\" header at offset " + number(start));
            }
            return;
        }
        facts.haveHeader = true;
        facts.haveFrameCount = true;
        facts.codec = view.u16(start + 8);
        facts.samplesPerFrame = view.u16(start + 10);
        facts.bytesPerSample = view.u16(start + 12);
        facts.frames = view.u32(start + 16);
        facts.sampleRate = view.u32(start + 24);
        facts.pitchLowest = view.f32(start + 28);
        facts.pitchMean = view.f32(start + 32);
        facts.pitchHighest = view.f32(start + 36);
        // The 40-byte header stops before the gain field, so the gain is taken as 1.
        facts.gain = size == 44 ? view.f32(start + 40) : 1.0f;
        facts.haveData = true;
        facts.dataOffset = start + size;
        facts.dataEndUnknown = end == kUnknownEnd;
        // Without a known end, `end` is UINT64_MAX and would give a senseless size, so the bytes
        // at hand are counted instead. Neither subtraction wraps, since the header was found to
        // lie within both limits.
        facts.dataSize = (facts.dataEndUnknown ? view.bytes.size() : end) - facts.dataOffset;
        facts.dataAvailable = facts.dataSize;
    } else if (view.tagIs(start, "qel!")) {
        facts.form = "qel!";
        if (!view.has(start, 16) || view.u16(start + 4) != 16) {
            facts.error = "stream header whose size is not 16";
            if (start + 16 > end) noteTruncation(facts, ends, end, "inside the 16-byte \"qel!\" stream header");
            return;
        }
        // haveFrameCount stays false for this form, so openEnded() is false, and the frame check
        // in inspectContainer and shortInputNote both pass it over.
        facts.haveHeader = true;
        facts.codec = view.u16(start + 6);
        facts.flags = view.u32(start + 8);
        facts.samplesPerFrame = view.u16(start + 12);
        // This and the next value are fixed, not read from the header. The rate equals
        // kSpeechRate, so rateRefusal lets a stream without a wrapper through.
        facts.sampleRate = 8000;
        facts.bytesPerSample = 1;
        facts.haveData = true;
        facts.dataOffset = start;  // the decoder starts on the header's own bytes
        facts.dataEndUnknown = end == kUnknownEnd;
        facts.dataSize = (facts.dataEndUnknown ? view.bytes.size() : end) - start;
        facts.dataAvailable = facts.dataSize;
    } else {
        facts.error = "not a compressed speech file (it begins with \"" + view.tag(start) + "\")";
    }
}

void readWave(const View& view, std::uint64_t end, ContainerFacts& facts) {
    WaveFacts& wave = facts.wave;
    wave.present = true;
    // tagIs checks its own bounds, so a file of fewer than 12 bytes ends up here too, and only
    // that case is called a cut.
    if (!view.tagIs(8, "WAVE")) {
        facts.error = "a RIFF file that is not WAVE";
        if (end < 12) noteTruncation(facts, "the file", end, "inside the RIFF header");
        return;
    }
    std::uint64_t at = 12;
    while (true) {
        if (at + 8 > end || !view.has(at, 8)) {
            // Running out of chunks is an error here, not just a problem as in walkChunks: without
            // "data" there is no container to look into.
            facts.error = "a WAVE file without a \"data\" chunk";
            if (at + 8 <= end) facts.headerBeyondBytes = true;
            if (at + 8 > end) {
                noteTruncation(facts, "the file", end,
                               at == end ? "before the \"data\" chunk"
                                         : "inside the chunk header at offset " + number(at));
            }
            return;
        }
        ChunkEntry chunk{view.tag(at), at, view.u32(at + 4), false};
        chunk.fits = chunk.size <= end - at - 8;
        wave.chunks.push_back(chunk);
        // The fields used lie in the first 16 bytes, and a longer body is stepped over. A later
        // "fmt " replaces an earlier one. One that is too short, or not wholly at hand, clears
        // chunksWhole, and compactHeader then returns nothing.
        if (view.tagIs(at, "fmt ")) {
            if (chunk.size >= 16 && view.has(at + 8, 16)) {
                wave.haveFormat = true;
                wave.formatTag = view.u16(at + 8);
                wave.channels = view.u16(at + 10);
                wave.sampleRate = view.u32(at + 12);
                wave.bytesPerSecond = view.u32(at + 16);
                wave.blockAlign = view.u16(at + 20);
                wave.bitsPerSample = view.u16(at + 22);
            } else {
                wave.chunksWhole = false;
            }
        }
        // A "fact" chunk of fewer than 4 bytes is passed over and leaves chunksWhole as it is.
        if (view.tagIs(at, "fact") && chunk.size >= 4) {
            if (view.has(at + 8, 4)) {
                wave.haveFact = true;
                wave.factFrames = view.u32(at + 8);
            } else {
                wave.chunksWhole = false;
            }
        }
        if (view.tagIs(at, "data")) {
            // A missing or foreign format is only a problem at this point: the container is still
            // read, and pcmWaveRefusal decides on the format later.
            if (!wave.haveFormat) facts.problems.push_back("the WAVE file has no \"fmt \" chunk before \"data\"");
            else if (wave.formatTag != 98) {
                facts.problems.push_back("WAVE format tag " + number(wave.formatTag) +
                                         " is not compressed speech (98)");
            }
            wave.haveData = true;
            wave.dataOffset = at + 8;
            wave.dataSize = static_cast<std::uint32_t>(chunk.size);
            // The container may not run past its chunk even if the file goes on. If the chunk
            // claims more than the file holds, the file's end is the limit, and the text passed as
            // `ends` names whichever applies.
            const std::uint64_t dataEnd = chunk.fits ? at + 8 + chunk.size : end;
            const std::size_t problemsBefore = facts.problems.size();
            readContainer(view, at + 8, dataEnd, chunk.fits ? "the \"data\" chunk" : "the file", facts);
            // Whether the size is a placeholder is known once the header is read.
            if (!chunk.fits && facts.openEnded() && chunk.size == kOpenFrameCount) {
                wave.chunks.back().open = true;
            } else if (!chunk.fits) {
                // Found only after the container was read, this problem is inserted at the
                // remembered position, so that the wrapper's trouble is listed ahead of the
                // container's own.
                facts.problems.insert(facts.problems.begin() + static_cast<std::ptrdiff_t>(problemsBefore),
                                      "chunk \"data\" states " + number(chunk.size) + " bytes but only " +
                                          number(end - at - 8) + " follow");
            }
            return;
        }
        if (!chunk.fits) {
            facts.error = "chunk \"" + chunk.tag + "\" at offset " + number(at) + " states " + number(chunk.size) +
                          " bytes, more than the file holds";
            noteTruncation(facts, "the file", end,
                           "inside chunk \"" + chunk.tag + "\" at offset " + number(at) + " (which states " +
                               number(chunk.size) + " bytes)");
            return;
        }
        // RIFF pads an odd body to an even length: size 5 moves `at` by 8 + 5 + 1 = 14.
        at += 8 + chunk.size + (chunk.size & 1);
    }
}

}  // namespace

// Only the readers set `error`. The checks after them add to `problems`, so a caller can still
// show a file with a strange codec or rate.
ContainerFacts inspectContainer(std::span<const std::uint8_t> bytes, std::uint64_t fileSize, bool endKnown) {
    ContainerFacts facts;
    facts.fileSize = fileSize;
    facts.endKnown = endKnown;
    facts.bytesExamined = bytes.size();
    const View view{bytes};
    const std::uint64_t end = endKnown ? fileSize : kUnknownEnd;
    if (view.tagIs(0, "RIFF")) {
        readWave(view, end, facts);
    } else {
        readContainer(view, 0, end, "the file", facts);
    }
    // After an error the facts are only partly filled, and comparing them would add misleading
    // problems.
    if (!facts.error.empty()) return facts;
    // Of data that runs on beyond the bytes examined, only those are known to be there.
    if (!endKnown && facts.haveData && facts.dataOffset + facts.dataAvailable > bytes.size()) {
        // Example: "QELd" states 100000 bytes at dataOffset 56 and 8192 bytes were examined, so
        // 8192 - 56 = 8136 are available. dataSize keeps the stated figure.
        facts.dataAvailable = bytes.size() > facts.dataOffset ? bytes.size() - facts.dataOffset : 0;
        facts.dataEndUnknown = true;
    }
    if (facts.haveHeader && facts.codec != 1284) {
        facts.problems.push_back("codec " + number(facts.codec) + " is not the one this decoder knows (1284)");
    }
    if (facts.haveHeader && facts.sampleRate != 8000) {
        facts.problems.push_back("sample rate " + number(facts.sampleRate) + " Hz (the speech is made at 8000 Hz)");
    }
    if (facts.haveHeader && facts.samplesPerFrame != kSamplesPerFrame) {
        facts.problems.push_back("samples per frame " + number(facts.samplesPerFrame) + " (the decoder makes " +
                                 number(kSamplesPerFrame) + ")");
    }
    if (facts.haveData && facts.haveFrameCount && !facts.openEnded()) {
        // Only a "QELd" chunk states its size; the older header's data runs
        // to the end, which a stream that goes on has not shown.
        const bool sizeKnown = !facts.dataEndUnknown || facts.form == "QEL!";
        // Compares the header with itself, without regard to what the file holds. Three frames
        // take 162 bits, rounded up to 21 bytes, so a data size of 20 is reported here.
        if (sizeKnown && facts.dataSize < facts.frameBytes()) {
            facts.problems.push_back(number(facts.frames) + " frames need " + number(facts.frameBytes()) +
                                     " bytes but the data holds " + number(facts.dataSize));
        } else if (!facts.dataEndUnknown && facts.dataAvailable < facts.frameBytes()) {
            // The stated size is enough but the file stops early: 100 frames need 675 bytes, and
            // with 600 present the message says 75.
            facts.problems.push_back("the file ends " + number(facts.frameBytes() - facts.dataAvailable) +
                                     " bytes before the last frame");
        }
    }
    if (facts.form == "QEL!" && !facts.haveHeader) {
        facts.problems.push_back("no usable \"QEL!\" header chunk");
    }
    return facts;
}

// Example: 100 frames last 100 * 180 / 8000 = 2.25 seconds. The conversion to double comes first,
// so the product cannot overflow and fractions are kept. A stream header leaves `frames` at 0 and
// so gives 0 seconds.
double ContainerFacts::durationSeconds() const {
    return double(openEnded() ? framesInData() : frames) * kSamplesPerFrame / kSpeechRate;
}

std::string shortInputNote(const ContainerFacts& facts, std::uint32_t framesDecoded) {
    // Without the openEnded() test, the placeholder count 0xFFFFFFFF would make a complete decode
    // look short.
    if (!facts.error.empty() || !facts.haveFrameCount || framesDecoded >= facts.frames || facts.openEnded())
        return {};
    return "the input ends after " + number(framesDecoded) + " of the " + number(facts.frames) +
           " frames its header states; the output holds those";
}

std::string pcmWaveRefusal(const ContainerFacts& facts) {
    const WaveFacts& w = facts.wave;
    // facts.error is deliberately not tested: PCM samples seldom begin with a known tag, so
    // readContainer will mostly have set it, and the format tag gives the clearer reason.
    if (!w.present || !w.haveFormat || w.formatTag == 98) return {};
    const char* kind = w.formatTag == 1 ? "a PCM WAVE file" : w.formatTag == 3 ? "a floating-point WAVE file"
                                                                              : "a WAVE file";
    return std::string(kind) + " (format tag " + number(w.formatTag) +
           "), not compressed speech (format tag 98); zorvik encode makes compressed speech of it";
}

// The output is labelled with the WAVE wrapper's rate, or else with the
// container's; the samples are made at 8000 Hz whatever either says, so any
// other label would play them at the wrong speed (48000 Hz: 6 times too
// fast; 0 Hz: a file no reader opens). Such a header is refused rather than
// relabelled: it is damaged or not made for this decoder, and `info` shows it.
std::string rateRefusal(const ContainerFacts& facts) {
    if (!facts.error.empty() || !facts.haveHeader) return {};
    const bool wrapped = facts.wave.present && facts.wave.haveFormat;
    // The wrapper's rate wins when there is one. A WAVE header of 48000 Hz around a container of
    // 8000 Hz is refused; the reverse passes here and shows up only among the problems of
    // inspectContainer.
    const std::uint32_t rate = wrapped ? facts.wave.sampleRate : facts.sampleRate;
    if (rate == kSpeechRate) return {};
    return std::string(wrapped ? "the WAVE header" : "the header") + " states a sample rate of " + number(rate) +
           " Hz, but the speech is made at " + number(kSpeechRate) +
           " Hz; refusing to write it at the wrong speed (zorvik info shows the header)";
}

namespace {

// Writes the low byte first on any machine: 16 becomes 10 00 00 00 in hex.
void putLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Checks nothing: the range must lie inside `bytes`. compactHeader sees to that by first asking
// for all of [0, dataOffset).
void putBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes, std::uint64_t at,
              std::size_t count) {
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
}

void putTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

// The format is tested first, so that a PCM file is named as such even if it is also cut short.
// facts.error is not consulted: a file with an unknown tag gives an empty string here, and a
// caller has to look at the error itself.
std::string headerFault(const ContainerFacts& facts) {
    if (std::string pcm = pcmWaveRefusal(facts); !pcm.empty()) return pcm;
    if (!facts.truncation.empty()) return facts.truncation;
    if (facts.headerBeyondBytes) {
        return "the header goes on beyond its first " + number(facts.bytesExamined) +
               " bytes, further than the decoder reads a header";
    }
    return {};
}

std::string inputRefusal(const ContainerFacts& facts) {
    if (std::string fault = headerFault(facts); !fault.empty()) return fault;
    return rateRefusal(facts);
}

// The longest result is 112 bytes: 12 for the RIFF start, 24 for "fmt ", 12 for "fact", 8 for the
// "data" chunk header, 48 for "QEL!" and 8 for the "QELd" chunk header.
std::vector<std::uint8_t> compactHeader(std::span<const std::uint8_t> bytes, const ContainerFacts& facts) {
    const View view{bytes};
    const WaveFacts& w = facts.wave;
    // The pieces copied below all lie before dataOffset, so the one has() test covers every copy.
    if (!facts.error.empty() || !facts.truncation.empty() || !facts.haveData || !view.has(0, facts.dataOffset)) {
        return {};
    }
    std::vector<std::uint8_t> out;
    std::uint64_t container = 0;
    if (w.present) {
        if (!w.chunksWhole || !w.haveData) return {};
        // The reader takes the last "fmt " and "fact" before "data"; the
        // RIFF size is not examined. A header without "fmt " stays without.
        putBytes(out, bytes, 0, 12);
        if (w.haveFormat) {
            putTag(out, "fmt ");
            putLe32(out, 16);
            // Picks the same chunk whose fields readWave kept, the last one of at least 16 bytes.
            // haveFormat ensures that one exists, so the offset 0 is not used; the 8 added below
            // steps over the chunk header.
            const std::uint64_t fmt = [&] {
                std::uint64_t last = 0;
                for (const ChunkEntry& c : w.chunks) {
                    if (c.tag == "fmt " && c.size >= 16) last = c.offset;
                }
                return last;
            }();
            putBytes(out, bytes, fmt + 8, 16);
        }
        if (w.haveFact) {
            putTag(out, "fact");
            putLe32(out, 4);
            putLe32(out, w.factFrames);
        }
        // The stated size is kept: without a count elsewhere the frame count
        // is derived from it.
        putTag(out, "data");
        putLe32(out, w.dataSize);
        container = w.dataOffset;
    }
    // 48 bytes are the chunk header and its body of 40. The 8 bytes before dataOffset are the
    // "QELd" tag and size, copied as stated, so an open placeholder size survives.
    if (facts.form == "QEL!") {
        if (!facts.headerChunksWhole || !facts.haveHeader) return {};
        putBytes(out, bytes, facts.headerChunkOffset, 48);
        putBytes(out, bytes, facts.dataOffset - 8, 8);
    } else {
        // The older header and the stream header are single records.
        putBytes(out, bytes, container, static_cast<std::size_t>(facts.dataOffset - container));
    }
    // For a stream header dataOffset is the container's own start, so nothing is copied for it:
    // its 16 bytes count as data. Without a wrapper the result is then empty although nothing is
    // wrong, and it stands for zero bytes.
    return out;
}

std::uint64_t frameBytesInData(const ContainerFacts& facts) {
    const WaveFacts& w = facts.wave;
    if (!w.present || !w.haveData) return UINT64_MAX;
    // A file's reader stops at the data chunk's end, which it caps at 2^32 - 1.
    const std::uint64_t end = std::min<std::uint64_t>(w.dataOffset + w.dataSize, UINT32_MAX);
    // Example: a "data" body at 56 with a size of 1000 ends at 1056; behind a 44-byte "QELh"
    // header the frames start at 100, which leaves 956 bytes. The stated size is used, so the file
    // may hold fewer. An end at or before the first frame gives 0 instead of wrapping.
    return end > facts.dataOffset ? end - facts.dataOffset : 0;
}

}  // namespace zorvik::tool
