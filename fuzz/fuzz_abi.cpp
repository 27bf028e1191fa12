/*
** fuzz_abi.cpp: libFuzzer harness over sequences of host calls.
**
** Each input decodes into up to kMaxCalls calls of the three numbered
** functions, made through the table that RegisterTdxFunc hands out: any bar
** count (0, negative, small, a few thousand), arrays of exactly the length
** the host would pass (so the sanitizer sees any read past them), null
** pointers, values from price walks to NaN, infinities, -0.0, huge and tiny
** numbers, tokens from the table and not, and now and then an allocation
** failure injected into one call. Beside the plug-in runs the model of
** host_model.h; after every call:
**   - the inputs are unchanged and nothing was written outside out (guard
**     words on both sides, poisoned for the sanitizer);
**   - the feeds never touch out; GetSig writes nothing for a null out or
**     n <= 0, and otherwise exactly n floats, none of them NaN;
**   - every predictable failure (unknown token, no cache, n above the
**     count for the engine, n other than the count for the direct set)
**     gives zeros; every other request gives exactly the series computed
**     afresh from the model's copy of the cache; a request hit by a fault
**     gives zeros or that series;
**   - the module state equals the model's, bar by bar;
**   - the same request repeated gives the same bytes; a direct-set request
**     answered from the kept set allocates nothing, and any other one
**     leaves exactly the kept set's block allocated, or none.
** Every input starts from and ends in load-time state (oxelTestReset), and
** ends with no block of the seam still allocated.
**
** The probe log is on: a marker sits beside the binary and the log is a
** link to /dev/null, so its path runs on every call without filling a disk.
*/
#include "host_model.h"
#include "oxel.h"

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define FUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define FUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#endif
#endif
#ifndef FUZZ_POISON
#define FUZZ_POISON(p, n) ((void)(p), (void)(n))
#define FUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#define FUZZ_CHECK(cond, ...)                                                                      \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "fuzz_abi: check failed: %s: ", #cond);                                      \
      fprintf(stderr, __VA_ARGS__);                                                                \
      fputc('\n', stderr);                                                                         \
      abort();                                                                                     \
    }                                                                                              \
  } while (0)

static const int kMaxCalls = 48;
static const size_t kGuard = 8;              /* guard words on each side of out */
static const uint32_t kCanary = 0x7FA5A5A5u; /* a NaN: the plug-in never writes one */

static FuncInfo *g_table;
static const OxelPosition *g_positions;

/*
** The input, read front to back (so that seeds can be written by hand, see
** make_seeds.py); past the end every value reads as 0.
*/
struct Input {
  const uint8_t *p;
  size_t left;
  uint8_t u8() {
    if (!left) return 0;
    left--;
    return *p++;
  }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)u8() << (8 * i);
    return v;
  }
  /* lo..hi, both included */
  int32_t range(int32_t lo, int32_t hi) {
    return (int32_t)((int64_t)lo + (int64_t)(u32() % (uint32_t)((int64_t)hi - lo + 1)));
  }
  void bytes(void *to, size_t n) {
    size_t got = n < left ? n : left;
    std::memcpy(to, p, got);
    std::memset((uint8_t *)to + got, 0, n - got);
    p += got;
    left -= got;
  }
};

/* ------------------------------------------------------------- the arrays */

/* Exactly n floats on the heap (none for n <= 0), or a null pointer. */
struct Floats {
  float *p = nullptr;
  size_t n = 0;
  std::vector<float> copy; /* what was passed, to see that it stays so */
  Floats() = default;
  Floats(const Floats &) = delete;
  Floats &operator=(const Floats &) = delete;
  ~Floats() { std::free(p); }
  void make(int32_t len) {
    n = len > 0 ? (size_t)len : 0;
    p = (float *)std::malloc(n * sizeof(float)); /* malloc(0): a valid, empty block */
    if (!p) abort();
  }
  void seal() { copy.assign(p, p + (p ? n : 0)); }
  bool unchanged() const {
    return !p || n == 0 || std::memcmp(copy.data(), p, n * sizeof(float)) == 0;
  }
};

