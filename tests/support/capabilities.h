// What some tests need of the platform. A WebAssembly build without threads
// has neither the device worker nor other threads to post from: the tests
// that need them skip there and say so.
#pragma once

#include <gtest/gtest.h>

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#  define ZORVIK_HAS_THREADS 0
#  define ZORVIK_NEEDS_THREADS() GTEST_SKIP() << "needs threads, which this WebAssembly build has not"
#else
#  define ZORVIK_HAS_THREADS 1
#  define ZORVIK_NEEDS_THREADS() static_cast<void>(0)
#endif
