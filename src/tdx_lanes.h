/*
** tdx_lanes.h: the vector lanes the engine's element-wise stages run in.
** Lane types and their operations: splat, load, store, back with its look-
** back check, masks, flags, selections, and the loop that walks a series
** in lanes. The one-bar forms (kNaN, flag, truth, quiet_of, cross_margin)
** are those of tdx_recur.h; here are their lane forms. Included by the stages' sources,
** and for their lane types by the primitives and the direct set.
*/
#ifndef TDX_LANES_H
#define TDX_LANES_H

#include "tdx_recur.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

/*
** Element formulas are written without short-circuit operators: every term
** is computed and the results combined with & and selections, so that the
** loops carry few branches. NaN comparisons are false, as the formulas
** intend.
*/
static inline bool num(double x) { return x == x; } /* not NaN */

/* ------------------------------------------------------------- lanes */

/*
** The element-wise steps run several bars at a time in vector registers
** (GCC's vector extensions), and one bar at a time at the ends, from one
** body written for a lane type V: double for one bar, v2d for two (SSE2),
** v4d for four (AVX, in the wide build of tdx_stages.cpp). A
** comparison gives a lane mask (all ones or all zeros; a bool for one bar),
** masks are combined bitwise, a selection takes the bits of one side or the
** other, and a flag is the mask laid over the bits of 1.0. These are the
** comparisons and the arithmetic of the one-bar form, lane by lane, without
** a branch, so the values are the same on every width. back(X, i, k) is
** X[i - k]: NaN before bar 0 in the one-bar form, which therefore also
** serves the first bars of a series (NaN compares false and is never true,
** as a window cut at bar 0 needs); the vector forms run only where
** i - k >= 0.
*/
typedef double v2d __attribute__((vector_size(16)));
typedef int64_t v2m __attribute__((vector_size(16)));

template <class V> struct Lane;
template <> struct Lane<double> { typedef bool M; };
template <> struct Lane<v2d> { typedef v2m M; };

template <class V> static inline V splat(double x);
template <> inline double splat<double>(double x) { return x; }
template <> inline v2d splat<v2d>(double x) { return v2d{x, x}; }

