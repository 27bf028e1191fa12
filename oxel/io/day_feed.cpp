/*
** day_feed.cpp: a daily file's records to the host's doubles in a few
** tight passes over the bytes (32 a record, see read_day.cpp): one that
** checks the records as oxel_read_day does, one that makes the columns and
** counts what the scan asks (four or eight records at a time in vector
** lanes, the rest one by one, with the same operations on the same values),
** and one for the volume once its unit is known.
**
** A price's float is float(x / 100.0) for the file's hundredths x; it is
** computed as float(x * 0.01), which is the same float for every int32 x
** (checked over all 2^32 of them: the product is within an ulp of the
** quotient, and no quotient of an integer by 100 lies that near the middle
** between two floats); so is a volume in shares fed in lots, float(v / 100)
** for every uint32 v (checked too). The close the volume ratio and the jump
** are taken from is the reader's own x / 100.0.
*/
#include "io/day_feed.h"

#include "io/bars.h"
#include "io/ex_rights.h"
#include "io/le_fields.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

static const size_t kRecord = 32;

static const unsigned char *record(const char *bytes, size_t i) {
  return reinterpret_cast<const unsigned char *>(bytes) + i * kRecord;
}

/* The days of month m of year y (m from 1 to 12). */
static int32_t month_days(uint32_t y, uint32_t m) {
  static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return days[m - 1] + (m == 2 && leap);
}

static int64_t stamp_of_date(int32_t date) { return int64_t(date) * 1000000 * 4; }

/*
** The reader's checks of a date: a real YYYYMMDD from 1900 on, later than
** the one before (last; 0 before the first). A date later than the last
** one and within its month needs no more (monthEnd: the last day of that
** month, which a date that starts a month sets).
*/
static inline bool date_follows(int32_t date, int32_t last, int32_t *monthEnd) {
  if (date > last && date <= *monthEnd) return true;
  uint32_t u = static_cast<uint32_t>(date), y = u / 10000, m = u / 100 % 100, d = u % 100;
  if (date < 19000101 || date > 99991231 || m < 1 || m > 12 || d < 1 ||
      static_cast<int32_t>(d) > month_days(y, m) || date <= last)
    return false;
  *monthEnd = date - static_cast<int32_t>(d) + month_days(y, m);
  return true;
}

/* The reader's checks of every record (the dates, each amount finite); *keep: those up to lastStamp. */
static bool check_records(const char *bytes, size_t n, int64_t lastStamp, size_t *keep) {
  int32_t last = 0, monthEnd = 0;
  *keep = n;
  const unsigned char *rec = record(bytes, 0);
  for (size_t r = 0; r < n; r++, rec += kRecord) {
    int32_t date = le_int(rec);
    if (!date_follows(date, last, &monthEnd) || !std::isfinite(le_float(rec + 20))) return false;
    if (*keep == n && stamp_of_date(date) > lastStamp) *keep = r;
    last = date;
  }
  return true;
}

/*
** The volume ratios' classes, r = amount / (volume x close) over bars with
** a positive volume and close (the amount is finite, the product too, so
** no ratio is NaN), as oxel_detect_volume_unit counts them: exactly, with
** the reader's close, by two divisions a bar.
*/
static void count_ratios_exactly(const char *bytes, size_t n, size_t k[5]) {
  const unsigned char *rec = record(bytes, 0);
  for (size_t i = 0; i < n; i++, rec += kRecord) {
    int32_t c = le_int(rec + 16);
    uint32_t v = le32(rec + 24);
    if (c <= 0 || v == 0) continue;
    double r = static_cast<double>(le_float(rec + 20)) /
               (static_cast<double>(v) * (static_cast<double>(c) / 100.0));
    k[oxel_volume_ratio_class(r)]++;
  }
}

/*
** A ratio's place among the bounds without a division, in floats. r is
** 100 a / (v x) (x the close in hundredths) within a few ulps of double,
** and the floats computed here, 100 a and each bound t v x (t = 0.5, 2, 50,
** 200), are within 3e-7 of theirs wherever a ratio can come near a bound
** (there 100 a is no subnormal: v x >= 1): where 100 a, made 1e-5 larger
** and 1e-5 smaller, lies on the same side of every bound, r lies on that
** side of each t. Should one ratio lie nearer, all are counted exactly. A
** chunk's bars at a time, from 100 a (NaN for a bar without a ratio: it
** then lies below no bound) and v x, in lanes.
*/
struct RatioBounds {
  /* the bars whose ratio is below 0.5, at most 2, below 50, at most 200; near a bound */
  double at[4] = {0, 0, 0, 0}, near = 0;
};

