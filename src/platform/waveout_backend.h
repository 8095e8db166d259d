// The small interface behind every wave-out device: one backend object per
// open device. All its functions run on the device's worker thread, except
// open and close, which run on the thread that opens or closes the device;
// never two at once. None of them may post messages or call library code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/waveout.h"

namespace zorvik::platform {

class WaveBackend {
public:
    virtual ~WaveBackend() = default;
    // The format has already passed checkPcmFormat.
    virtual MMRESULT open(const WAVEFORMATEX& format) = 0;
    // Largest piece handed to play at once; pause and reset act between pieces.
    virtual std::uint32_t pieceBytes() const = 0;
    // Returns once the bytes are played (or safely handed to the card).
    virtual void play(const std::uint8_t* bytes, std::uint32_t count) = 0;
    // The queue has run dry: returns once everything handed over is heard.
    virtual void drain() {}
    // Reset: drops what has been handed over and not yet heard.
    virtual void discard() {}
    virtual void close() = 0;
};

// PCM with 8 or 16 bits, 1 or 2 channels, consistent block size and rate.
MMRESULT checkPcmFormat(const WAVEFORMATEX& format);

std::unique_ptr<WaveBackend> makeNullBackend(bool realtime);
std::unique_ptr<WaveBackend> makeCaptureBackend(const std::string& path);
#if ZORVIK_WITH_ALSA
std::unique_ptr<WaveBackend> makeAlsaBackend(const std::string& pcmName);
#endif

}  // namespace zorvik::platform
