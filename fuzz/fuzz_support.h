#pragma once
// What the fuzz targets share: stop on a broken promise, with the input kept by libFuzzer.

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "dos/failure.h"

/// Aborts, so that libFuzzer keeps the input, when `holds` is false.
#define FUZZ_CHECK(holds)                                                          \
  do {                                                                             \
    if (!(holds)) {                                                                \
      std::fprintf(stderr, "broken promise: %s (%s:%d)\n", #holds, __FILE__, __LINE__); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

/// True when the failure's number is one of `allowed`.
inline bool allowedFailure(const pelna::Failure& f, std::initializer_list<int> allowed) {
  for (int n : allowed) {
    if (f.failureNumber == n) return true;
  }
  return false;
}
