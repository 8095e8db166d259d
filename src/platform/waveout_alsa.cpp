// The ALSA backend: a sound card through libasound. ALSA's own "null" PCM
// accepts everything and plays nothing, so it runs without hardware.
#include <alsa/asoundlib.h>

#include "platform/waveout_backend.h"

namespace zorvik::platform {
namespace {

constexpr unsigned kLatencyMicroseconds = 100000;
constexpr std::uint32_t kPieceFrames = 800;  // 100 ms at 8000 Hz

// The interface counts bytes and ALSA counts frames; frameBytes_ converts between them.
class AlsaBackend final : public WaveBackend {
public:
    explicit AlsaBackend(std::string name) : name_(std::move(name)) {}
    // Needed when open fails on the format: softOpen then drops the backend without calling close.
    ~AlsaBackend() override {
        if (pcm_ != nullptr) snd_pcm_close(pcm_);
    }

    MMRESULT open(const WAVEFORMATEX& format) override {
        if (snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
            pcm_ = nullptr;
            return MMSYSERR_BADDEVICEID;
        }
        const snd_pcm_format_t sampleFormat = format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
        // The 1 allows ALSA to resample when the card lacks the rate.
        if (snd_pcm_set_params(pcm_, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                               format.nSamplesPerSec, 1, kLatencyMicroseconds) < 0)
            return WAVERR_BADFORMAT;
        frameBytes_ = format.nBlockAlign;
        return MMSYSERR_NOERROR;
    }
    // Whole frames only: 16-bit stereo gives 800 * 4 = 3200 bytes.
    std::uint32_t pieceBytes() const override { return kPieceFrames * frameBytes_; }
    void play(const std::uint8_t* bytes, std::uint32_t count) override {
        // Rounds down, so trailing bytes short of a frame are not played: 1001 bytes of 2-byte
        // frames give 500.
        snd_pcm_uframes_t frames = count / frameBytes_;
        while (frames > 0) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm_, bytes, frames);
            if (written < 0) {
                // An underrun between buffers is normal; anything else loses the piece.
                if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) return;
                // Nothing was taken, so the same frames are offered again.
                continue;
            }
            // A write may take fewer frames than offered; the loop goes on with the rest.
            frames -= static_cast<snd_pcm_uframes_t>(written);
            bytes += static_cast<std::size_t>(written) * frameBytes_;
        }
    }
    void drain() override {
        // Blocks until the pending frames are played and stops the PCM, which must be prepared
        // again before the next write.
        snd_pcm_drain(pcm_);
        snd_pcm_prepare(pcm_);
    }
    void discard() override {
        // Unlike drain, this throws pending frames away at once.
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
    }
    void close() override {
        if (pcm_ != nullptr) snd_pcm_close(pcm_);
        // Cleared so that the destructor does not close the PCM again.
        pcm_ = nullptr;
    }

private:
    std::string name_;
    snd_pcm_t* pcm_ = nullptr;
    // Not 0 before open, as play divides by it.
    std::uint32_t frameBytes_ = 1;
};

}  // namespace

std::unique_ptr<WaveBackend> makeAlsaBackend(const std::string& pcmName) {
    return std::make_unique<AlsaBackend>(pcmName);
}

}  // namespace zorvik::platform
