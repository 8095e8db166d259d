// The library's instance, one per record while it exists.
#pragma once

#include <cstdint>

#include "instance/core.h"
#include "instance/effects.h"
#include "streams/stream.h"
#include "zorvik/dcmp.h"

namespace zorvik {

inline constexpr std::uint32_t kInstanceTag = 0xc0dec0deu;

struct Instance {
    std::uint32_t tag;             // kInstanceTag
    StreamHandler outputHandler;
    void* outputStream;            // OutputStream, or DeviceStream for the sound device; starts with its tag
    StreamHandler inputHandler;
    InputStream* inputStream;
    DcmpParamBlock* record;        // the record that owns the instance
    DcmpNotifyRoutine notify;      // copied from notifyRoutine at creation
    std::uint32_t startEvent;      // 13 or 15 once reported, else 0
    EffectState* effects;          // none when its allocation failed
    std::uint16_t drainCount;      // playback: buffers counted out after the end
    DecoderCore core;
};

inline OutputStream* outputStreamOf(Instance* instance) {
    return static_cast<OutputStream*>(instance->outputStream);
}
inline std::uint32_t outputTagOf(const Instance* instance) {
    return instance->outputStream ? *static_cast<const std::uint32_t*>(instance->outputStream) : 0;
}

std::uint16_t setUp(DcmpParamBlock* record, std::uint16_t incremental);
std::uint16_t tearDown(DcmpParamBlock* record);

// Reports an event: lastEvent (current-size records) and the notify routine.
// Returns the routine's answer (0 when there is none).
std::uint16_t reportEvent(Instance* instance, std::uint32_t event);

}  // namespace zorvik