static void ratio_bounds(const float *a, const float *p, size_t n, RatioBounds *k) {
  float at0 = 0, at1 = 0, at2 = 0, at3 = 0, near = 0; /* at most a chunk: exact */
  for (size_t i = 0; i < n; i++) {
    float below = a[i] * (1 - 1e-5f), above = a[i] * (1 + 1e-5f);
    float b0 = 0.5f * p[i], b1 = 2.0f * p[i], b2 = 50.0f * p[i], b3 = 200.0f * p[i];
    float h0 = above < b0 ? 1.0f : 0.0f, h1 = above <= b1 ? 1.0f : 0.0f,
          h2 = above < b2 ? 1.0f : 0.0f, h3 = above <= b3 ? 1.0f : 0.0f;
    float l0 = below < b0 ? 1.0f : 0.0f, l1 = below <= b1 ? 1.0f : 0.0f,
          l2 = below < b2 ? 1.0f : 0.0f, l3 = below <= b3 ? 1.0f : 0.0f;
    at0 += h0, at1 += h1, at2 += h2, at3 += h3;
    near += (l0 + l1 + l2 + l3) - (h0 + h1 + h2 + h3);
  }
  k->at[0] += static_cast<double>(at0), k->at[1] += static_cast<double>(at1);
  k->at[2] += static_cast<double>(at2), k->at[3] += static_cast<double>(at3);
  k->near += static_cast<double>(near);
}

/*
** Whether the open o may lie further than the limit from the close p
** before it (both hundredths, positive): the hundredths themselves move by
** more than 0.99 of the limit; the quotients' rounding is far below that.
** Then the reader's test is made on the reader's doubles.
*/
static inline bool jumps(int32_t p, int32_t o) {
  double dp = static_cast<double>(p), dop = static_cast<double>(o);
  bool far = (p > 0) & (o > 0) & (std::fabs(dop - dp) > 0.99 * kExRightsJump * dp);
  return far && oxel_price_jumps(p / 100.0, o / 100.0, kExRightsJump);
}

/* The host's double of a price in hundredths. */
static double host_price(int32_t x) {
  return static_cast<double>(static_cast<float>(static_cast<double>(x) * 0.01));
}

/* What the pass carries from record to record. */
struct Pass {
  int32_t last = 0, monthEnd = 0; /* the dates' checks */
  int32_t sign = 0, before = 0;    /* the prices' signs; the close before */
  bool finite = true;              /* every amount so far */
  size_t jump = 0, all = 0;        /* the latest jump; the bars with a ratio */
  size_t at[4] = {0, 0, 0, 0};     /* as RatioBounds counts them, exactly */
  bool near = false;
};

/* A block's lanes found an open that may lie far from the close before it:
   each record of the block is looked at as one_record does. */
static void jumps_in_block(const unsigned char *rec, size_t i, int count, Pass *s) {
  int32_t before = s->before;
  for (int r = 0; r < count; r++) {
    int32_t o = le_int(rec + kRecord * static_cast<size_t>(r) + 4);
    if (jumps(before, o)) s->jump = i + static_cast<size_t>(r);
    before = le_int(rec + kRecord * static_cast<size_t>(r) + 16);
  }
}

/* One record, as the block below does four. */
template <bool kRatios, bool kCheck>
static inline bool one_record(const unsigned char *rec, size_t i, double *const col[6], Pass *s) {
  int32_t o = le_int(rec + 4), h = le_int(rec + 8), l = le_int(rec + 12), c = le_int(rec + 16);
  float amount = le_float(rec + 20);
  if (kCheck) {
    int32_t date = le_int(rec);
    if (!date_follows(date, s->last, &s->monthEnd)) return false;
    s->last = date;
    s->finite &= std::isfinite(amount);
  }
  uint32_t v = le32(rec + 24);
  s->sign |= o | h | l | c;
  col[0][i] = host_price(o), col[1][i] = host_price(h), col[2][i] = host_price(l);
  col[3][i] = host_price(c);
  col[4][i] = static_cast<double>(v);
  col[5][i] = static_cast<double>(amount);
  if (jumps(s->before, o)) s->jump = i; /* never at bar 0: no close before it */
  s->before = c;
  if (kRatios) {
    float ra = c > 0 && v != 0 ? 100.0f * amount : std::numeric_limits<float>::quiet_NaN();
    float rp = static_cast<float>(v) * static_cast<float>(c);
    s->all += c > 0 && v != 0;
    RatioBounds k;
    ratio_bounds(&ra, &rp, 1, &k);
    for (int j = 0; j < 4; j++) s->at[j] += static_cast<size_t>(k.at[j]);
    s->near |= k.near > 0;
  }
  return true;
}

