// The library's instance, one per record while it exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "instance/core.h"
#include "instance/effects.h"
#include "streams/handlers.h"
#include "streams/stream.h"
#include "streams/stream_set.h"
#include "zorvik/dcmp.h"

namespace zorvik {

struct Instance {
    StreamSet streams;             // first: the handlers reach it from the record (streamsOf)
    DcmpNotifyRoutine notify;      // copied from notifyRoutine at creation
    std::uint32_t startEvent;      // 13 or 15 once reported, else 0
    EffectState* effects;          // none when its allocation failed
    std::uint16_t drainCount;      // playback: buffers counted out after the end
    DecoderCore core;
};

// The streams are the instance's first member and the instance a plain
// struct, so the record's `instance` addresses its streams too.
static_assert(std::is_standard_layout_v<Instance>);
static_assert(offsetof(Instance, streams) == 0);

// A new instance's streams: tagged, serving `record`, with the core's facts.
inline void linkStreams(Instance& instance, DcmpParamBlock* record) {
    instance.streams.tag = kInstanceTag;
    instance.streams.record = record;
    instance.streams.facts = &instance.core.stream;
}

inline OutputStream* outputStreamOf(Instance* instance) { return outputStreamOf(&instance->streams); }
inline std::uint32_t outputTagOf(const Instance* instance) { return outputTagOf(&instance->streams); }

// True when the instance plays through the sound device: by the record's
// output type, or by the handler set-up chose, should the caller have
// changed the type since.
inline bool isPlayback(const DcmpParamBlock* record, const Instance& instance) {
    return DCMP_TYPE_MEDIUM(record->outputType) == DCMP_MEDIUM_DEVICE ||
           instance.streams.outputHandler == deviceOutputHandler;
}

// The handlers find their streams through the record's `instance`. While one
// of these lives, the record names this instance; afterwards it gets back
// the value the caller left in it, unless that was this instance (which may
// have been torn down meanwhile, leaving 0). So work done for an instance
// (the play window's) is done on its own streams even when the caller has
// overwritten the field.
class RecordNamesInstance {
public:
    explicit RecordNamesInstance(Instance& instance)
        : record_(instance.streams.record), self_(reinterpret_cast<DcmpAddress>(&instance)), held_(record_->instance) {
        record_->instance = self_;
    }
    ~RecordNamesInstance() {
        if (held_ != self_) record_->instance = held_;
    }
    RecordNamesInstance(const RecordNamesInstance&) = delete;
    RecordNamesInstance& operator=(const RecordNamesInstance&) = delete;

private:
    DcmpParamBlock* record_;
    DcmpAddress self_;
    DcmpAddress held_;
};

std::uint16_t setUp(DcmpParamBlock* record, std::uint16_t incremental);
// Tears down the record's instance (130 without one, 155 for a wrong tag).
std::uint16_t tearDown(DcmpParamBlock* record);
// Tears down this instance, whatever its record holds now: the play window
// ends its own playback even if the caller has overwritten `instance`.
std::uint16_t tearDownInstance(Instance& instance);

// Reports an event: lastEvent (current-size records) and the notify routine.
// Returns the routine's answer (0 when there is none).
std::uint16_t reportEvent(Instance* instance, std::uint32_t event);

}  // namespace zorvik
