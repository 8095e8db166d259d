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
// analysis does. A run over a later part takes the loudest frame power so
// far and the pitch held before its window from the runs before it, so a
// longer input differs from one whole-input run only where frames outside
// a run would have changed a decision inside it: a louder frame still to
// come (the silence and voicing thresholds are shares of the loudest), a
// pitch path or level fit that settles only beyond the context. On the
// twelve test sentences spoken three times over (6201 frames), 99.6 % of
// the frames are the same. Input that grows much louder after the first
// run differs most: two sentences at -26 dB followed by one at full level
// (658 frames) keep 94 % of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zorvik/enc.h"

namespace zorvik::enc {

// 240 frames (5.4 s) per step keep every sentence of the test material in
// one run; 12 frames (0.27 s) of context cover the analysis windows (512
// samples either side) and the pitch track's and level fit's reach (24
// frames agreed no better with one whole-input run). A run analyses 264
// frames for 240 handed out: 10 % more work than one pass, and frames come
// out at most 252 frames (5.7 s) after their input.
inline constexpr std::size_t kSegmentFrames = 240;
inline constexpr std::size_t kContextFrames = 12;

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
    // What the next run takes from the frames before it: the loudest frame
    // power so far, and the pitch index of the frame just before its window.
    double loudest_ = 0.0;
    int heldPitch_ = -1;
};

}  // namespace zorvik::enc
