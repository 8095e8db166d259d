// Real FFT through a half-size complex FFT, with twiddle and bit-reversal
// tables built once per size and cached for the life of the process.
#pragma once

#include <cstdint>

namespace zorvik {

// Replaces N = 2^m real values by N/2 + 1 complex bins scaled by 1/N; data
// has room for N + 2 values. Leaves data unchanged and returns false when a
// table cannot be built.
bool realFft(float* data, int m);

// realFft(data, 8) for an input whose entries from 12 on are zero, without
// the butterflies that only move zeros: the same 129 bins (equal as numbers;
// a zero may carry the other sign). Entries 12..257 are not read.
bool realFft256Head(float* data);
// Test hook: false keeps realFft256Head on SSE2 lanes even where AVX2 exists
// (both give the same bits).
void useAvx2FftHead(bool allowed);

// In place, input in bit-reversed order, output in natural order, unscaled.
void complexFft(float* data, int count, const float* twiddles);
// The same transform kept on interleaved data throughout (what complexFft
// does beyond one block of 1024 points); tests compare the two bit for bit.
void complexFftInterleaved(float* data, int count, const float* twiddles);
void bitReversePermute(float* data, int log2Count);

// Cached tables; nullptr when memory cannot be obtained. Thread-safe.
const float* twiddleTable(int m);              // 2^m complex entries e^(-j2πk/2^m)
const std::int32_t* bitReverseTable(int k);    // 2^k entries

// Test hook (not exported): while on, every table access returns nullptr, as
// when memory for a table cannot be obtained.
void simulateFftTableFailure(bool on);

}  // namespace zorvik