/* out with guard words around it; body is null for a null out. */
struct OutBuf {
  std::vector<uint32_t> raw;
  float *body = nullptr;
  size_t n = 0;
  OutBuf(const OutBuf &) = delete;
  OutBuf &operator=(const OutBuf &) = delete;
  OutBuf(bool present, int32_t len) {
    if (!present) return;
    n = len > 0 ? (size_t)len : 0;
    raw.assign(n + 2 * kGuard, kCanary);
    body = reinterpret_cast<float *>(raw.data() + kGuard);
    FUZZ_POISON(raw.data(), kGuard * 4);
    FUZZ_POISON(raw.data() + kGuard + n, kGuard * 4);
  }
  ~OutBuf() { unpoison(); }
  void unpoison() {
    if (!raw.empty()) FUZZ_UNPOISON(raw.data(), raw.size() * 4);
  }
  bool guards_intact() {
    if (raw.empty()) return true;
    unpoison();
    for (size_t i = 0; i < kGuard; i++)
      if (raw[i] != kCanary || raw[kGuard + n + i] != kCanary) return false;
    return true;
  }
  uint32_t bits(size_t i) const { return raw[kGuard + i]; }
  bool untouched() const {
    for (size_t i = 0; i < n; i++)
      if (bits(i) != kCanary) return false;
    return true;
  }
  bool all_zero() const {
    for (size_t i = 0; i < n; i++)
      if (bits(i) != 0u) return false;
    return true;
  }
  bool equals(const std::vector<float> &want) const {
    return want.size() == n && std::memcmp(want.data(), body, n * 4) == 0;
  }
};

/* ------------------------------------------------------------- the values */

static float float_of_bits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

static const float kSpecials[] = {
    NAN,     INFINITY,    -INFINITY,     -0.0f,          0.0f,
    FLT_MAX, -FLT_MAX,    FLT_MIN,       -FLT_MIN,       1e-45f /* smallest subnormal */,
    -1e-45f, 1e30f,       -1e30f,        1e-30f,         1.0f,
    -1.0f,   16777216.0f, 2147483648.0f, -2147483648.0f, 3e38f,
    0.01f,   100.0f};
static const size_t kSpecialCount = sizeof kSpecials / sizeof kSpecials[0];

/* xorshift32: the bulk of the values comes from a seed in the input. */
struct Rng {
  uint32_t x;
  uint32_t next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
  double unit() { return (double)(next() % 100000u) / 100000.0; }
  float special() { return kSpecials[next() % kSpecialCount]; }
};

/*
** Fills n values in one of several styles: price walks (with no, some or
** many special values sprinkled in), a constant, raw input bytes, specials
** only, small integers with many ties, a ramp, a walk around zero.
*/
static void fill(Input &in, float *v, size_t n) {
  if (!v || n == 0) return;
  uint8_t style = in.u8();
  Rng r{in.u32() | 1u};
  double level = 0.5 + r.unit() * (style & 0x80 ? 1e6 : 500.0);
  float constant = style & 0x40 ? r.special() : (float)level;
  unsigned sprinkle = (style >> 4) & 3; /* 0: none, else one in 2^(5 - 2 * s) */
  switch (style % 8) {
  case 0:
  case 1:
  case 2:
    for (size_t i = 0; i < n; i++) {
      level *= 1.0 + (r.unit() - 0.5) * 0.08;
      v[i] = (float)level;
      if (sprinkle && r.next() % (1u << (5 - 2 * (sprinkle - 1))) == 0) v[i] = r.special();
    }
    break;
  case 3:
    for (size_t i = 0; i < n; i++) v[i] = constant;
    break;
  case 4: {
    in.bytes(v, n * 4);
    break;
  }
  case 5:
    for (size_t i = 0; i < n; i++) v[i] = r.special();
    break;
  case 6:
    for (size_t i = 0; i < n; i++) v[i] = (float)(1 + r.next() % 3);
    break;
  default:
    for (size_t i = 0; i < n; i++) {
      level += (r.unit() - 0.5) * 2.0; /* may cross zero */
      v[i] = sprinkle ? (float)(style & 1 ? n - i : i) : (float)(level - 250.0);
    }
    break;
  }
}

