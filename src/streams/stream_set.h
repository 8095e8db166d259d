// What the stream handlers work on, as a struct of their own: the two
// handlers and their stream objects, the record they serve, and the facts
// of the stream that the header readers fill in and the header writers
// describe. The instance holds one as its first member, so a handler
// reaches it from the record's `instance` without knowing the instance.
#pragma once

#include <cstdint>

#include "streams/stream.h"
#include "zorvik/dcmp.h"

namespace zorvik {

// The tag of the object that holds the streams: the instance.
inline constexpr std::uint32_t kInstanceTag = 0xc0dec0deu;

// Facts of the stream: from its header, then from decoder construction.
struct StreamFacts {
    std::uint16_t codecId;
    std::uint16_t samplesPerFrame;
    std::uint32_t inputSampleRate;        // Hz
    std::uint32_t outputSampleRate;       // Hz; must equal the input rate
    std::uint16_t bytesPerSample;         // output sample size, 1 or 2
    float pitchMin, pitchMean, pitchMax;  // Hz, from the header
    float streamGain;                     // 1.0 after construction
    std::uint16_t channels;               // of the input, which every conversion keeps
};

struct StreamSet {
    std::uint32_t tag;           // kInstanceTag while the instance lives
    StreamHandler outputHandler;
    void* outputStream;          // OutputStream, or the sound device's stream; starts with its tag
    StreamHandler inputHandler;
    InputStream* inputStream;
    DcmpParamBlock* record;      // the record that owns the instance
    StreamFacts* facts;          // the decoder core's stream facts
};

// The streams of the record's instance (nullptr when it has none).
inline StreamSet* streamsOf(const DcmpParamBlock* record) {
    return reinterpret_cast<StreamSet*>(record->instance);
}

inline OutputStream* outputStreamOf(StreamSet* streams) { return static_cast<OutputStream*>(streams->outputStream); }
inline std::uint32_t outputTagOf(const StreamSet* streams) {
    return streams->outputStream ? *static_cast<const std::uint32_t*>(streams->outputStream) : 0;
}

}  // namespace zorvik
