// The null backend: discards the samples, instantly or at the pace of real
// playback.
#include <chrono>
#include <thread>

#include "platform/waveout_backend.h"

namespace zorvik::platform {
namespace {

class NullBackend final : public WaveBackend {
public:
    explicit NullBackend(bool realtime) : realtime_(realtime) {}

    MMRESULT open(const WAVEFORMATEX& format) override {
        bytesPerSecond_ = format.nAvgBytesPerSec;
        // 20 ms pieces keep pause and reset prompt at real-time pace.
        const std::uint32_t align = format.nBlockAlign;
        piece_ = realtime_ ? (bytesPerSecond_ / 50 / align + 1) * align : 0xFFFFFFFFu;
        return MMSYSERR_NOERROR;
    }
    std::uint32_t pieceBytes() const override { return piece_; }
    void play(const std::uint8_t* /*bytes*/, std::uint32_t count) override {
        if (!realtime_) return;
        std::this_thread::sleep_for(std::chrono::microseconds(1000000ull * count / bytesPerSecond_));
    }
    void close() override {}

private:
    bool realtime_;
    std::uint32_t bytesPerSecond_ = 0;
    std::uint32_t piece_ = 0;
};

}  // namespace

std::unique_ptr<WaveBackend> makeNullBackend(bool realtime) { return std::make_unique<NullBackend>(realtime); }

}  // namespace zorvik::platform