template <class V> static inline V load(const double *p);
template <> inline double load<double>(const double *p) { return *p; }
template <> inline v2d load<v2d>(const double *p) {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

static inline void store(double *p, double v) { *p = v; }
static inline void store(double *p, v2d v) { std::memcpy(p, &v, sizeof v); }

template <class V> static inline V back(const double *X, int i, int k);
template <> inline double back<double>(const double *X, int i, int k) {
  return i >= k ? X[i - k] : kNaN;
}
/* A loop starts at least at its deepest look-back: checked here in a debug
   build, since bar i - k < 0 lies inside the engine block and reads quietly. */
template <> inline v2d back<v2d>(const double *X, int i, int k) {
  assert(i >= k);
  return load<v2d>(X + i - k);
}

/* Masks combined, laid over 1.0 and used for selections through the SSE2
   bitwise operations: written as plain &, | and ~ of vectors, GCC takes them
   for conditional moves and compiles them lane by lane in general
   registers. */
static inline bool m_and(bool a, bool b) { return a & b; }
static inline bool m_or(bool a, bool b) { return a | b; }
static inline bool m_not(bool a) { return !a; }
#if defined(__SSE2__)
static inline v2m m_and(v2m a, v2m b) { return (v2m)_mm_and_si128((__m128i)a, (__m128i)b); }
static inline v2m m_or(v2m a, v2m b) { return (v2m)_mm_or_si128((__m128i)a, (__m128i)b); }
static inline v2m m_not(v2m a) { return (v2m)_mm_xor_si128((__m128i)a, _mm_set1_epi32(-1)); }
#else
static inline v2m m_and(v2m a, v2m b) { return a & b; }
static inline v2m m_or(v2m a, v2m b) { return a | b; }
static inline v2m m_not(v2m a) { return ~a; }
#endif

static const int64_t kOneBits = INT64_C(0x3ff0000000000000); /* 1.0 */
static const int64_t kAbsBits = INT64_C(0x7fffffffffffffff); /* all but the sign */

#if defined(__SSE2__)
static inline v2d flag(v2m m) { return (v2d)_mm_and_pd((__m128d)m, _mm_set1_pd(1.0)); }
#else
static inline v2d flag(v2m m) { return (v2d)(m & v2m{kOneBits, kOneBits}); }
#endif
static inline v2d fabs_of(v2d v) { return (v2d)((v2m)v & v2m{kAbsBits, kAbsBits}); }
static inline double fabs_of(double v) { return abs_of(v); }
static inline v2m num(v2d x) { return x == x; }
static inline v2m truth(v2d v) { return fabs_of(v) > splat<v2d>(0.0); }
static inline double select(bool m, double a, double b) { return m ? a : b; }
#if defined(__SSE2__)
static inline v2d select(v2m m, v2d a, v2d b) {
  return (v2d)_mm_or_pd(_mm_and_pd((__m128d)m, (__m128d)a), _mm_andnot_pd((__m128d)m, (__m128d)b));
}
#else
static inline v2d select(v2m m, v2d a, v2d b) { return (v2d)((m & (v2m)a) | (~m & (v2m)b)); }
#endif

#if defined(__AVX__)
typedef double v4d __attribute__((vector_size(32)));
typedef int64_t v4m __attribute__((vector_size(32)));
template <> struct Lane<v4d> { typedef v4m M; };
template <> inline v4d splat<v4d>(double x) { return v4d{x, x, x, x}; }
template <> inline v4d load<v4d>(const double *p) {
  v4d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
static inline void store(double *p, v4d v) { std::memcpy(p, &v, sizeof v); }
template <> inline v4d back<v4d>(const double *X, int i, int k) {
  assert(i >= k);
  return load<v4d>(X + i - k);
}
static inline __m256d bits(v4m m) { return (__m256d)m; }
static inline v4m m_and(v4m a, v4m b) { return (v4m)_mm256_and_pd(bits(a), bits(b)); }
static inline v4m m_or(v4m a, v4m b) { return (v4m)_mm256_or_pd(bits(a), bits(b)); }
static inline v4m m_not(v4m a) {
  return (v4m)_mm256_xor_pd(bits(a), (__m256d)_mm256_set1_epi64x(-1));
}
static inline v4d flag(v4m m) { return (v4d)_mm256_and_pd(bits(m), _mm256_set1_pd(1.0)); }
static inline v4d fabs_of(v4d v) {
  return (v4d)_mm256_and_pd((__m256d)v, (__m256d)_mm256_set1_epi64x(kAbsBits));
}
static inline v4m num(v4d x) { return x == x; }
static inline v4m truth(v4d v) { return fabs_of(v) > splat<v4d>(0.0); }
/* A mask is all ones or all zeros in each lane, so the blend by its sign
   bits takes the same lanes as the bitwise selection, in one instruction. */
static inline v4d select(v4m m, v4d a, v4d b) {
  return (v4d)_mm256_blendv_pd((__m256d)b, (__m256d)a, bits(m));
}
#endif

/*
** The host's float of a value: NaN gives +0.0f, anything else the narrowing
** to float, which rounds to nearest and gives infinity of the value's sign
** beyond the float range (the host interface's output conversion, the same
** bits). Two lanes at once: NaN selected away to +0.0, then both narrowed.
*/
static inline float host_float(double v) { return (float)(num(v) ? v : 0.0); }
typedef float v2f __attribute__((vector_size(8)));
/* Two floats narrowed from two doubles, stored: on SSE2 by the narrowing
   instruction itself and the low half stored as it stands (an 8-byte vector
   would go through general registers on a 32-bit build); the rounding is
   the same either way. */
static inline void store_narrowed(float *p, v2d v) {
#if defined(__SSE2__)
  _mm_storel_pi((__m64 *)(void *)p, _mm_cvtpd_ps((__m128d)v));
#else
  const v2f f = __builtin_convertvector(v, v2f);
  std::memcpy(p, &f, sizeof f);
#endif
}
static inline void store_host_floats(float *p, v2d v) {
  store_narrowed(p, select(num(v), v, splat<v2d>(0.0)));
}

/* Any NaN as the quiet NaN, lane by lane (quiet_of of tdx_recur.h). */
static inline v2d quiet_of(v2d x) { return select(num(x), x, splat<v2d>(kNaN)); }
#if defined(__AVX__)
static inline v4d quiet_of(v4d x) { return select(num(x), x, splat<v4d>(kNaN)); }
#endif

/* The margin of a crossing above b (cross_margin of tdx_recur.h), lane by
   lane; a double takes the one-bar form, which is the same expression. */
template <class V> static inline V cross_margin(V b) {
  const V m = fabs_of(b), one = splat<V>(1.0);
  return splat<V>(1e-9) * select(m > one, m, one);
}

/* The lane type of w bars (4 only where the compiler targets AVX). */
template <int W> struct LanesOf;
template <> struct LanesOf<2> { typedef v2d T; };
#if defined(__AVX__)
template <> struct LanesOf<4> { typedef v4d T; };
#endif

/* The bars of a series: body(double(), i) on bars [0, from) and at the end,
   body(Wide(), i) on the lanes' bars from i at a time in between. */
template <class Wide, class F> static inline void by_lanes(int n, int from, F body) {
  const int kWide = (int)(sizeof(Wide) / sizeof(double));
  int i = 0;
  for (; i < from && i < n; i++) body(0.0, i);
  for (; i + kWide <= n; i += kWide) body(Wide{}, i);
  for (; i < n; i++) body(0.0, i);
}

#endif /* TDX_LANES_H */
