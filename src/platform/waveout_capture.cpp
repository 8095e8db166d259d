// The capture backend: every byte played is appended to a WAVE file, whose
// lengths are filled in when the device closes. Each device opened writes
// the file anew, so one playback gives one file.
#include <cstdio>

#include "platform/waveout_backend.h"

namespace zorvik::platform {
namespace {

constexpr std::uint32_t kHeaderBytes = 44;

// Stores the low byte first whatever the host's byte order, as WAVE fields need; bits above the
// sixteenth are dropped. 0x1234 becomes 34 12.
void putU16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}
void putU32(std::uint8_t* at, std::uint32_t value) {
    putU16(at, value & 0xFFFFu);
    putU16(at + 2, value >> 16);
}

class CaptureBackend final : public WaveBackend {
public:
    explicit CaptureBackend(std::string path) : path_(std::move(path)) {}
    ~CaptureBackend() override {
        if (file_ != nullptr) std::fclose(file_);
    }

    MMRESULT open(const WAVEFORMATEX& format) override {
        format_ = format;
        file_ = std::fopen(path_.c_str(), "wb");
        if (file_ == nullptr) return MMSYSERR_ERROR;
        // The data count is still 0 here, so this first header mainly reserves the 44 bytes that
        // close() overwrites.
        return writeHeader() ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
    }
    std::uint32_t pieceBytes() const override { return 0xFFFFFFFFu; }
    void play(const std::uint8_t* bytes, std::uint32_t count) override {
        // Counts what fwrite accepted rather than what was asked for, so a short write does not
        // inflate the length in the header. Needs a successful open().
        dataBytes_ += static_cast<std::uint32_t>(std::fwrite(bytes, 1, count, file_));
    }
    void close() override {
        if (file_ == nullptr) return;
        // Rewinds to rewrite the whole header now that the data count is final; if the seek fails,
        // nothing is written, since the header would land after the samples.
        if (std::fseek(file_, 0, SEEK_SET) == 0) writeHeader();
        std::fclose(file_);
        // Keeps a repeated close() and the destructor from closing the same file again.
        file_ = nullptr;
    }

private:
    bool writeHeader() {
        std::uint8_t h[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
        // The RIFF length leaves out its own first 8 bytes: 1000 data bytes give 36 + 1000 = 1036.
        putU32(h + 4, kHeaderBytes - 8 + dataBytes_);
        // Size of the format fields that follow, offsets 20 to 35.
        putU32(h + 16, 16);
        putU16(h + 20, format_.wFormatTag);
        putU16(h + 22, format_.nChannels);
        putU32(h + 24, format_.nSamplesPerSec);
        putU32(h + 28, format_.nAvgBytesPerSec);
        putU16(h + 32, format_.nBlockAlign);
        putU16(h + 34, format_.wBitsPerSample);
        h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
        putU32(h + 40, dataBytes_);
        return std::fwrite(h, 1, kHeaderBytes, file_) == kHeaderBytes;
    }

    std::string path_;
    std::FILE* file_ = nullptr;
    WAVEFORMATEX format_{};
    std::uint32_t dataBytes_ = 0;
};

}  // namespace

std::unique_ptr<WaveBackend> makeCaptureBackend(const std::string& path) {
    return std::make_unique<CaptureBackend>(path);
}

}  // namespace zorvik::platform
