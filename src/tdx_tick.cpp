/*
** tdx_tick.cpp: the feeds' comparison and the kept answers brought up to
** date from the first bar that changed (tdx_tick.h).
**
** The engine's answers resume from the windowed build's checkpoints
** (tdx_signals.cpp, tdx_stages.cpp). The direct set needs none: nothing in
** it runs from bar to bar without bound, so it is computed afresh over the
** bars from kDirectMargin before the first change on, and the answers from
** the change on are written; see oxel_tick_direct for the margin.
*/
#include "tdx_tick.h"
#include "tdx_recur.h" /* kNaN */

#include <limits.h>
#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

/* The scalar tail of the loops below: any bit of [i, hi) that differs. */
static inline uint32_t floats_tail(const float *a, const float *b, int32_t i, int32_t hi) {
  uint32_t diff = 0;
  for (; i < hi; i++) {
    uint32_t x, y;
    memcpy(&x, a + i, sizeof x);
    memcpy(&y, b + i, sizeof y);
    diff |= x ^ y;
  }
  return diff;
}

#if defined(__SSE2__)
static inline __m128i bits_at(const void *p) { return _mm_loadu_si128((const __m128i *)p); }
/* 1 when any bit of d is set */
static inline uint32_t any_bit(__m128i d) {
  return (uint32_t)(_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) != 0xffff);
}
#endif

#if defined(__i386__) || defined(__x86_64__)
/* With AVX2 where the processor and the system have it. */
#define OXEL_TICK_WIDE 1
/* The bits of a and b over [lo, hi) differ somewhere: 1, else 0. */
__attribute__((target("avx2"))) static uint32_t floats_differ_wide(const float *a, const float *b,
                                                                   int32_t lo, int32_t hi) {
  __m256i d0 = _mm256_setzero_si256(), d1 = d0;
  int32_t i = lo;
  for (; hi - i >= 16; i += 16) {
    const __m256i *p = (const __m256i *)(a + i), *q = (const __m256i *)(b + i);
    d0 = _mm256_or_si256(d0, _mm256_xor_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(q)));
    d1 =
        _mm256_or_si256(d1, _mm256_xor_si256(_mm256_loadu_si256(p + 1), _mm256_loadu_si256(q + 1)));
  }
  const __m256i d = _mm256_or_si256(d0, d1);
  uint32_t diff = (uint32_t)!_mm256_testz_si256(d, d);
  _mm256_zeroupper();
  return diff | floats_tail(a, b, i, hi);
}
#endif