#if defined(__SSE2__)
/*
** Four records in lanes: the same operations on the same values as
** one_record (a uint32 volume widened exactly through the signed
** conversion, the bounds' tests as masks), so the same bits. Four dates
** that follow within the last one's month need one test; the jumps are
** looked for one by one only where one may lie.
*/
struct Lanes {
  __m128i sign = _mm_setzero_si128(), badAmount = _mm_setzero_si128();
  __m128i at[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                   _mm_setzero_si128()};
  __m128i all = _mm_setzero_si128(), near = _mm_setzero_si128();
  size_t blocks = 0; /* since the counts were last folded into the pass */
};

static void fold_lanes(Lanes *q, Pass *s) {
  alignas(16) uint32_t t[4];
  for (int j = 0; j < 4; j++) {
    _mm_store_si128(reinterpret_cast<__m128i *>(t), q->at[j]);
    s->at[j] += size_t(t[0]) + t[1] + t[2] + t[3];
    q->at[j] = _mm_setzero_si128();
  }
  _mm_store_si128(reinterpret_cast<__m128i *>(t), q->all);
  s->all += size_t(t[0]) + t[1] + t[2] + t[3];
  q->all = _mm_setzero_si128();
  q->blocks = 0;
}

static inline void store_prices(double *to, __m128i x) {
  const __m128d hundredth = _mm_set1_pd(0.01);
  __m128d lo = _mm_mul_pd(_mm_cvtepi32_pd(x), hundredth);
  __m128d hi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2))), hundredth);
  __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
  _mm_storeu_pd(to, _mm_cvtps_pd(f));
  _mm_storeu_pd(to + 2, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
}

