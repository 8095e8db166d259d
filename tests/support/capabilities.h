// What some tests need of the platform. A WebAssembly build without threads
// has neither the device worker nor other threads to post from, and catches
// no C++ exceptions: the tests that need them skip there and say so.
#pragma once

#include <gtest/gtest.h>

#if defined(__EMSCRIPTEN__)
// Emscripten compiles catch clauses away unless told otherwise (the
// project's WebAssembly builds do not: size and speed): a bad_alloc there
// ends the module instead of becoming a status.
#  define ZORVIK_NEEDS_EXCEPTION_CATCHING() \
      GTEST_SKIP() << "needs C++ exceptions caught, which this WebAssembly build does not"
#else
#  define ZORVIK_NEEDS_EXCEPTION_CATCHING() static_cast<void>(0)
#endif

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#  define ZORVIK_HAS_THREADS 0
#  define ZORVIK_NEEDS_THREADS() GTEST_SKIP() << "needs threads, which this WebAssembly build has not"
#else
#  define ZORVIK_HAS_THREADS 1
#  define ZORVIK_NEEDS_THREADS() static_cast<void>(0)
#endif
