// The decoder core: stream facts, frame layout, the fields of the frame being
// decoded, its decoded parameters and the synthesis state. Every buffer is
// allocated once by buildCore; nothing is allocated per frame.
#pragma once

#include <cstdint>

#include "streams/stream_set.h"
#include "synth/synth_state.h"
#include "zorvik/dcmp.h"

namespace zorvik {

inline constexpr std::uint16_t kCodec8k = 1284;    // the only codec decoded
inline constexpr std::uint16_t kCodec11k = 1027;
inline constexpr std::uint16_t kCodec22k = 1541;
inline constexpr std::uint16_t kModeDecode = 2;
inline constexpr int kFieldCount = 14;
inline constexpr int kFrameBits = 54;
inline constexpr int kNominalFrameLength = 180;
inline constexpr int kScratchSamples = 1654;        // the 8-bit scratch block (3308 bytes)

// Per-frame parameter arrays ("decoded-parameter arrays").
struct FrameParams {
    float lsf[10];       // line spectral frequencies, Hz, ascending
    float lpc[10];       // current predictor coefficients
};

struct DecoderCore {
    StreamFacts stream;                // from the compressed header, then construction
    float pitchOffset;                 // mean pitch - pitch-mapping value
    std::uint16_t synthesisMethod;     // 1, 2 or 3 (0: choose 3 on the first frame)
    std::uint16_t mode;                // 2: decoding

    // Frame layout.
    std::uint16_t fieldCount;          // 14
    std::uint16_t frameBits;           // 54
    std::uint8_t* fieldWidths;         // 4, 8, 6, 3, 4, 4, 4, 4, 4, 3, 3, 3, 3, 1
    std::uint16_t bitRate;             // bit/s

    // Frame loop.
    std::uint8_t fields[kFieldCount];  // the frame being decoded
    std::uint16_t bitOffset;           // 0..7 in the first unconsumed input byte
    std::uint16_t framePending;        // unpacked, not yet decoded (output was full)
    std::uint16_t lostFrame;           // set by dcmpIndicateLostFrame
    std::uint16_t stopRequest;         // last answer of the notify routine to event 19

    // Control fields, copied from the record.
    std::uint16_t monotoneSwitch;
    float pitchShift;                  // semitones
    float monotonePitch;               // Hz
    float timeScale;
    const DcmpPitchMapping* pitchMapping;

    // Speed control.
    std::int16_t repeatCount;          // frames one block stands for
    std::int16_t repeatCounter;
    std::uint16_t speedCycleActive;

    std::uint16_t blockLength;         // samples of the last frame's block
    std::int16_t* outputPosition;      // where the current block goes

    // Decoded parameters.
    FrameParams* params;
    float pitchFrequency;              // Hz
    float voicingFraction;             // 0..1
    std::int16_t voicingIndex;         // 0..15
    float frameGain;                   // log10 gain on decoding; linear per-harmonic gain after the driver
    std::uint16_t harmonicCount;       // K1
    std::uint16_t voicedHarmonicCount; // K2
    float sampleRate;                  // 8000.0
    std::uint16_t prevLostFrame;       // lost flag of the previous decoded frame (1 at start)
    std::uint16_t nominalFrameLength;  // 180

    std::int16_t* scratch8;            // block for 8-bit output (kScratchSamples)
    SynthState* synth;
    std::uint16_t coreBuilt;           // 1 while the core exists
};

std::uint16_t createCore(DcmpParamBlock* record, std::uint16_t mode);
std::uint16_t buildCore(DecoderCore& core);
// Frees whatever the core holds, also after a construction that failed half-way.
std::uint16_t releaseCore(DecoderCore& core);
// True while any buffer of the core is allocated (a built or a partly built core):
// tear-down releases such a core too.
bool coreHoldsMemory(const DecoderCore& core);

// Shorthands for the stages.
inline SynthBuffers& buffers(DecoderCore& core) { return *core.synth->buffers; }
inline DriverState& driver(DecoderCore& core) { return core.synth->buffers->driver; }

}  // namespace zorvik