template <bool kRatios, bool kCheck>
static inline bool four_records(const unsigned char *rec, size_t i, double *const col[6], Pass *s,
                                Lanes *q) {
  if (kCheck) {
    int32_t d0 = le_int(rec), d1 = le_int(rec + 32), d2 = le_int(rec + 64), d3 = le_int(rec + 96);
    if (!((d0 > s->last) & (d1 > d0) & (d2 > d1) & (d3 > d2) & (d3 <= s->monthEnd)) &&
        !(date_follows(d0, s->last, &s->monthEnd) && date_follows(d1, d0, &s->monthEnd) &&
          date_follows(d2, d1, &s->monthEnd) && date_follows(d3, d2, &s->monthEnd)))
      return false;
    s->last = d3;
  }
  /* the records' halves, [date o h l] and [c amount v reserved], to columns */
  const __m128i *p = reinterpret_cast<const __m128i *>(rec);
  __m128i a0 = _mm_loadu_si128(p), a1 = _mm_loadu_si128(p + 2), a2 = _mm_loadu_si128(p + 4),
          a3 = _mm_loadu_si128(p + 6);
  __m128i b0 = _mm_loadu_si128(p + 1), b1 = _mm_loadu_si128(p + 3), b2 = _mm_loadu_si128(p + 5),
          b3 = _mm_loadu_si128(p + 7);
  __m128i t0 = _mm_unpacklo_epi32(a0, a1), t1 = _mm_unpacklo_epi32(a2, a3),
          t2 = _mm_unpackhi_epi32(a0, a1), t3 = _mm_unpackhi_epi32(a2, a3);
  __m128i O = _mm_unpackhi_epi64(t0, t1), H = _mm_unpacklo_epi64(t2, t3),
          L = _mm_unpackhi_epi64(t2, t3);
  t0 = _mm_unpacklo_epi32(b0, b1), t1 = _mm_unpacklo_epi32(b2, b3);
  t2 = _mm_unpackhi_epi32(b0, b1), t3 = _mm_unpackhi_epi32(b2, b3);
  __m128i C = _mm_unpacklo_epi64(t0, t1), A = _mm_unpackhi_epi64(t0, t1),
          V = _mm_unpacklo_epi64(t2, t3);
  const __m128i expo = _mm_set1_epi32(0x7F800000);
  if (kCheck) q->badAmount = _mm_or_si128(q->badAmount, _mm_cmpeq_epi32(_mm_and_si128(A, expo), expo));
  q->sign = _mm_or_si128(q->sign, _mm_or_si128(_mm_or_si128(O, H), _mm_or_si128(L, C)));
  store_prices(col[0] + i, O), store_prices(col[1] + i, H), store_prices(col[2] + i, L);
  store_prices(col[3] + i, C);
  const __m128i top = _mm_set1_epi32(INT32_MIN);
  const __m128d twoTo31 = _mm_set1_pd(2147483648.0);
  __m128i vs = _mm_xor_si128(V, top);
  __m128d v01 = _mm_add_pd(_mm_cvtepi32_pd(vs), twoTo31),
          v23 = _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(vs, _MM_SHUFFLE(1, 0, 3, 2))), twoTo31);
  _mm_storeu_pd(col[4] + i, v01), _mm_storeu_pd(col[4] + i + 2, v23);
  __m128 af = _mm_castsi128_ps(A);
  _mm_storeu_pd(col[5] + i, _mm_cvtps_pd(af));
  _mm_storeu_pd(col[5] + i + 2, _mm_cvtps_pd(_mm_movehl_ps(af, af)));
  /* the jumps: the opens against the closes before them */
  __m128i P = _mm_or_si128(_mm_slli_si128(C, 4), _mm_cvtsi32_si128(s->before));
  const __m128i zero = _mm_setzero_si128();
  __m128i positive = _mm_and_si128(_mm_cmpgt_epi32(P, zero), _mm_cmpgt_epi32(O, zero));
  const __m128d limit = _mm_set1_pd(0.99 * kExRightsJump);
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
  __m128d p01 = _mm_cvtepi32_pd(P), p23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(P, _MM_SHUFFLE(1, 0, 3, 2)));
  __m128d o01 = _mm_cvtepi32_pd(O), o23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(O, _MM_SHUFFLE(1, 0, 3, 2)));
  __m128d f01 = _mm_cmpgt_pd(_mm_and_pd(_mm_sub_pd(o01, p01), absMask), _mm_mul_pd(limit, p01));
  __m128d f23 = _mm_cmpgt_pd(_mm_and_pd(_mm_sub_pd(o23, p23), absMask), _mm_mul_pd(limit, p23));
  __m128i far = _mm_and_si128(positive, _mm_castps_si128(_mm_shuffle_ps(
                                            _mm_castpd_ps(f01), _mm_castpd_ps(f23), _MM_SHUFFLE(2, 0, 2, 0))));
  if (_mm_movemask_epi8(far) != 0) jumps_in_block(rec, i, 4, s);
  s->before = le_int(rec + 96 + 16);
  if (kRatios) {
    __m128i take = _mm_andnot_si128(_mm_cmpeq_epi32(V, zero), _mm_cmpgt_epi32(C, zero));
    q->all = _mm_sub_epi32(q->all, take);
    __m128 ra = _mm_or_ps(_mm_and_ps(_mm_castsi128_ps(take), _mm_mul_ps(_mm_set1_ps(100.0f), af)),
                          _mm_andnot_ps(_mm_castsi128_ps(take),
                                        _mm_set1_ps(std::numeric_limits<float>::quiet_NaN())));
    __m128 vf = _mm_movelh_ps(_mm_cvtpd_ps(v01), _mm_cvtpd_ps(v23));
    __m128 rp = _mm_mul_ps(vf, _mm_cvtepi32_ps(C));
    __m128 below = _mm_mul_ps(ra, _mm_set1_ps(1 - 1e-5f)), above = _mm_mul_ps(ra, _mm_set1_ps(1 + 1e-5f));
    __m128 b[4] = {_mm_mul_ps(_mm_set1_ps(0.5f), rp), _mm_mul_ps(_mm_set1_ps(2.0f), rp),
                   _mm_mul_ps(_mm_set1_ps(50.0f), rp), _mm_mul_ps(_mm_set1_ps(200.0f), rp)};
    __m128 h[4] = {_mm_cmplt_ps(above, b[0]), _mm_cmple_ps(above, b[1]), _mm_cmplt_ps(above, b[2]),
                   _mm_cmple_ps(above, b[3])};
    __m128 l[4] = {_mm_cmplt_ps(below, b[0]), _mm_cmple_ps(below, b[1]), _mm_cmplt_ps(below, b[2]),
                   _mm_cmple_ps(below, b[3])};
    for (int j = 0; j < 4; j++) {
      q->at[j] = _mm_sub_epi32(q->at[j], _mm_castps_si128(h[j]));
      q->near = _mm_or_si128(q->near, _mm_castps_si128(_mm_xor_ps(h[j], l[j])));
    }
    if (++q->blocks == (size_t(1) << 28)) fold_lanes(q, s); /* before a lane's count can wrap */
  }
  return true;
}
#endif

