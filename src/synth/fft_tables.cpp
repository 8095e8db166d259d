// The process-wide caches of FFT tables: one slot per log2 size and kind.
//
// Tables are built on first use of a size and never released: they are
// shared by every instance and outlive all of them. They are therefore
// allocated with plain operator new, not with the library's counting
// allocator, so that they never show up as live blocks of an instance.
//
// Publication: a slot is read with acquire and filled with release, and every
// build happens under one mutex for both kinds, so a table is complete before
// any caller sees its pointer and each table is built once.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include "math/rounded_math.h"
#include "synth/fft.h"

namespace zorvik {

namespace {

constexpr int kSlots = 32;
constexpr double kTwoPi = 6.283185307179586;

std::atomic<const float*> twiddleSlots[kSlots];
std::atomic<const std::int32_t*> bitReverseSlots[kSlots];
std::mutex buildLock;
std::atomic<bool> tablesUnavailable{false};

// Element count 2^log2 * perEntry, or 0 when its bytes do not fit a size_t.
std::size_t elementCount(int log2, std::size_t perEntry, std::size_t elementSize) {
    if (log2 < 0 || log2 >= kSlots) return 0;
    const std::size_t limit = static_cast<std::size_t>(-1) / (perEntry * elementSize);
    const std::size_t one = 1;
    if (static_cast<unsigned>(log2) >= sizeof(std::size_t) * 8 || (one << log2) > limit) return 0;
    return (one << log2) * perEntry;
}

const float* buildTwiddles(int m) {
    const std::size_t floats = elementCount(m, 2, sizeof(float));
    if (floats == 0) return nullptr;
    float* table = new (std::nothrow) float[floats];
    if (table == nullptr) return nullptr;
    const double step = kTwoPi / std::ldexp(1.0, m);
    for (std::size_t k = 0; k < floats / 2; ++k) {
        const double angle = static_cast<double>(k) * step;
        table[2 * k] = roundedCosToFloat(angle);
        table[2 * k + 1] = -roundedSinToFloat(angle);
    }
    return table;
}

// A reversed counter walks the indices; each pair is stored once from its
// lower end.
const std::int32_t* buildBitReverse(int k) {
    const std::size_t n = elementCount(k, 1, sizeof(std::int32_t));
    if (n == 0 || n > 0x80000000u) return nullptr;
    std::int32_t* table = new (std::nothrow) std::int32_t[n];
    if (table == nullptr) return nullptr;
    table[0] = 0;
    table[n - 1] = static_cast<std::int32_t>(n - 1);
    std::size_t j = 0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        std::size_t h = n / 2;
        while (j >= h) {
            j -= h;
            h /= 2;
        }
        j += h;
        if (j >= i) {
            table[j] = static_cast<std::int32_t>(i);
            table[i] = static_cast<std::int32_t>(j);
        }
    }
    return table;
}

template <typename T, typename Build>
const T* cached(std::atomic<const T*>* slots, int log2, Build build) {
    if (log2 < 0 || log2 >= kSlots || tablesUnavailable.load(std::memory_order_relaxed)) return nullptr;
    const T* table = slots[log2].load(std::memory_order_acquire);
    if (table != nullptr) return table;
    std::lock_guard<std::mutex> guard(buildLock);
    table = slots[log2].load(std::memory_order_relaxed);
    if (table == nullptr) {
        table = build(log2);
        // A failed build leaves the slot empty: a later call may succeed.
        if (table != nullptr) slots[log2].store(table, std::memory_order_release);
    }
    return table;
}

}  // namespace

const float* twiddleTable(int m) { return cached(twiddleSlots, m, buildTwiddles); }

const std::int32_t* bitReverseTable(int k) { return cached(bitReverseSlots, k, buildBitReverse); }

void simulateFftTableFailure(bool on) { tablesUnavailable.store(on, std::memory_order_relaxed); }

}  // namespace zorvik
