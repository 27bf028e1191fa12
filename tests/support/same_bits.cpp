/*
** same_bits.cpp: bit_difference() as a test assertion.
*/
#include "support/same_bits.h"

// Wraps the text from bit_difference as a gtest result: empty text is success, anything else
// becomes the failure message. The series overloads go through verdict; the single-value ones
// share same_value_bits, which compares directly and needs no index or length.
static ::testing::AssertionResult verdict(const std::string &difference) {
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference;
}

::testing::AssertionResult same_bits(const std::string &series, const double *got,
                                     const double *want, size_t n) {
  // One n serves both lengths, so the caller must make sure both arrays hold that many values.
  return verdict(bit_difference(series, got, n, want, n));
}

::testing::AssertionResult same_bits(const std::string &series, const float *got, const float *want,
                                     size_t n) {
  return verdict(bit_difference(series, got, n, want, n));
}

::testing::AssertionResult same_bits(const std::string &series, const std::vector<double> &got,
                                     const std::vector<double> &want) {
  // Each vector passes its own size, so unequal lengths are reported before any element is read.
  return verdict(bit_difference(series, got.data(), got.size(), want.data(), want.size()));
}

::testing::AssertionResult same_bits(const std::string &series, const std::vector<float> &got,
                                     const std::vector<float> &want) {
  return verdict(bit_difference(series, got.data(), got.size(), want.data(), want.size()));
}

template <typename T>
static ::testing::AssertionResult same_value_bits(const std::string &what, T got, T want) {
  // Comparing patterns lets a NaN match an identical NaN, while 0.0 against -0.0 fails with "got 0
  // [0x0000000000000000], want -0 [0x8000000000000000]".
  if (bits_of(got) == bits_of(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << what << ": got " << show_bits(got) << ", want " << show_bits(want);
}

::testing::AssertionResult same_bits(const std::string &what, double got, double want) {
  return same_value_bits(what, got, want);
}

::testing::AssertionResult same_bits(const std::string &what, float got, float want) {
  return same_value_bits(what, got, want);
}