#if defined(__SSE2__) && defined(__GNUC__)
#define OXEL_DAY_WIDE 1
/*
** Eight records in the lanes of AVX2 where the processor and the system
** have it: four_records' operations, two blocks in one, on the same values
** (so the same bits). The records from *i on, while eight are left; false
** at the first date the reader refuses.
*/
#define OXEL_WIDE __attribute__((target("avx2")))

/* The lanes' counts into the pass's, the lanes then 0. */
OXEL_WIDE static void fold8(__m256i count[4], __m256i *all, Pass *s) {
  alignas(32) uint32_t t[8];
  for (int j = 0; j < 5; j++) {
    __m256i *c = j < 4 ? &count[j] : all;
    _mm256_store_si256(reinterpret_cast<__m256i *>(t), *c);
    size_t sum = 0;
    for (uint32_t x : t) sum += x;
    (j < 4 ? s->at[j] : s->all) += sum;
    *c = _mm256_setzero_si256();
  }
}

/* Eight prices in hundredths to the host's doubles. */
OXEL_WIDE static inline void prices8(double *to, __m256i x) {
  const __m256d hundredth = _mm256_set1_pd(0.01);
  __m256d lo = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(x)), hundredth);
  __m256d hi = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(x, 1)), hundredth);
  _mm256_storeu_pd(to, _mm256_cvtps_pd(_mm256_cvtpd_ps(lo)));
  _mm256_storeu_pd(to + 4, _mm256_cvtps_pd(_mm256_cvtpd_ps(hi)));
}

/* The half (0 or 1) of records r and r + 4, side by side. */
OXEL_WIDE static inline __m256i pair8(const __m128i *p, int r, int half) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(p + 2 * r + half)),
                                 _mm_loadu_si128(p + 2 * (r + 4) + half), 1);
}