/* The selector in inB[0]: a table token (maybe with a fraction), a near miss, anything. */
static float token_value(Input &in) {
  static const float kFrac[] = {0.0f, 0.25f, 0.5f, 0.9f};
  uint8_t t = in.u8();
  int32_t tok = g_positions[in.range(0, OXEL_POSITION_COUNT - 1)].token;
  switch (t % 8) {
  case 0:
  case 1:
  case 2:
  case 3: return (float)tok + kFrac[(t >> 3) & 3];
  case 4: {
    const int32_t near[] = {tok + 1, tok - 1, -tok, tok + 36, tok * 10, tok / 10};
    return (float)near[(t >> 3) % 6];
  }
  case 5: return kSpecials[(t >> 3) % kSpecialCount];
  case 6: return float_of_bits(in.u32());
  default: return (float)((t >> 3) % 40); /* positions, not tokens */
  }
}

/* A bar count: special counts, the cached count or near it, or fresh ones. */
static int32_t bar_count(Input &in, const CacheModel &m) {
  static const int32_t kCounts[] = {
      0,  -1, -2, INT32_MIN, INT32_MIN + 1, -1000, 1,   2,   3,   4,   5,  19, 20,
      21, 46, 47, 48,        119,           120,   121, 249, 250, 251, 260};
  uint8_t b = in.u8();
  if (b < 24) return kCounts[b];
  if (b < 128) {
    if (m.len <= 0) return 1 + b;
    return b < 96 ? m.len : m.len + (b % 9) - 4;
  }
  return in.range(1, b >= 250 ? 3000 : 400);
}

/* ----------------------------------------------------------- the reference */

/* The engine built from the model's cache, kept while the cache is unchanged. */
struct Reference {
  Engine *engine = nullptr;
  uint64_t version = ~0ull;
  ~Reference() { drop(); }
  void drop() {
    oxelEngineDestroy(engine);
    engine = nullptr;
    version = ~0ull;
  }
};

static std::vector<float> convert(const double *s, size_t n) {
  std::vector<float> out(n, 0.0f);
  for (size_t i = 0; i < n; i++) out[i] = s ? model_float(s[i]) : 0.0f;
  return out;
}

static std::vector<float> engine_reference(Reference *ref, const CacheModel &m, int32_t p,
                                           int32_t n) {
  if (ref->version != m.version) {
    ref->drop();
    std::vector<double> cols[6];
    model_columns(m, cols);
    EngineInput in = {m.len,          cols[0].data(), cols[1].data(), cols[2].data(),
                      cols[3].data(), cols[4].data(), cols[5].data()};
    ref->engine = oxelEngineCreate(&in);
    FUZZ_CHECK(ref->engine, "the reference engine of %d bars could not be built", (int)m.len);
    ref->version = m.version;
  }
  return convert(oxelEngineSignal(ref->engine, (uint32_t)p), (size_t)n);
}

static std::vector<float> direct_reference(const CacheModel &m, int32_t p, int32_t n,
                                           const float *inA) {
  std::vector<double> req(inA, inA + n), C, H, L, res((size_t)n, 0.0);
  model_chl(m, &C, &H, &L);
  int32_t ok = oxelDirectCompute(p, n, req.data(), C.data(), H.data(), L.data(), res.data());
  FUZZ_CHECK(ok, "the reference direct set of %d bars could not be computed", (int)n);
  return convert(res.data(), (size_t)n);
}

/* --------------------------------------------------------------- the calls */

struct Fault {
  bool armed = false;
  long k = 0;
  int persist = 0;
};

static void check_state(const CacheModel &m, const char *after) {
  OxelHostState s;
  oxelTestHostState(&s);
  std::string why = model_compare(m, s);
  FUZZ_CHECK(why.empty(), "after %s: %s", after, why.c_str());
}

