/*
** same_bits.h: the bit-for-bit comparison of series as a test assertion.
**
**   EXPECT_TRUE(same_bits("lowTurn", got, want, n));
**   EXPECT_TRUE(same_bits("DIF", gotVector, wantVector));   (lengths too)
**
** A failure names the series, the first index that differs, both values
** and both bit patterns (support/bits.h says what "the same" means).
*/
#ifndef OXEL_SUPPORT_SAME_BITS_H
#define OXEL_SUPPORT_SAME_BITS_H

#include "support/bits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

::testing::AssertionResult same_bits(const std::string &series, const double *got,
                                     const double *want, size_t n);
::testing::AssertionResult same_bits(const std::string &series, const float *got, const float *want,
                                     size_t n);
::testing::AssertionResult same_bits(const std::string &series, const std::vector<double> &got,
                                     const std::vector<double> &want);
::testing::AssertionResult same_bits(const std::string &series, const std::vector<float> &got,
                                     const std::vector<float> &want);
/* One value. */
::testing::AssertionResult same_bits(const std::string &what, double got, double want);
::testing::AssertionResult same_bits(const std::string &what, float got, float want);

#endif
