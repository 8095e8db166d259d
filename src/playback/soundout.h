// The sound-device output stream: three 8192-byte buffers that circulate
// between the decoder and the wave-out device.
#pragma once

#include <cstdint>

#include "platform/global_memory.h"
#include "platform/messages.h"
#include "platform/waveout.h"
#include "streams/stream.h"

namespace zorvik {

struct Instance;

inline constexpr int kDeviceBufferCount = 3;
inline constexpr std::uint32_t kDeviceBufferBytes = 8192;
// 32 bytes; 48 on 64-bit Windows, whose wave-out service wants its own size.
inline constexpr std::uint32_t kWaveHeaderBytes = sizeof(platform::WAVEHDR);
inline constexpr std::uint32_t kWaveHeaderFlags =
    platform::GMEM_MOVEABLE | platform::GMEM_ZEROINIT | platform::GMEM_SHARE;  // 0x2042
// A buffer with nothing decoded plays this many bytes of silence.
inline constexpr std::uint32_t kSilentBufferBytes = 2;

// It begins with a plain OutputStream so that code that reaches every output
// stream through that type (tag, count, flags) reads and writes real fields
// instead of the device's. Only tag, capacity and count are used here.
struct DeviceStream {
    OutputStream output;                                   // tag kOutputStreamTag; capacity 8192; count:
                                                           // bytes placed in the buffer being filled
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