/* The processor's features, read at load (tdx_wide.h). */
static inline bool tick_wide(void) {
#if defined(OXEL_TICK_WIDE)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

/* The same by whichever build: sixteen floats a turn in two folds. */
static inline uint32_t floats_differ(const float *a, const float *b, int32_t lo, int32_t hi,
                                     bool wide) {
#if defined(OXEL_TICK_WIDE)
  if (wide) return floats_differ_wide(a, b, lo, hi);
#else
  (void)wide;
#endif
  uint32_t diff = 0;
  int32_t i = lo;
#if defined(__SSE2__)
  __m128i d0 = _mm_setzero_si128(), d1 = d0;
  for (; hi - i >= 16; i += 16) {
    d0 = _mm_or_si128(d0, _mm_xor_si128(bits_at(a + i), bits_at(b + i)));
    d1 = _mm_or_si128(d1, _mm_xor_si128(bits_at(a + i + 4), bits_at(b + i + 4)));
    d0 = _mm_or_si128(d0, _mm_xor_si128(bits_at(a + i + 8), bits_at(b + i + 8)));
    d1 = _mm_or_si128(d1, _mm_xor_si128(bits_at(a + i + 12), bits_at(b + i + 12)));
  }
  diff = any_bit(_mm_or_si128(d0, d1));
#endif
  return diff | floats_tail(a, b, i, hi);
}

/* The float a missing input is kept as: the one whose double is kNaN. */
static const uint32_t kMissingBits = 0x7fc00000u;

int32_t oxel_feed_column(double *col, float *kept, int32_t n, const float *x) {
  return oxel_feed_column_by(col, kept, n, x, 1);
}

/*
** The kept floats are compared rather than the doubles: half the bytes, and
** no widening. Floats whose bits differ may still widen to the same double
** (a signalling NaN and its quiet twin: the widening quiets it), so a block
** that differs is looked at bar by bar in doubles, and the first bar is the
** first whose double changed, exactly as comparing the doubles would find.
*/
/* The first bar of [lo, hi) whose double changes its bits when x (null:
   NaN) is stored; hi when none does. */
static int32_t first_widened(const double *col, const float *x, int32_t lo, int32_t hi) {
  for (int32_t i = lo; i < hi; i++) {
    const double v = x ? (double)x[i] : kNaN;
    if (memcmp(&v, col + i, sizeof v) != 0) return i;
  }
  return hi;
}

/* One bar of x stored: the bits moved as bits (an x87 load would quiet a
   signalling NaN), the double widened. */
static inline void store_bar(double *col, float *kept, const float *x, int32_t i) {
  uint32_t bits;
  if (x) {
    memcpy(&bits, x + i, sizeof bits);
    col[i] = (double)x[i];
  } else {
    bits = kMissingBits;
    col[i] = kNaN;
  }
  memcpy(kept + i, &bits, sizeof bits);
}

#if defined(OXEL_TICK_WIDE)
/* The wide build over a host series: 32 bars a block compared in
   registers, and stored from them when they changed. */
__attribute__((target("avx2"))) static int32_t feed_column_wide(double *col, float *kept,
                                                                int32_t n, const float *x) {
  int32_t first = n, lo = 0;
  for (; n - lo >= 32; lo += 32) {
    const __m256i *p = (const __m256i *)(kept + lo), *q = (const __m256i *)(x + lo);
    const __m256i x0 = _mm256_loadu_si256(q), x1 = _mm256_loadu_si256(q + 1);
    const __m256i x2 = _mm256_loadu_si256(q + 2), x3 = _mm256_loadu_si256(q + 3);
    const __m256i d =
        _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(x0, _mm256_loadu_si256(p)),
                                        _mm256_xor_si256(x1, _mm256_loadu_si256(p + 1))),
                        _mm256_or_si256(_mm256_xor_si256(x2, _mm256_loadu_si256(p + 2)),
                                        _mm256_xor_si256(x3, _mm256_loadu_si256(p + 3))));
    if (_mm256_testz_si256(d, d)) continue;
    if (first == n) {
      const int32_t at = first_widened(col, x, lo, lo + 32);
      if (at < lo + 32) first = at;
    }
    __m256i *k = (__m256i *)(kept + lo);
    _mm256_storeu_si256(k, x0);
    _mm256_storeu_si256(k + 1, x1);
    _mm256_storeu_si256(k + 2, x2);
    _mm256_storeu_si256(k + 3, x3);
    for (int32_t j = 0; j < 32; j += 4)
      _mm256_storeu_pd(col + lo + j, _mm256_cvtps_pd(_mm_loadu_ps(x + lo + j)));
  }
  _mm256_zeroupper();
  for (int32_t i = lo; i < n; i++) {
    if (floats_tail(kept, x, i, i + 1) == 0) continue;
    if (first == n && first_widened(col, x, i, i + 1) == i) first = i;
    store_bar(col, kept, x, i);
  }
  return first;
}
#endif

/*
** Blocks of bars, each compared and stored only when it changed (the same
** bits need no store); the first block that changed is looked at bar by
** bar for the first double that does.
*/
int32_t oxel_feed_column_by(double *col, float *kept, int32_t n, const float *x,
                            int wideIfRuns) {
#if defined(OXEL_TICK_WIDE)
  if (x && wideIfRuns && tick_wide()) return feed_column_wide(col, kept, n, x);
#else
  (void)wideIfRuns;
#endif
  int32_t first = n;
  enum { kBlock = 64 };
  for (int32_t lo = 0; lo < n; lo += kBlock) {
    const int32_t hi = n - lo < kBlock ? n : lo + kBlock;
    uint32_t diff = 0;
    if (x) {
      diff = floats_differ(kept, x, lo, hi, false);
    } else {
      for (int32_t i = lo; i < hi; i++) {
        uint32_t b;
        memcpy(&b, kept + i, sizeof b);
        diff |= b ^ kMissingBits;
      }
    }
    if (!diff) continue;
    if (first == n) {
      const int32_t at = first_widened(col, x, lo, hi);
      if (at < hi) first = at;
    }
    for (int32_t i = lo; i < hi; i++) store_bar(col, kept, x, i);
  }
  return first;
}

