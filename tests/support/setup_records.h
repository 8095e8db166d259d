// Records for set-up tests: headerless PCM in and out, in memory or in files,
// and a notify routine that logs the events it receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/record.h"
#include "zorvik/dcmp.h"

namespace zorvik::test {

// Headerless 16-bit PCM at 8000 Hz from `input` into the memory buffer `output`.
inline DcmpParamBlock memoryToMemory(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output) {
    DcmpParamBlock record = makeRecord();
    record.inputType = DCMP_IN_RAW_BUFFER;
    record.inputSource = addressOf(input.data());
    record.inputLength = static_cast<std::uint32_t>(input.size());
    record.inputSampleBytes = 2;
    record.inputSampleRate = 8000;
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = addressOf(output.data());
    record.outputCapacity = static_cast<std::uint32_t>(output.size());
    return record;
}

// Headerless 16-bit PCM at 8000 Hz from the file `input` into the file `output`.
// The names must outlive the record.
inline DcmpParamBlock fileToFile(const std::string& input, const std::string& output) {
    DcmpParamBlock record = makeRecord();
    record.inputType = DCMP_IN_RAW_FILE;
    record.inputSource = addressOf(input.c_str());
    record.inputSampleBytes = 2;
    record.inputSampleRate = 8000;
    record.outputType = DCMP_OUT_RAW_FILE;
    record.outputTarget = addressOf(output.c_str());
    return record;
}

// `input` in memory, of type `inputType`, to `outputType` at `target` (a
// buffer of `capacity` bytes, a file name or a routine), synthesis method 1.
inline DcmpParamBlock memoryInputRecord(const std::vector<std::uint8_t>& input, std::uint32_t inputType,
                                        std::uint32_t outputType, DcmpAddress target, std::uint32_t capacity = 0) {
    DcmpParamBlock record = makeRecord();
    record.inputType = inputType;
    record.inputSource = addressOf(input.data());
    record.inputLength = static_cast<std::uint32_t>(input.size());
    record.outputType = outputType;
    record.outputTarget = target;
    record.outputCapacity = capacity;
    record.synthesisMethod = 1;
    return record;
}

// Bytes 0, 1, 2, ... (mod 251, so that no period lines up with a buffer).
inline std::vector<std::uint8_t> countingBytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

// Logs every event; answers `stopAnswer` to the event `stopOn`.
struct EventLog {
    std::vector<std::uint32_t> events;
    std::uint32_t stopOn = 0;
    std::uint16_t stopAnswer = 0;
};

inline EventLog*& currentEventLog() {
    static EventLog* log = nullptr;
    return log;
}

inline std::uint16_t DCMP_STDCALL logEvent(std::uint32_t zero, std::uint32_t event, DcmpParamBlock* /*record*/) {
    EventLog* log = currentEventLog();
    if (log == nullptr || zero != 0) return 99;
    log->events.push_back(event);
    return event == log->stopOn ? log->stopAnswer : 0;
}

// Routes the notify routine of `record` to `log` for the life of this object.
class ScopedEventLog {
public:
    ScopedEventLog(DcmpParamBlock& record, EventLog& log) {
        currentEventLog() = &log;
        record.notifyRoutine = reinterpret_cast<DcmpAddress>(&logEvent);
    }
    ~ScopedEventLog() { currentEventLog() = nullptr; }
    ScopedEventLog(const ScopedEventLog&) = delete;
    ScopedEventLog& operator=(const ScopedEventLog&) = delete;
};

}  // namespace zorvik::test
