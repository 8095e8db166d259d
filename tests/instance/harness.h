// A hand-made instance around a test core, with its two streams over
// vectors, and a notify routine that logs what it sees.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "record/record.h"
#include "instance/convert.h"
#include "instance/instance.h"
#include "support/frames.h"
#include "support/record.h"
#include "support/synth_core.h"

namespace zorvik::test {

struct NotifyLog {
    int events = 0;
    std::uint32_t lastEventSeen = 0;
    std::vector<Frame> fields;               // the core's fields at each frame event
    std::vector<std::uint16_t> bitOffsets;   // the bit offset after each frame
    std::uint16_t answer = 0;                // returned from the routine
    float timeScaleToSet = 0.0f;             // written into the record when non-zero,
    int timeScaleFromEvent = 1;              // from this event on
};

inline NotifyLog& notifyLog() {
    static NotifyLog log;
    return log;
}

inline std::uint16_t DCMP_STDCALL loggingNotify(std::uint32_t, std::uint32_t event, DcmpParamBlock* record) {
    NotifyLog& log = notifyLog();
    const DecoderCore& core = instanceOf(record)->core;
    ++log.events;
    log.lastEventSeen = event;
    Frame f{};
    for (int i = 0; i < 14; ++i) f[i] = core.fields[i];
    log.fields.push_back(f);
    log.bitOffsets.push_back(core.bitOffset);
    if (log.timeScaleToSet != 0.0f && log.events >= log.timeScaleFromEvent) record->timeScale = log.timeScaleToSet;
    return log.answer;
}

struct Harness {
    std::unique_ptr<TestCore> test = makeTestCore(1);
    Instance instance{};
    InputStream input{};
    OutputStream output{};
    DcmpParamBlock record = makeRecord();
    Bytes in;
    Bytes out;

    Harness() {
        instance.streams.tag = kInstanceTag;
        instance.streams.facts = &instance.core.stream;
        instance.core = test->core;
        instance.streams.inputStream = &input;
        instance.streams.outputStream = &output;
        input.tag = kInputStreamTag;
        output.tag = kOutputStreamTag;
        input.callerBuffer = output.callerBuffer = 1;  // the caller's memory buffers
        record.instance = addressOf(&instance);
        record.framesRemaining = 1000;
        notifyLog() = NotifyLog{};
    }
    DecoderCore& core() { return instance.core; }

    void logEvents() { instance.notify = loggingNotify; }
    void setInput(const Bytes& bytes) {
        in = bytes;
        input.data = in.data();
        input.valid = static_cast<std::uint32_t>(in.size());
        input.position = 0;
    }
    // An output buffer of `bytes` filled with 0xEE, so untouched bytes show.
    void setOutput(std::size_t bytes) {
        out.assign(bytes, 0xEE);
        output.data = out.data();
        output.capacity = static_cast<std::uint32_t>(bytes);
        output.count = 0;
    }
    std::uint16_t loop() {
        return frameLoop(core(), &record, input.data, input.position, input.valid, output.data, output.count,
                         output.capacity);
    }
};

}  // namespace zorvik::test