/* The first bar before end where a and b differ in bits; end when none.
   Each block's bits are folded in a loop of its own rather than by memcmp,
   which some C runtimes (the 32-bit DLL's under Wine) run a byte at a time;
   sixteen floats a turn in two folds. */
int32_t oxel_first_float_change(const float *a, const float *b, int32_t end, int wideIfRuns) {
  enum { kBlock = 256 };
  const bool wide = wideIfRuns && tick_wide();
  for (int32_t lo = 0; lo < end; lo += kBlock) {
    const int32_t hi = end - lo < kBlock ? end : lo + kBlock;
    if (!floats_differ(a, b, lo, hi, wide)) continue;
    for (int32_t k = lo; k < hi; k++)
      if (memcmp(a + k, b + k, sizeof(float)) != 0) return k;
  }
  return end;
}

/* ------------------------------------------- answers kept as bytes */

/* *v as a byte into *b when it is a whole number from -128 to 127 with the
   bits that byte's float has (so not -0); false for anything else. */
static inline bool pack_one(const float *v, int8_t *b) {
  const float f = *v;
  if (!(f >= -128.0f && f <= 127.0f)) return false;
  const int8_t k = (int8_t)(int)f;
  const float back = (float)k;
  if (memcmp(&back, v, sizeof back) != 0) return false;
  *b = k;
  return true;
}

#if defined(OXEL_TICK_WIDE)
/* The host's series are stored at whole 32-byte lines (a store across two
   lines costs two): 32 bytes widened to floats at out, a line's start. */
__attribute__((target("avx2"), always_inline)) static inline void unpack32(float *out,
                                                                          const int8_t *b) {
  const __m256i v = _mm256_loadu_si256((const __m256i *)b);
  const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
  _mm256_store_ps(out, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(lo)));
  _mm256_store_ps(out + 8, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(lo, 8))));
  _mm256_store_ps(out + 16, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(hi)));
  _mm256_store_ps(out + 24, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(hi, 8))));
}

__attribute__((target("avx2"))) static void unpack_wide(float *out, const int8_t *b, int32_t n) {
  int32_t i = 0;
  for (; i < n && ((uintptr_t)(out + i) & 31) != 0; i++) out[i] = (float)b[i];
  for (; n - i >= 32; i += 32) unpack32(out + i, b + i);
  for (; n - i >= 8; i += 8)
    _mm256_store_ps(out + i, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(
                                  _mm_loadl_epi64((const __m128i *)(b + i)))));
  _mm256_zeroupper();
  for (; i < n; i++) out[i] = (float)b[i];
}