template <bool kRatios, bool kCheck>
OXEL_WIDE static bool eight_records(const unsigned char *bytes, size_t n,
                                                          size_t *at, double *const col[6],
                                                          Pass *s) {
  const __m256i zero = _mm256_setzero_si256(), expo = _mm256_set1_epi32(0x7F800000),
                top = _mm256_set1_epi32(INT32_MIN), before = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
  const __m256d twoTo31 = _mm256_set1_pd(2147483648.0),
                limit = _mm256_set1_pd(0.99 * kExRightsJump),
                absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
  __m256i sign = zero, badAmount = zero, near = zero, all = zero;
  __m256i count[4] = {zero, zero, zero, zero};
  size_t blocks = 0;
  size_t i = *at;
  bool ok = true;
  for (; i + 8 <= n; i += 8) {
    const unsigned char *rec = bytes + i * kRecord;
    if (kCheck) {
      __m256i D = _mm256_setr_epi32(le_int(rec), le_int(rec + 32), le_int(rec + 64),
                                    le_int(rec + 96), le_int(rec + 128), le_int(rec + 160),
                                    le_int(rec + 192), le_int(rec + 224));
      __m256i prev = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(D, before),
                                        _mm256_set1_epi32(s->last), 1);
      int32_t d7 = le_int(rec + 224);
      if (!(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(D, prev))) == 0xFF &&
            d7 <= s->monthEnd)) {
        int32_t last = s->last;
        for (int r = 0; r < 8 && ok; r++) {
          int32_t date = le_int(rec + 32 * r);
          ok = date_follows(date, last, &s->monthEnd);
          last = date;
        }
        if (!ok) break;
      }
      s->last = d7;
    }
    /* records r and r + 4 side by side: [date o h l] and [c amount v reserved] to columns */
    const __m128i *p = reinterpret_cast<const __m128i *>(rec);
    __m256i a0 = pair8(p, 0, 0), a1 = pair8(p, 1, 0), a2 = pair8(p, 2, 0), a3 = pair8(p, 3, 0);
    __m256i b0 = pair8(p, 0, 1), b1 = pair8(p, 1, 1), b2 = pair8(p, 2, 1), b3 = pair8(p, 3, 1);
    __m256i t0 = _mm256_unpacklo_epi32(a0, a1), t1 = _mm256_unpacklo_epi32(a2, a3),
            t2 = _mm256_unpackhi_epi32(a0, a1), t3 = _mm256_unpackhi_epi32(a2, a3);
    __m256i O = _mm256_unpackhi_epi64(t0, t1), H = _mm256_unpacklo_epi64(t2, t3),
            L = _mm256_unpackhi_epi64(t2, t3);
    t0 = _mm256_unpacklo_epi32(b0, b1), t1 = _mm256_unpacklo_epi32(b2, b3);
    t2 = _mm256_unpackhi_epi32(b0, b1), t3 = _mm256_unpackhi_epi32(b2, b3);
    __m256i C = _mm256_unpacklo_epi64(t0, t1), A = _mm256_unpackhi_epi64(t0, t1),
            V = _mm256_unpacklo_epi64(t2, t3);
    if (kCheck) badAmount = _mm256_or_si256(badAmount, _mm256_cmpeq_epi32(_mm256_and_si256(A, expo), expo));
    sign = _mm256_or_si256(sign, _mm256_or_si256(_mm256_or_si256(O, H), _mm256_or_si256(L, C)));
    prices8(col[0] + i, O), prices8(col[1] + i, H), prices8(col[2] + i, L), prices8(col[3] + i, C);
    __m256i vs = _mm256_xor_si256(V, top);
    __m256d vlo = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(vs)), twoTo31),
            vhi = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(vs, 1)), twoTo31);
    _mm256_storeu_pd(col[4] + i, vlo), _mm256_storeu_pd(col[4] + i + 4, vhi);
    __m256 af = _mm256_castsi256_ps(A);
    _mm256_storeu_pd(col[5] + i, _mm256_cvtps_pd(_mm256_castps256_ps128(af)));
    _mm256_storeu_pd(col[5] + i + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(af, 1)));
    /* the jumps: the opens against the closes before them */
    __m256i P = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(C, before),
                                   _mm256_set1_epi32(s->before), 1);
    int positive = _mm256_movemask_ps(_mm256_castsi256_ps(
        _mm256_and_si256(_mm256_cmpgt_epi32(P, zero), _mm256_cmpgt_epi32(O, zero))));
    __m256d plo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(P)),
            phi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(P, 1)),
            olo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(O)),
            ohi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(O, 1));
    int far = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(olo, plo), absMask),
                                               _mm256_mul_pd(limit, plo), _CMP_GT_OS)) |
              _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(ohi, phi), absMask),
                                               _mm256_mul_pd(limit, phi), _CMP_GT_OS))
                  << 4;
    if ((far & positive) != 0) jumps_in_block(rec, i, 8, s);
    s->before = le_int(rec + 224 + 16);
    if (kRatios) {
      __m256i take = _mm256_andnot_si256(_mm256_cmpeq_epi32(V, zero), _mm256_cmpgt_epi32(C, zero));
      all = _mm256_sub_epi32(all, take);
      __m256 ra = _mm256_blendv_ps(_mm256_set1_ps(std::numeric_limits<float>::quiet_NaN()),
                                   _mm256_mul_ps(_mm256_set1_ps(100.0f), af), _mm256_castsi256_ps(take));
      __m256 vf = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(vlo)), _mm256_cvtpd_ps(vhi), 1);
      __m256 rp = _mm256_mul_ps(vf, _mm256_cvtepi32_ps(C));
      __m256 below = _mm256_mul_ps(ra, _mm256_set1_ps(1 - 1e-5f)),
             above = _mm256_mul_ps(ra, _mm256_set1_ps(1 + 1e-5f));
      const float t[4] = {0.5f, 2.0f, 50.0f, 200.0f};
      for (int j = 0; j < 4; j++) {
        __m256 b = _mm256_mul_ps(_mm256_set1_ps(t[j]), rp);
        __m256 h = j % 2 ? _mm256_cmp_ps(above, b, _CMP_LE_OS) : _mm256_cmp_ps(above, b, _CMP_LT_OS);
        __m256 l = j % 2 ? _mm256_cmp_ps(below, b, _CMP_LE_OS) : _mm256_cmp_ps(below, b, _CMP_LT_OS);
        count[j] = _mm256_sub_epi32(count[j], _mm256_castps_si256(h));
        near = _mm256_or_si256(near, _mm256_castps_si256(_mm256_xor_ps(h, l)));
      }
      if (++blocks == (size_t(1) << 28)) fold8(count, &all, s), blocks = 0; /* before a lane's count can wrap */
    }
  }
  fold8(count, &all, s);
  alignas(32) int32_t t[8];
  _mm256_store_si256(reinterpret_cast<__m256i *>(t), sign);
  for (int32_t x : t) s->sign |= x;
  s->finite &= _mm256_movemask_epi8(badAmount) == 0;
  s->near |= _mm256_movemask_epi8(near) != 0;
  *at = i;
  return ok;
}