static void arm(const Fault &f) {
  if (f.armed) oxelMemFailAt(f.k, f.persist);
}

static long disarm(const Fault &f) {
  long fired = f.armed ? oxelMemInjected() : 0;
  oxelMemFailAt(0, 0);
  return fired;
}

static void feed(CacheModel *m, int which, int32_t n, OutBuf &out, Floats &a, Floats &b, Floats &c,
                 const Fault &f) {
  bool grows = model_grows(*m, n);
  arm(f);
  g_table[which].func(n, out.body, a.p, b.p, c.p);
  long fired = disarm(f);
  /* A growth takes FeedA's block, then FeedB's; a feed allocates nothing else. */
  bool okA = !(grows && f.armed && f.k == 1);
  bool okB = !(grows && f.armed && (f.k == 2 || (f.k == 1 && f.persist)));
  FUZZ_CHECK(fired == (long)!okA + (long)!okB, "feed: %ld faults fired", fired);
  model_feed(m, which, n, a.p, b.p, c.p, okA, okB);
  const char *name = which == 0 ? "FeedA" : "FeedB";
  FUZZ_CHECK(out.guards_intact() && out.untouched(), "%s(%d) wrote to out", name, (int)n);
  FUZZ_CHECK(a.unchanged() && b.unchanged() && c.unchanged(), "%s changed an input", name);
  check_state(*m, name);
}

/* One GetSig; returns the bytes it wrote (for the repeat). */
static std::vector<uint32_t> get_sig(CacheModel *m, Reference *ref, int32_t n, bool outPresent,
                                     Floats &a, Floats &b, Floats &c, const Fault &f) {
  OutBuf out(outPresent, n);
  Want w = model_request(*m, g_positions, n, out.body, a.p, b.p);
  bool builds = w.kind == WANT_ENGINE && model_engine_builds(*m);
  bool directKept = model_direct_kept(*m, n, a.p), keptBefore = m->directLen > 0;
  long liveBefore = oxelMemLive();
  arm(f);
  g_table[2].func(n, out.body, a.p, b.p, c.p);
  long fired = disarm(f);
  FUZZ_CHECK(out.guards_intact(), "GetSig(%d) wrote outside out", (int)n);
  FUZZ_CHECK(a.unchanged() && b.unchanged() && c.unchanged(), "GetSig changed an input");
  switch (w.kind) {
  case WANT_NOTHING: FUZZ_CHECK(out.untouched(), "GetSig(%d) wrote with n <= 0", (int)n); break;
  case WANT_ZEROS:
    FUZZ_CHECK(out.all_zero(), "GetSig(%d) token %d: not zeros", (int)n, (int)model_token(n, b.p));
    break;
  case WANT_ENGINE: {
    FUZZ_CHECK(!fired || builds, "a fault fired in an engine request that needs no build");
    if (fired) {
      FUZZ_CHECK(out.all_zero(), "engine position %d after a fault: not zeros", (int)w.position);
    } else {
      FUZZ_CHECK(out.equals(engine_reference(ref, *m, w.position, n)),
                 "engine position %d, %d of %d bars: not the series of the cache", (int)w.position,
                 (int)n, (int)m->len);
    }
    model_engine_request(m, fired > 0);
    break;
  }
  case WANT_DIRECT: {
    std::vector<float> want = direct_reference(*m, w.position, n, a.p);
    FUZZ_CHECK(out.equals(want) || (fired && out.all_zero()),
               "direct position %d, %d bars: not the series of the cache%s", (int)w.position,
               (int)n, fired ? " (nor zeros after a fault)" : "");
    FUZZ_CHECK(!fired || !directKept, "a fault fired in a request the kept set answers");
    break;
  }
  }
  model_direct_request(m, w, n, a.p, fired > 0);
  if (w.direct) {
    long kept = (long)(m->directLen > 0) - (long)keptBefore;
    FUZZ_CHECK(oxelMemLive() == liveBefore + kept, "direct position %d left %ld blocks (want %ld)",
               (int)w.position, oxelMemLive() - liveBefore, kept);
  }
  check_state(*m, "GetSig");
  std::vector<uint32_t> bytes(out.n);
  for (size_t i = 0; i < out.n; i++) bytes[i] = out.bits(i);
  return bytes;
}

