// Shared pieces of the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "instance/instance.h"

namespace zorvik::fuzz {

// An instance with an input stream over `bytes`, enough for the header readers.
struct HeaderHarness {
    DcmpParamBlock record{};
    Instance instance{};
    InputStream stream{};
    explicit HeaderHarness(std::vector<std::uint8_t>& bytes, std::uint32_t inputType);
};

// Aborts (so the fuzzer reports it) when the library's live blocks differ
// from the count at construction.
class LeakCheck {
public:
    LeakCheck();
    ~LeakCheck();

private:
    long start_;
};

// One whole job, or Init, Convert and Free whatever each answers; traps when
// a Convert after a failed Init reports success.
void runCalls(DcmpParamBlock& record, bool incremental);

// A caller buffer with guard bytes on both sides; aborts when a guard changed.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t size);
    ~GuardedBuffer();
    std::uint8_t* data() { return bytes_.data() + kGuard; }
    std::size_t size() const { return bytes_.size() - 2 * kGuard; }

private:
    static constexpr std::size_t kGuard = 64;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace zorvik::fuzz
