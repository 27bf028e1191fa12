/*
** bits.h: comparing series bit for bit, for every test and test host.
**
** Two values are the same when their bit patterns are: NaN with its sign
** and payload, -0.0 apart from 0.0, infinities by sign. Plain C++ without
** the test framework, so that the hosts built for Windows share it.
*/
#ifndef OXEL_SUPPORT_BITS_H
#define OXEL_SUPPORT_BITS_H

#include <cstddef>
#include <cstdint>
#include <string>

uint64_t bits_of(double v);
uint32_t bits_of(float v);
double double_of_bits(uint64_t bits);

/* A value and its bit pattern: "1.5 [0x3ff8000000000000]". */
std::string show_bits(double v);
std::string show_bits(float v);

/* The first index where got and want differ in any bit; -1 when none does. */
long first_difference(const double *got, const double *want, size_t n);
long first_difference(const float *got, const float *want, size_t n);

/*
** What tells got from want, named: "series lowTurn, index 17 of 300: got
** 1 [0x3ff0000000000000], want 0 [0x0000000000000000]", or the two
** lengths when they differ; "" when every bit agrees.
*/
std::string bit_difference(const std::string &series, const double *got, size_t gotLen,
                           const double *want, size_t wantLen);
std::string bit_difference(const std::string &series, const float *got, size_t gotLen,
                           const float *want, size_t wantLen);

#endif