/* ------------------------------------------------------------ the sequence */

static void make_probe_files(void) {
  char exe[4096];
  ssize_t got = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (got <= 0) return;
  exe[got] = '\0';
  std::string dir(exe);
  dir = dir.substr(0, dir.rfind('/'));
  std::string marker = dir + "/tdx_probe_on", log = dir + "/tdx_probe.log";
  if (FILE *mf = fopen(marker.c_str(), "ab")) fclose(mf);
  unlink(log.c_str());
  if (symlink("/dev/null", log.c_str()) != 0) perror("fuzz_abi: probe log link");
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!getenv("OXEL_FUZZ_NO_PROBE")) make_probe_files();
  FuncInfo *slot = nullptr;
  FUZZ_CHECK(RegisterTdxFunc(&slot) == 1 && slot, "RegisterTdxFunc refused an empty slot");
  g_table = slot;
  FUZZ_CHECK(g_table[0].number == 1 && g_table[1].number == 2 && g_table[2].number == 3 &&
                 g_table[3].number == 0 && !g_table[3].func,
             "the function table is not 1, 2, 3, terminator");
  g_positions = oxelPositions();
  return 0;
}

/* Registration answers the same on every input: refused, granted, refused. */
static void check_registration(void) {
  FuncInfo *slot = nullptr, *filled = g_table + 1;
  FUZZ_CHECK(RegisterTdxFunc(nullptr) == 0, "a null slot was accepted");
  FUZZ_CHECK(RegisterTdxFunc(&slot) == 1 && slot == g_table, "a fresh slot got another table");
  FUZZ_CHECK(RegisterTdxFunc(&filled) == 0 && filled == g_table + 1, "a filled slot was changed");
}

static void one_call(Input &in, CacheModel *m, Reference *ref) {
  uint8_t op = in.u8();
  int which = op % 3;
  Fault f;
  if (op & 0x80) {
    f.armed = true;
    uint8_t k = in.u8(); /* mostly one of the first 16 allocations of the call */
    f.k = 1 + (k < 240 ? k % 16 : k);
    f.persist = (op >> 6) & 1;
  }
  int32_t n = bar_count(in, *m);
  uint8_t nulls = in.u8(); /* pointer i is null when bits i and i+4 are set */
  auto present = [nulls](int i) { return ((nulls >> i) & (nulls >> (i + 4)) & 1) == 0; };
  Floats a, b, c;
  if (present(1)) a.make(n);
  if (present(2)) b.make(n);
  if (present(3)) c.make(n);
  fill(in, a.p, a.n);
  fill(in, b.p, b.n);
  fill(in, c.p, c.n);
  if (which == 2 && b.p && b.n > 0) b.p[0] = token_value(in);
  a.seal();
  b.seal();
  c.seal();
  if (which < 2) {
    OutBuf out(present(0), n);
    feed(m, which, n, out, a, b, c, f);
    return;
  }
  std::vector<uint32_t> first = get_sig(m, ref, n, present(0), a, b, c, f);
  if (f.armed) return; /* the repeat compares only answers given without faults */
  std::vector<uint32_t> again = get_sig(m, ref, n, present(0), a, b, c, Fault());
  FUZZ_CHECK(first == again, "the same request twice gave different bytes");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in = {data, size};
  oxelMemFailAt(0, 0);
  oxelTestReset();
  check_registration();
  CacheModel m;
  {
    Reference ref;
    check_state(m, "reset");
    for (int call = 0; call < kMaxCalls && in.left > 0; call++) one_call(in, &m, &ref);
  }
  oxelTestReset();
  FUZZ_CHECK(oxelMemLive() == 0, "%ld blocks still allocated after unload", oxelMemLive());
  return 0;
}
