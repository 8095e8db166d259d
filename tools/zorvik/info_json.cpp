/*
 * Turns the facts gathered about a container into one JSON object, built by appending to a single
 * string from top to bottom. Schema, file, size, header, chunks and problems are written for every
 * input; the other members appear only when the matching flag in the facts is set, so a reader
 * must test for their presence. Text goes through jsonString, which keeps odd bytes valid JSON,
 * and floating-point values through jsonNumber, which writes null for one that is not finite.
 */
#include "info_json.h"

#include "json_text.h"

namespace zorvik::tool {
namespace {

// An empty list gives "[]". The "open" member is written only when true, so its absence means
// false.
std::string jsonChunks(const std::vector<ChunkEntry>& chunks) {
    std::string out = "[";
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const ChunkEntry& c = chunks[i];
        out += (i ? ", " : "") + std::string("{\"tag\": ") + jsonString(c.tag) +
               ", \"offset\": " + std::to_string(c.offset) + ", \"size\": " + std::to_string(c.size) +
               ", \"fits\": " + (c.fits ? "true" : "false") + (c.open ? ", \"open\": true" : "") + "}";
    }
    return out + "]";
}

}  // namespace

std::string infoJson(const std::string& input, const ContainerFacts& f) {
    // Each later member brings its own leading comma, so an optional one can be left out without
    // leaving a stray comma.
    std::string out = "{\n  \"schema\": 1,\n  \"file\": " + jsonString(input) +
                      ",\n  \"size\": " + std::to_string(f.fileSize);
    if (f.wave.present) {
        const WaveFacts& w = f.wave;
        out += ",\n  \"wave\": {\"formatTag\": " + std::to_string(w.formatTag) +
               ", \"channels\": " + std::to_string(w.channels) + ", \"sampleRate\": " + std::to_string(w.sampleRate) +
               ", \"bytesPerSecond\": " + std::to_string(w.bytesPerSecond) +
               ", \"blockAlign\": " + std::to_string(w.blockAlign) +
               ", \"bitsPerSample\": " + std::to_string(w.bitsPerSample) + ", \"chunks\": " + jsonChunks(w.chunks) +
               "}";
    }
    out += ",\n  \"header\": " + jsonString(f.form) + ",\n  \"chunks\": " + jsonChunks(f.chunks);
    if (f.haveHeader) {
        out += ",\n  \"codec\": " + std::to_string(f.codec) +
               ",\n  \"samplesPerFrame\": " + std::to_string(f.samplesPerFrame) +
               ",\n  \"bytesPerSample\": " + std::to_string(f.bytesPerSample) +
               ",\n  \"flags\": " + std::to_string(f.flags) +
               ",\n  \"sampleRate\": " + std::to_string(f.sampleRate);
        // Tested before haveFrameCount, so an open-ended input takes this branch even if both
        // hold, and gets no "pitch" member.
        if (f.openEnded()) {
            // The count a decode gives; the header states none.
            out += ",\n  \"frames\": " + std::to_string(f.framesInData()) + ",\n  \"framesOpenEnded\": true" +
                   ",\n  \"durationSeconds\": " + jsonNumber(f.durationSeconds()) +
                   ",\n  \"gain\": " + jsonNumber(f.gain);
        } else if (f.haveFrameCount) {
            out += ",\n  \"frames\": " + std::to_string(f.frames) +
                   ",\n  \"durationSeconds\": " + jsonNumber(f.durationSeconds()) +
                   ",\n  \"pitch\": {\"lowest\": " + jsonNumber(f.pitchLowest) + ", \"mean\": " +
                   jsonNumber(f.pitchMean) + ", \"highest\": " + jsonNumber(f.pitchHighest) + "}" +
                   ",\n  \"gain\": " + jsonNumber(f.gain);
        }
    }
    if (f.haveData) {
        out += ",\n  \"dataOffset\": " + std::to_string(f.dataOffset) +
               ",\n  \"dataSize\": " + std::to_string(f.dataSize) +
               ",\n  \"dataAvailable\": " + std::to_string(f.dataAvailable);
    }
    out += ",\n  \"problems\": [";
    // The comma goes before every entry but the first: two problems give ["a", "b"], none gives
    // [].
    for (std::size_t i = 0; i < f.problems.size(); ++i) out += (i ? ", " : "") + jsonString(f.problems[i]);
    return out + "]\n}\n";
}

}  // namespace zorvik::tool
