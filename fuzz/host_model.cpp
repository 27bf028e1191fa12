/*
** host_model.cpp: the model of the bar cache and the request rules.
*/
#include "host_model.h"

#include <cmath>
#include <cstring>
#include <limits>

// Truncates toward zero, so 12.9 gives 12. NaN, infinities and values outside int32 give
// INT32_MIN.
int32_t model_token(int32_t n, const float *inB) {
  if (!inB || n < 1) return 0;
  double d = (double)inB[0];
  // The range is tested on the double because converting an out-of-range value to int32_t is
  // undefined.
  if (std::isnan(d) || std::trunc(d) < -2147483648.0 || std::trunc(d) > 2147483647.0)
    return INT32_MIN;
  return (int32_t)std::trunc(d);
}

// The first match wins when a token repeats. Adding 1 keeps 0 free for "not found", so callers
// index table[p - 1].
int32_t model_position(const OxelPosition *table, int32_t token) {
  for (int32_t i = 0; i < OXEL_POSITION_COUNT; i++)
    if (table[i].token == token) return i + 1;
  return 0;
}

bool model_grows(const CacheModel &m, int32_t n) { return n > m.cap; }

/* Bar i of input k of a cache block: the inputs are columns of the bars allocated. */
static double &bar(std::vector<double> &cache, int k, size_t i) {
  // The stride is the block's own bar count, not len or cap: with 100 bars allocated and 60 fed,
  // input 1 still starts at element 100. After a growth that got only one block, cap is 0 but this
  // stride still holds.
  return cache[(size_t)k * (cache.size() / 3) + i];
}
static double bar(const std::vector<double> &cache, int k, size_t i) {
  return cache[(size_t)k * (cache.size() / 3) + i];
}

// A null input fills its column with NaN. Bars from n on keep their earlier values.
static void store(std::vector<double> *cache, int32_t n, const float *a, const float *b,
                  const float *c) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int32_t i = 0; i < n; i++) {
    bar(*cache, 0, (size_t)i) = a ? (double)a[i] : nan;
    bar(*cache, 1, (size_t)i) = b ? (double)b[i] : nan;
    bar(*cache, 2, (size_t)i) = c ? (double)c[i] : nan;
  }
}

/*
** Growth discards both caches and allocates each anew, zero-filled, and the
** engine built over the old ones goes with them. A count above the new
** blocks (a growth after a failed one) describes bars that are gone: it
** drops to 0.
*/
static void grow(CacheModel *m, int32_t n, bool okA, bool okB) {
  /* a quarter more than the caches held, when that is more */
  if (m->cap > 0 && (int64_t)m->cap + m->cap / 4 > n)
    n = (int64_t)m->cap + m->cap / 4 > INT32_MAX ? INT32_MAX : m->cap + m->cap / 4;
  m->engine = false;
  m->directLen = 0;
  m->directReq.clear();
  m->hasA = okA;
  m->hasB = okB;
  m->A.assign(okA ? 3 * (size_t)n : 0, 0.0);
  m->B.assign(okB ? 3 * (size_t)n : 0, 0.0);
  m->cap = okA && okB ? n : 0;
  if (m->len > n) m->len = 0;
  m->version++;
}

/* The first of the n bars whose stored value would change its bits. */
static int32_t first_change(const std::vector<double> &cache, int32_t n, const float *a,
                            const float *b, const float *c) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float *in[3] = {a, b, c};
  for (int32_t i = 0; i < n; i++)
    for (int k = 0; k < 3; k++) {
      const double v = in[k] ? (double)in[k][i] : nan, old = bar(cache, k, (size_t)i);
      if (std::memcmp(&v, &old, sizeof v) != 0) return i;
    }
  return n;
}

void model_feed(CacheModel *m, int which, int32_t n, const float *a, const float *b, const float *c,
                bool okA, bool okB) {
  if (model_grows(*m, n)) grow(m, n, okA, okB);
  bool has = which == 0 ? m->hasA : m->hasB;
  if (!has) return;
  /* FeedA changing one of the first 23 bars: the kept set would be computed whole; it goes */
  const int32_t first = which == 0 ? first_change(m->A, n, a, b, c) : n;
  if (first < n && first < 23) {
    m->directLen = 0;
    m->directReq.clear();
  }
  store(which == 0 ? &m->A : &m->B, n, a, b, c);
  if (which == 0) m->len = n;
  m->dirty = 1;
  m->version++;
}

// p must be a found position, since 0 would index before the table.
static bool is_direct(const OxelPosition *table, int32_t p) {
  return table[p - 1].route == OXEL_ROUTE_DIRECT;
}

Want model_request(const CacheModel &m, const OxelPosition *table, int32_t n, const float *out,
                   const float *inA, const float *inB) {
  Want w;
  if (!out || n <= 0) return w; /* nothing written at all */
  int32_t p = model_position(table, model_token(n, inB));
  w.kind = WANT_ZEROS;
  if (p == 0 || table[p - 1].route == OXEL_ROUTE_RESERVED) return w; /* zeros, no build */
  if (is_direct(table, p)) {
    // Set before the checks below, so a refused request still reaches the dropping step in
    // model_direct_request.
    w.direct = true;
    // A direct request needs exactly len bars and block A only; an engine request needs both
    // blocks but may ask for fewer bars than len.
    if (n != m.len || !m.hasA || !inA) return w;
    w.kind = WANT_DIRECT;
  } else {
    if (!m.hasA || !m.hasB || m.len <= 0 || n > m.len) return w;
    w.kind = WANT_ENGINE;
  }
  w.position = p;
  return w;
}

