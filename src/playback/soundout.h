// The sound-device output stream: three 8192-byte buffers that circulate
// between the decoder and the wave-out device.
#pragma once

#include <cstdint>

#include "platform/global_memory.h"
#include "platform/messages.h"
#include "platform/waveout.h"

namespace zorvik {

struct Instance;

inline constexpr int kDeviceBufferCount = 3;
inline constexpr std::uint32_t kDeviceBufferBytes = 8192;
inline constexpr std::uint32_t kWaveHeaderBytes = 32;
inline constexpr std::uint32_t kWaveHeaderFlags =
    platform::GMEM_MOVEABLE | platform::GMEM_ZEROINIT | platform::GMEM_SHARE;  // 0x2042
// A buffer with nothing decoded plays this many bytes of silence.
inline constexpr std::uint32_t kSilentBufferBytes = 2;

struct DeviceStream {
    std::uint32_t tag;                                     // kOutputStreamTag
    std::uint32_t capacity;                                // bytes the frame loop may place: 8192
    std::uint32_t count;                                   // bytes placed in the buffer being filled
    std::uint8_t* buffers[kDeviceBufferCount];             // zero-filled sample buffers, owned
    platform::WAVEHDR* headers[kDeviceBufferCount];        // locked header blocks
    platform::HWAVEOUT device;                             // 0 before open and once closed
    platform::HWND window;                                 // the play window, 0 for none
    platform::HGLOBAL headerMemory[kDeviceBufferCount];    // global blocks holding the headers
    std::uint16_t refillFailures;                          // consecutive refills that failed
};

// nullptr unless the output is the sound device and carries its tag.
DeviceStream* deviceStreamOf(Instance* instance);

}  // namespace zorvik
