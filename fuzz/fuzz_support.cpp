/*
 * Drives decompression jobs and sets up header readers for the fuzz targets; the two destructors
 * abort on a changed block count or guard byte, so their checks run at scope end.
 */
#include "fuzz_support.h"

#include "platform/memory.h"

namespace zorvik::fuzz {

// The record and streams point into bytes and into this object, so neither may be moved or resized
// while in use.
HeaderHarness::HeaderHarness(std::vector<std::uint8_t>& bytes, std::uint32_t inputType) {
    record.recordSize = DCMP_RECORD_SIZE;
    record.inputType = inputType;
    record.inputSource = reinterpret_cast<DcmpAddress>(bytes.data());
    record.inputLength = static_cast<std::uint32_t>(bytes.size());
    record.instance = reinterpret_cast<DcmpAddress>(&instance);
    instance.streams.tag = kInstanceTag;
    instance.streams.facts = &instance.core.stream;
    instance.streams.record = &record;
    instance.streams.inputStream = &stream;
    stream.tag = kInputStreamTag;
    stream.data = bytes.data();
    stream.capacity = stream.valid = static_cast<std::uint32_t>(bytes.size());
}

LeakCheck::LeakCheck() : start_(platform::liveBlocks()) {}
LeakCheck::~LeakCheck() {
    if (platform::liveBlocks() != start_) std::abort();
}

void runCalls(DcmpParamBlock& record, bool incremental) {
    if (!incremental) {
        dcmpZorvikDecompress(&record);
        return;
    }
    const std::uint16_t init = dcmpQelInit(&record);
    if (dcmpQelConvert(&record) == 0 && init != 0) __builtin_trap();
    dcmpQelFree(&record);
}

GuardedBuffer::GuardedBuffer(std::size_t size) : bytes_(size + 2 * kGuard, 0xA5) {}
GuardedBuffer::~GuardedBuffer() {
    for (std::size_t i = 0; i < kGuard; ++i) {
        // For size 10 the vector holds 138 bytes: i = 63 tests 63 and 74, just outside the
        // caller's 64 to 73.
        if (bytes_[i] != 0xA5 || bytes_[bytes_.size() - 1 - i] != 0xA5) std::abort();
    }
}

}  // namespace zorvik::fuzz
