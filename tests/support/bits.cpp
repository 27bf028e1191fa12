/*
** bits.cpp: bit patterns, their text, and the first difference of two series.
*/
#include "support/bits.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// Turns floating-point values into unsigned integers of the same size and compares those, so
// equality means equal bits. The double and float forms of first_difference and bit_difference
// forward to one template each, where the type of the elements picks the matching bits_of and
// show_bits. bit_difference_of checks the lengths, then searches, and builds text only for a
// difference.
uint64_t bits_of(double v) {
  uint64_t b;
  // Copying the bytes is defined behaviour; reading v through a uint64_t pointer would break the
  // aliasing rules.
  std::memcpy(&b, &v, sizeof b);
  return b;
}

uint32_t bits_of(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double double_of_bits(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string show_bits(double v) {
  char buf[64];
  // 17 significant digits tell any two finite doubles apart; floats need 9.
  std::snprintf(buf, sizeof buf, "%.17g [0x%016" PRIx64 "]", v, bits_of(v));
  return buf;
}

std::string show_bits(float v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.9g [0x%08" PRIx32 "]", (double)v, bits_of(v));
  return buf;
}

template <typename T> static long first_difference_of(const T *got, const T *want, size_t n) {
  // With n of 0 the loop is skipped and the answer is -1.
  for (size_t i = 0; i < n; i++)
    if (bits_of(got[i]) != bits_of(want[i])) return (long)i;
  return -1;
}

long first_difference(const double *got, const double *want, size_t n) {
  return first_difference_of(got, want, n);
}

long first_difference(const float *got, const float *want, size_t n) {
  return first_difference_of(got, want, n);
}

template <typename T>
static std::string bit_difference_of(const std::string &series, const T *got, size_t gotLen,
                                     const T *want, size_t wantLen) {
  // Must come before the search, which reads gotLen elements from both arrays.
  if (gotLen != wantLen)
    return "series " + series + ": " + std::to_string(gotLen) + " values, want " +
           std::to_string(wantLen);
  long i = first_difference_of(got, want, gotLen);
  if (i < 0) return "";
  return "series " + series + ", index " + std::to_string(i) + " of " + std::to_string(gotLen) +
         ": got " + show_bits(got[i]) + ", want " + show_bits(want[i]);
}

std::string bit_difference(const std::string &series, const double *got, size_t gotLen,
                           const double *want, size_t wantLen) {
  return bit_difference_of(series, got, gotLen, want, wantLen);
}

std::string bit_difference(const std::string &series, const float *got, size_t gotLen,
                           const float *want, size_t wantLen) {
  return bit_difference_of(series, got, gotLen, want, wantLen);
}
