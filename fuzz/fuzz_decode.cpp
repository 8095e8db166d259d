// A conversion from memory. The first six bytes choose the input and output
// types, the time scale, the method, the sample size, the echo effect, a
// lost-frame pattern and (bit 7 of the method byte) the calls: one whole job,
// or Init, Convert and Free whatever each answers; the rest is the input.
// Two output types are files that cannot be created, so that set-up fails
// after it has made the instance. The output buffer has guard bytes on both
// sides and no block may be left live afterwards.
#include <vector>

#include "fuzz_support.h"
#include "zorvik/dcmp.h"

namespace {

constexpr std::uint32_t kInputTypes[] = {DCMP_IN_CONTAINER_BUFFER, DCMP_IN_WAVE_BUFFER_COMPRESSED,
                                         DCMP_IN_STREAM_BUFFERS,   DCMP_IN_RAW_BUFFER,
                                         DCMP_IN_WAVE_BUFFER,      DCMP_IN_AIFF_BUFFER};
constexpr std::uint32_t kOutputTypes[] = {DCMP_OUT_RAW_BUFFER, DCMP_OUT_WAVE_BUFFER, DCMP_OUT_AIFF_BUFFER,
                                          DCMP_OUT_RAW_FILE, DCMP_OUT_WAVE_FILE};
constexpr std::size_t kOutputTypeCount = sizeof kOutputTypes / sizeof kOutputTypes[0];
constexpr char kUncreatable[] = "";  // no file can have this name

struct Controls {
    std::uint8_t lostPattern;
    std::uint32_t effect;
    std::uint32_t frame;
};
thread_local Controls t_controls;

std::uint16_t DCMP_STDCALL onEvent(std::uint32_t, std::uint32_t event, DcmpParamBlock* record) {
    if (event != DCMP_EVENT_FRAME) return 0;
    Controls& c = t_controls;
    if (c.frame == 0) dcmpSetVoiceEffects(record, c.effect);
    dcmpIndicateLostFrame(record, (c.lostPattern >> (c.frame % 8)) & 1u);
    ++c.frame;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    if (size < 6) return 0;
    fuzz::LeakCheck leaks;
    std::vector<std::uint8_t> input(data + 6, data + size);
    fuzz::GuardedBuffer output(1u << 18);

    DcmpParamBlock record{};
    record.recordSize = DCMP_RECORD_SIZE;
    record.inputType = kInputTypes[data[0] % 6];
    record.outputType = kOutputTypes[data[1] % kOutputTypeCount];
    const bool toFile = DCMP_TYPE_MEDIUM(record.outputType) == DCMP_MEDIUM_FILE;
    record.timeScale = 0.2f + 4.8f * static_cast<float>(data[2]) / 255.0f;
    record.synthesisMethod = data[3] % 4;
    record.outputSampleBytes = static_cast<std::uint16_t>((data[4] & 1) + 1);
    t_controls = {data[5], static_cast<std::uint32_t>((data[4] >> 1) % 7), 0};
    if (record.inputType == DCMP_IN_RAW_BUFFER) {
        record.inputSampleBytes = static_cast<std::uint16_t>((data[4] & 2) ? 2 : 1);
        record.inputSampleRate = 8000;
    }
    record.inputSource = reinterpret_cast<DcmpAddress>(input.data());
    record.inputLength = static_cast<std::uint32_t>(input.size());
    record.outputTarget = toFile ? reinterpret_cast<DcmpAddress>(kUncreatable)
                                 : reinterpret_cast<DcmpAddress>(output.data());
    record.outputCapacity = static_cast<std::uint32_t>(output.size());
    record.notifyRoutine = reinterpret_cast<DcmpAddress>(&onEvent);
    fuzz::runCalls(record, (data[3] & 0x80) != 0);
    if (record.instance != 0 || record.outputCount > record.outputCapacity) __builtin_trap();
    return 0;
}