/* Whether eight_records runs here (once: the processor does not change). */
static bool wide_runs_here() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}
#endif

/*
** One pass over the records: the columns (the volume as it is, exactly),
** the prices' signs, the ratios, the jumps.
*/
template <bool kRatios, bool kCheck>
static bool make_columns(const char *bytes, DayFeed *f) {
  size_t n = f->bars;
  for (std::vector<double> *c :
       {&f->open, &f->high, &f->low, &f->close, &f->volume, &f->amount})
    c->resize(n);
  double *const col[6] = {f->open.data(),   f->high.data(),   f->low.data(),
                          f->close.data(),  f->volume.data(), f->amount.data()};
  const unsigned char *rec = record(bytes, 0);
  Pass s;
  size_t i = 0;
#if defined(OXEL_DAY_WIDE)
  if (f->lanes != 4 && f->lanes != 1 && wide_runs_here() &&
      !eight_records<kRatios, kCheck>(record(bytes, 0), n, &i, col, &s))
    return false;
  rec = record(bytes, i);
#endif
#if defined(__SSE2__)
  Lanes q;
  for (; f->lanes != 1 && i + 4 <= n; i += 4, rec += 4 * kRecord)
    if (!four_records<kRatios, kCheck>(rec, i, col, &s, &q)) return false;
  fold_lanes(&q, &s);
  alignas(16) int32_t t[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(t), q.sign);
  s.sign |= t[0] | t[1] | t[2] | t[3];
  s.finite &= _mm_movemask_epi8(q.badAmount) == 0;
  s.near |= _mm_movemask_epi8(q.near) != 0;
#endif
  for (; i < n; i++, rec += kRecord)
    if (!one_record<kRatios, kCheck>(rec, i, col, &s)) return false;
  if (!s.finite) return false;
  f->negative = s.sign < 0;
  f->jump = s.jump;
  size_t *to = f->ratioClasses;
  for (int j = 0; j < 5; j++) to[j] = 0;
  if (!kRatios) return true;
  if (s.near) {
    count_ratios_exactly(bytes, n, to);
    return true;
  }
  const size_t *at = s.at;
  to[0] = at[0], to[1] = at[1] - at[0], to[2] = at[2] - at[1], to[3] = at[3] - at[2];
  to[4] = s.all - at[3];
  return true;
}

/* Without a cut, the records are checked in the pass that decodes them. */
bool oxel_day_feed(const char *bytes, size_t size, int64_t lastStamp, bool ratios, DayFeed *out) {
  size_t n = size / kRecord;
  if (size == 0 || size % kRecord != 0) return false;
  if (lastStamp == INT64_MAX) {
    out->bars = n;
    return ratios ? make_columns<true, true>(bytes, out) : make_columns<false, true>(bytes, out);
  }
  if (!check_records(bytes, n, lastStamp, &out->bars)) return false;
  return ratios ? make_columns<true, false>(bytes, out) : make_columns<false, false>(bytes, out);
}

void oxel_day_feed_volume(VolumeUnit unit, DayFeed *out) {
  double *V = out->volume.data();
  size_t n = out->volume.size();
  if (unit == VolumeUnit::Shares)
    for (size_t i = 0; i < n; i++) V[i] = static_cast<double>(static_cast<float>(V[i] * 0.01));
  else
    for (size_t i = 0; i < n; i++) V[i] = static_cast<double>(static_cast<float>(V[i]));
}

double oxel_day_close(const char *bytes, size_t i) {
  return le_int(record(bytes, i) + 16) / 100.0;
}

int64_t oxel_day_stamp(const char *bytes, size_t i) {
  return stamp_of_date(le_int(record(bytes, i)));
}