/* The close, high and low of the first n bars, one after another. */
static std::vector<double> chl_of(const CacheModel &m, int32_t n) {
  std::vector<double> v;
  for (int k = 0; k < 3; k++)
    for (size_t i = 0; i < (size_t)n; i++) v.push_back(bar(m.A, k, i));
  return v;
}

bool model_direct_kept(const CacheModel &m, int32_t n, const float *inA) {
  if (m.directLen == 0 || n != m.directLen || n != m.len || !m.hasA || !inA) return false;
  const std::vector<double> chl = chl_of(m, n);
  return std::memcmp(m.directReq.data(), inA, (size_t)n * sizeof(float)) == 0 &&
         std::memcmp(m.directCHL.data(), chl.data(), chl.size() * sizeof(double)) == 0;
}

void model_direct_request(CacheModel *m, const Want &w, int32_t n, const float *inA, bool fired) {
  if (!w.direct || w.kind == WANT_NOTHING || model_direct_kept(*m, n, inA)) return;
  m->directLen = 0;
  m->directReq.clear();
  if (w.kind != WANT_DIRECT || fired) return;
  m->directLen = n;
  m->directReq.resize((size_t)n);
  std::memcpy(m->directReq.data(), inA, (size_t)n * sizeof(float));
  m->directCHL = chl_of(*m, n);
}

bool model_engine_builds(const CacheModel &m) { return !m.engine || m.dirty; }

void model_engine_request(CacheModel *m, bool fired) {
  if (!model_engine_builds(*m)) return;
  // A failed build counts as well. It clears dirty but leaves no engine, so the next engine
  // request builds again.
  m->builds++; /* a stale engine goes first */
  m->dirty = 0;
  m->engine = !fired;
}

// Both blocks must exist and hold at least len bars.
void model_columns(const CacheModel &m, std::vector<double> cols[6]) {
  // FeedA stores n as passed, so len can be negative and is clamped here.
  size_t n = m.len > 0 ? (size_t)m.len : 0;
  for (int k = 0; k < 6; k++) cols[k].assign(n, 0.0);
  for (size_t i = 0; i < n; i++) {
    cols[0][i] = bar(m.A, 0, i); /* close */
    cols[1][i] = bar(m.A, 1, i); /* high */
    cols[2][i] = bar(m.A, 2, i); /* low */
    cols[3][i] = bar(m.B, 2, i); /* open */
    cols[4][i] = bar(m.B, 0, i); /* volume */
    cols[5][i] = bar(m.B, 1, i); /* amount */
  }
}

// Reads block A alone, so it works when B could not be allocated.
void model_chl(const CacheModel &m, std::vector<double> *C, std::vector<double> *H,
               std::vector<double> *L) {
  size_t n = m.len > 0 ? (size_t)m.len : 0;
  C->assign(n, 0.0);
  H->assign(n, 0.0);
  L->assign(n, 0.0);
  for (size_t i = 0; i < n; i++) {
    (*C)[i] = bar(m.A, 0, i);
    (*H)[i] = bar(m.A, 1, i);
    (*L)[i] = bar(m.A, 2, i);
  }
}

/* IEEE narrowing rounds to nearest and gives infinities beyond the float range. */
float model_float(double v) { return std::isnan(v) ? 0.0f : (float)v; }

// Covers the whole block, including bars past len, and equal NaN bits match.
static bool same_bits(const std::vector<double> &want, const double *got) {
  return want.empty() || std::memcmp(want.data(), got, want.size() * sizeof(double)) == 0;
}

std::string model_compare(const CacheModel &m, const OxelHostState &s) {
  std::string why;
  auto differ = [&why](const char *what, long want, long got) {
    why += std::string(what) + " " + std::to_string(got) + " (want " + std::to_string(want) + ") ";
  };
  if (s.cacheCap != m.cap) differ("cacheCap", m.cap, s.cacheCap);
  if (s.cacheLen != m.len) differ("cacheLen", m.len, s.cacheLen);
  if (s.cacheDirty != m.dirty) differ("cacheDirty", m.dirty, s.cacheDirty);
  if ((s.colC != nullptr) != m.hasA) differ("cacheA present", m.hasA, s.colC != nullptr);
  if ((s.colV != nullptr) != m.hasB) differ("cacheB present", m.hasB, s.colV != nullptr);
  if (s.colC && m.hasA && !same_bits(m.A, s.colC)) why += "cacheA contents differ ";
  if (s.colV && m.hasB && !same_bits(m.B, s.colV)) why += "cacheB contents differ ";
  if ((s.engineAnswers != nullptr) != m.engine)
    differ("engine answers present", m.engine, s.engineAnswers != nullptr);
  if (s.engineBuilds != m.builds) differ("engineBuilds", (long)m.builds, (long)s.engineBuilds);
  if (s.directLen != m.directLen) differ("directLen", m.directLen, s.directLen);
  if ((s.directSet != nullptr) != (m.directLen > 0))
    differ("directSet present", m.directLen > 0, s.directSet != nullptr);
  if (s.directSet && m.directLen > 0 && s.directLen == m.directLen &&
      std::memcmp(s.directSet + (size_t)OXEL_DIRECT_COUNT * (size_t)s.directStride, m.directReq.data(),
                  m.directReq.size() * sizeof(float)) != 0)
    why += "the kept request series differs ";
  return why;
}