/*
** Thirty-two at a time: each float truncated to a whole number k, which
** must give the float back bit for bit (no fraction, NaN or -0; nothing out
** of the 32-bit range, whose truncation gives INT32_MIN) and lie from -128
** to 127 (k + 128 below 256); the bytes are the saturated narrowing of k,
** put back in order. A block where any fails is packed one by one up to
** the first that does; after it, a plain copy.
*/
__attribute__((target("avx2"))) static int32_t copy_pack_wide(float *out, const float *src,
                                                              int8_t *b, int32_t n) {
  int32_t i = 0, packed = -1;
  for (; i < n && ((uintptr_t)(out + i) & 31) != 0; i++) {
    out[i] = src[i];
    if (packed < 0 && !pack_one(src + i, b + i)) packed = i;
  }
  const __m256i bias = _mm256_set1_epi32(128), high = _mm256_set1_epi32(~255);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (; packed < 0 && n - i >= 32; i += 32) {
    const __m256 f0 = _mm256_loadu_ps(src + i), f1 = _mm256_loadu_ps(src + i + 8);
    const __m256 f2 = _mm256_loadu_ps(src + i + 16), f3 = _mm256_loadu_ps(src + i + 24);
    _mm256_store_ps(out + i, f0);
    _mm256_store_ps(out + i + 8, f1);
    _mm256_store_ps(out + i + 16, f2);
    _mm256_store_ps(out + i + 24, f3);
    const __m256i k0 = _mm256_cvttps_epi32(f0), k1 = _mm256_cvttps_epi32(f1);
    const __m256i k2 = _mm256_cvttps_epi32(f2), k3 = _mm256_cvttps_epi32(f3);
    const __m256 d0 = _mm256_xor_ps(_mm256_cvtepi32_ps(k0), f0);
    const __m256 d1 = _mm256_xor_ps(_mm256_cvtepi32_ps(k1), f1);
    const __m256 d2 = _mm256_xor_ps(_mm256_cvtepi32_ps(k2), f2);
    const __m256 d3 = _mm256_xor_ps(_mm256_cvtepi32_ps(k3), f3);
    const __m256i range = _mm256_or_si256(
        _mm256_or_si256(_mm256_add_epi32(k0, bias), _mm256_add_epi32(k1, bias)),
        _mm256_or_si256(_mm256_add_epi32(k2, bias), _mm256_add_epi32(k3, bias)));
    const __m256i bad = _mm256_or_si256(
        _mm256_and_si256(range, high),
        _mm256_castps_si256(_mm256_or_ps(_mm256_or_ps(d0, d1), _mm256_or_ps(d2, d3))));
    const __m256i c = _mm256_packs_epi16(_mm256_packs_epi32(k0, k1), _mm256_packs_epi32(k2, k3));
    _mm256_storeu_si256((__m256i *)(b + i), _mm256_permutevar8x32_epi32(c, order));
    if (!_mm256_testz_si256(bad, bad)) {
      for (int32_t j = i; j < i + 32; j++)
        if (!pack_one(src + j, b + j)) {
          packed = j;
          break;
        }
      i += 32;
      break;
    }
  }
  /* eight at a time (a tick's few bars), each byte widened back */
  for (; packed < 0 && n - i >= 8; i += 8) {
    const __m256 f = _mm256_loadu_ps(src + i);
    _mm256_store_ps(out + i, f);
    const __m256i k = _mm256_cvttps_epi32(f);
    const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(k), _mm256_extracti128_si256(k, 1));
    const __m128i c = _mm_packs_epi16(w, w);
    const __m256i back = _mm256_castps_si256(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(c)));
    const unsigned same = (unsigned)_mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(back, _mm256_castps_si256(f))));
    _mm_storel_epi64((__m128i *)(b + i), c);
    if (same != 0xffu) packed = i + __builtin_ctz(~same);
  }
  for (; n - i >= 8; i += 8) _mm256_store_ps(out + i, _mm256_loadu_ps(src + i));
  _mm256_zeroupper();
  for (; i < n; i++) {
    out[i] = src[i];
    if (packed < 0 && !pack_one(src + i, b + i)) packed = i;
  }
  return packed < 0 ? n : packed;
}
#endif

#if defined(OXEL_TICK_WIDE)
/* The same, comparing the bits of x and y over the bars meanwhile: a
   request of the direct set checks its request series in the same pass. */
__attribute__((target("avx2"))) static uint32_t unpack_compare_wide(float *out, const int8_t *b,
                                                                    int32_t n, const float *x,
                                                                    const float *y) {
  int32_t i = 0;
  uint32_t diff = 0;
  for (; i < n && ((uintptr_t)(out + i) & 31) != 0; i++) out[i] = (float)b[i];
  diff |= floats_tail(x, y, 0, i);
  __m256i d0 = _mm256_setzero_si256(), d1 = d0;
  for (; n - i >= 32; i += 32) {
    const __m256i *p = (const __m256i *)(x + i), *q = (const __m256i *)(y + i);
    d0 = _mm256_or_si256(d0, _mm256_xor_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(q)));
    d1 = _mm256_or_si256(d1, _mm256_xor_si256(_mm256_loadu_si256(p + 1), _mm256_loadu_si256(q + 1)));
    d0 = _mm256_or_si256(d0, _mm256_xor_si256(_mm256_loadu_si256(p + 2), _mm256_loadu_si256(q + 2)));
    d1 = _mm256_or_si256(d1, _mm256_xor_si256(_mm256_loadu_si256(p + 3), _mm256_loadu_si256(q + 3)));
    unpack32(out + i, b + i);
  }
  const __m256i d = _mm256_or_si256(d0, d1);
  diff |= (uint32_t)!_mm256_testz_si256(d, d);
  _mm256_zeroupper();
  const int32_t rest = i;
  for (; i < n; i++) out[i] = (float)b[i];
  return diff | floats_tail(x, y, rest, n);
}
#endif

