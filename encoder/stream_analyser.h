// The analysis of an input of any length in constant memory.
//
// The frame analysis (analyse.h) judges a frame against its neighbours: the
// pitch track, the level fit and the voicing edges look a few frames ahead
// and behind, and its silence and voicing thresholds are relative to the
// loudest frame it sees. The stream runs it over a window that slides in
// steps of kSegmentFrames: each run sees kContextFrames of analysed input
// before the step and kContextFrames after it, and hands out only the
// frames of the step. An input of at most kSegmentFrames + kContextFrames
// frames is analysed in one run at the end, exactly as the whole-input
// analysis does; a longer one differs from it only where the frames outside
// a run would have changed a decision inside it (a louder frame further
// away, a pitch path that settles later).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zorvik/enc.h"

namespace zorvik::enc {

// 240 frames (5.4 s) per step keep every sentence of the test material in
// one run; 24 frames (0.54 s) of context cover the pitch track's settling
// and the level fit's reach many times over. A run analyses 288 frames for
// 240 handed out: 20 % more work than one pass, and frames come out at most
// 264 frames (5.9 s) after their input.
inline constexpr std::size_t kSegmentFrames = 240;
inline constexpr std::size_t kContextFrames = 24;

class StreamAnalyser {
public:
    // Reserves all the memory the stream will use; ZENC_E_MEMORY if it cannot.
    std::uint16_t open();
    // Takes samples at 8000 Hz; frames become ready as the window moves on.
    // The caller takes them between feeds, or they wait in memory.
    std::uint16_t feed(const std::int16_t* samples, std::size_t count);
    // The end of the input: the remaining frames become ready.
    std::uint16_t flush();
    // Moves up to `capacity` ready frames to `out`; returns how many.
    std::size_t take(ZencFrame* out, std::size_t capacity);
    std::size_t ready() const { return ready_.size() - readyHead_; }
    bool flushed() const { return flushed_; }
    std::uint64_t framesAnalysed() const { return committed_; }

private:
    std::uint16_t run(bool last);

    std::vector<std::int16_t> samples_;   // input from sample bufferStart_ on
    std::uint64_t bufferStart_ = 0;       // absolute index of samples_[0]; a frame boundary
    std::uint64_t received_ = 0;          // samples fed so far
    std::uint64_t committed_ = 0;         // frames handed to ready_
    std::vector<ZencFrame> window_;       // one run's frames
    std::vector<ZencFrame> ready_;        // analysed, not yet taken, from readyHead_ on
    std::size_t readyHead_ = 0;
    bool flushed_ = false;
};

}  // namespace zorvik::enc