int32_t oxel_unpack_same_by(float *out, const int8_t *b, int32_t n, const float *x, const float *y,
                            int wideIfRuns) {
#if defined(OXEL_TICK_WIDE)
  if (wideIfRuns && tick_wide()) return !unpack_compare_wide(out, b, n, x, y);
#endif
  oxel_unpack_by(out, b, n, wideIfRuns);
  return oxel_first_float_change(x, y, n, wideIfRuns) == n;
}

void oxel_unpack_by(float *out, const int8_t *b, int32_t n, int wideIfRuns) {
#if defined(OXEL_TICK_WIDE)
  if (wideIfRuns && tick_wide()) {
    unpack_wide(out, b, n);
    return;
  }
#else
  (void)wideIfRuns;
#endif
  for (int32_t i = 0; i < n; i++) out[i] = (float)b[i];
}

int32_t oxel_copy_pack_by(float *out, const float *src, int8_t *b, int32_t n, int wideIfRuns) {
#if defined(OXEL_TICK_WIDE)
  if (wideIfRuns && tick_wide()) return copy_pack_wide(out, src, b, n);
#else
  (void)wideIfRuns;
#endif
  int32_t packed = -1;
  for (int32_t i = 0; i < n; i++) {
    out[i] = src[i];
    if (packed < 0 && !pack_one(src + i, b + i)) packed = i;
  }
  return packed < 0 ? n : packed;
}

/* series of the old stride's floats one after another, the first keep of
   each copied into a block of stride floats a series; null when it cannot
   be had */
static float *relaid(const float *old, int32_t was, int32_t stride, int32_t keep, size_t series,
                     size_t extra) {
  float *block = (float *)oxel_malloc((size_t)stride, (series + extra) * sizeof(float));
  if (!block || !old) return block;
  for (size_t s = 0; s < series; s++)
    memcpy(block + s * (size_t)stride, old + s * (size_t)was, (size_t)keep * sizeof(float));
  return block;
}

/* The room for n bars after a kept layout of stride: a quarter more than
   it held when that is more, so that bars appended one at a time find it */
static int32_t room_for(int32_t n, const void *kept, int32_t stride) {
  const int64_t more = kept ? (int64_t)stride + stride / 4 : 0;
  return more > n ? (more > INT32_MAX ? INT32_MAX : (int32_t)more) : n;
}

float *oxel_tick_engine(float *answers, int32_t len, int32_t *stride, int32_t changed,
                        const EngineInput *in, OxelEngineCheckpoints **checkpoints,
                        int32_t *started) {
  const int32_t n = in->count;
  int32_t from = answers && n >= len ? (changed < len ? changed : len) : 0;
  if (from < 0) from = 0;
  *started = n;
  if (answers && from >= n) return answers; /* the same bars */
  float *block = answers;
  if (!answers || n > *stride) {
    const int32_t room = room_for(n, answers, *stride);
    block = (float *)oxel_malloc((size_t)room, OXEL_ENGINE_HOST_COUNT * (sizeof(float) + 1));
    if (block && answers)
      for (size_t s = 0; s < OXEL_ENGINE_HOST_COUNT; s++)
        memcpy(block + s * (size_t)room, answers + s * (size_t)*stride,
               (size_t)from * sizeof(float));
    oxel_free(answers);
    if (!block) {
      oxelEngineCheckpointsFree(*checkpoints);
      *checkpoints = nullptr;
      return nullptr;
    }
    *stride = room;
  }
  if (!oxelEngineUpdateHost(in, block, (size_t)*stride, from, checkpoints, started)) {
    oxel_free(block);
    return nullptr;
  }
  return block;
}

/*
** The direct set from bar q on, computed over the bars from q alone, gives
** a bar the answers of the whole series once its windows and runs have
** left q behind: bar q itself lacks the bar before (its percent change is
** 0, its close direction unknown), the 20-bar averages and extremes are
** whole from q + 19 on and the average of the percent changes, which needs
** the bars from q + 1, from q + 20; so are the quiet bars, a run of three
** of them from q + 22, and the first of a run, which needs the run of the
** bar before, from q + 23. The extremes' flags and their firsts are whole
** sooner. So bars from q + kDirectMargin on are the whole series' answers.
*/
enum { kDirectMargin = OXEL_DIRECT_RESUME_MARGIN };

/* The float series whose room holds a byte series for each of the set's. */
enum { kDirectByteSeries = (OXEL_DIRECT_COUNT + 3) / 4 };

int8_t *oxel_tick_engine_bytes(float *answers, int32_t stride) {
  return answers ? (int8_t *)(answers + OXEL_ENGINE_HOST_COUNT * (size_t)stride) : nullptr;
}

int8_t *oxel_tick_direct_bytes(float *kept, int32_t stride) {
  return kept ? (int8_t *)(kept + (OXEL_DIRECT_COUNT + 1) * (size_t)stride) : nullptr;
}

float *oxel_tick_direct_in(float *kept, int32_t len, int32_t *stride, int32_t changed, int32_t n,
                           const float *req, const double *C, const double *H, const double *L,
                           int spare, int32_t *started) {
  const size_t count = OXEL_DIRECT_COUNT;
  const int32_t was = kept ? *stride : 0;
  int32_t from = 0;
  *started = n;
  if (kept && n >= len) {
    from = changed < len ? (changed < 0 ? 0 : changed) : len;
    from = oxel_first_float_change(kept + count * (size_t)was, req, from, 1);
    if (from >= n) return kept; /* the same bars and request series */
  }
  int32_t q = from - kDirectMargin;
  if (q < 0) q = 0, from = 0; /* the whole set, as a first request computes it */
  *started = q;
  /* the layout: the kept one when it has room, else (spare) a quarter
     more than it had or n bars exactly; the bars up to the change are
     moved over, none for a whole set, whose old block goes first */
  float *block = kept;
  if (!kept || n > was || (!spare && n != was)) {
    const int32_t room = spare ? room_for(n, kept, was) : n;
    if (from == 0) oxel_free(kept), kept = nullptr;
    block = relaid(kept, was, room, from, count, 1 + kDirectByteSeries);
    oxel_free(kept);
    if (!block) return nullptr;
    *stride = room;
  }
  const size_t at = (size_t)*stride;
  /* the bars from q, straight into the set for a whole one, else into a
     block of their own (by either build of the kernels, as the answer
     routine's) whose answers from the change on are copied over */
  const int32_t m = n - q;
  float *part = q == 0 ? nullptr : (float *)oxel_malloc((size_t)m, count * sizeof(float));
  double *scratch = (double *)oxel_malloc(oxel_direct_rows_scratch(m), sizeof(double));
  void *rows[OXEL_DIRECT_COUNT];
  for (size_t s = 0; s < count; s++)
    rows[s] = q == 0 ? (void *)(block + s * at) : part ? part + s * (size_t)m : nullptr;
  int ok = (q == 0 || part) && scratch &&
           oxel_direct_rows(m, nullptr, req + q, C + q, H + q, L + q, OXEL_VALUES_HOST, rows,
                            scratch);
  oxel_free(scratch);
  if (ok && part)
    for (size_t s = 0; s < count; s++)
      memcpy(block + s * at + from, part + s * (size_t)m + kDirectMargin,
             (size_t)(n - from) * sizeof(float));
  oxel_free(part);
  if (!ok) {
    oxel_free(block);
    return nullptr;
  }
  memcpy(block + count * at, req, (size_t)n * sizeof(float));
  return block;
}

float *oxel_tick_direct(float *kept, int32_t len, int32_t changed, int32_t n, const float *req,
                        const double *C, const double *H, const double *L, int32_t *started) {
  int32_t stride = len; /* one series after another */
  return oxel_tick_direct_in(kept, len, &stride, changed, n, req, C, H, L, 0, started);
}
