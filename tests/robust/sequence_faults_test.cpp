/*
** sequence_faults_test.cpp: allocation failures over a whole evaluation.
**
** A realistic run of host calls (a chart fed and asked for engine and
** direct-set signals, the chart growing to more bars, a FeedB alone, more
** requests, requests of the wrong length) is replayed on a freshly loaded
** plug-in with the k-th allocation failing, for k = 1, 2, ... until the run
** completes without a fault, once failing a single time and once failing
** for good. The model of fuzz/host_model.h runs beside it and fixes after
** every call what the module state must be and what the answer must be:
** zeros where the rules say so, otherwise the series computed afresh from
** the model's copy of the cache by a second, untouched copy of the plug-in,
** or zeros when the fault hit that very request. After the run, with
** allocations working again, the same requests must give exactly the
** series of the cache as it is, and after feeding the chart once more,
** exactly the answers of a run where nothing failed. Unloading then leaves
** no block allocated.
*/
#include "host_model.h"
#include "host_support.h"

#include <dlfcn.h>

#include <cstring>

namespace {

enum Kind { FEED_A, FEED_B, GET_SIG };

struct Step {
  Kind kind;
  const HostBars *bars; /* feeds: the chart; requests: its volume is the request series */
  int32_t n;            /* bars passed */
  int position;         /* 0: a token in no table */
};

/* The second copy: builds the expected series from the model's cache. */
struct Oracle {
  Plugin p;
  Engine *(*create)(const EngineInput *) = nullptr;
  void (*destroy)(Engine *) = nullptr;
  Oracle() {
    EXPECT_TRUE(plugin_load(&p));
    create =
        reinterpret_cast<Engine *(*)(const EngineInput *)>(dlsym(p.handle, "oxelEngineCreate"));
    destroy = reinterpret_cast<void (*)(Engine *)>(dlsym(p.handle, "oxelEngineDestroy"));
    EXPECT_TRUE(create && destroy);
  }
  ~Oracle() { plugin_unload(&p); }
};

Oracle &oracle() {
  static Oracle o;
  return o;
}

std::vector<float> narrow(const double *s, int32_t n) {
  std::vector<float> out((size_t)n, 0.0f);
  for (int32_t i = 0; i < n; i++) out[(size_t)i] = model_float(s[i]);
  return out;
}

std::vector<float> expected(const CacheModel &m, const Want &w, int32_t n, const float *req) {
  Oracle &o = oracle();
  if (w.kind == WANT_ENGINE) {
    std::vector<double> cols[6];
    model_columns(m, cols);
    EngineInput in = {m.len,          cols[0].data(), cols[1].data(), cols[2].data(),
                      cols[3].data(), cols[4].data(), cols[5].data()};
    Engine *e = o.create(&in);
    EXPECT_NE(e, nullptr);
    std::vector<float> out = narrow(o.p.engineSignal(e, (uint32_t)w.position), n);
    o.destroy(e);
    return out;
  }
  std::vector<double> r(req, req + n), C, H, L, res((size_t)n, 0.0);
  model_chl(m, &C, &H, &L);
  EXPECT_EQ(o.p.directCompute(w.position, n, r.data(), C.data(), H.data(), L.data(), res.data()),
            1);
  return narrow(res.data(), n);
}

bool all_zero(const std::vector<float> &v) { return all_zero_bits(v); }

/*
** Runs one step on p beside the model and checks it. Returns what GetSig
** wrote (empty for a feed).
*/
std::vector<float> run_step(const Plugin &p, CacheModel *m, const Step &s) {
  long firedBefore = p.injected();
  HostBars b = *s.bars; /* the host's arrays are not const */
  if (s.kind != GET_SIG) {
    bool grows = model_grows(*m, s.n);
    if (s.kind == FEED_A)
      p.feedA(s.n, nullptr, b.close.data(), b.high.data(), b.low.data());
    else
      p.feedB(s.n, nullptr, b.volume.data(), b.amount.data(), b.open.data());
    long fired = p.injected() - firedBefore;
    OxelHostState after = plugin_state(p);
    /* Which of the two cache blocks was had is the fault's doing, not a rule. */
    bool okA = !grows || after.colC != nullptr, okB = !grows || after.colV != nullptr;
    EXPECT_EQ(fired, (long)!okA + (long)!okB) << "a feed allocates the two caches and nothing else";
    model_feed(m, s.kind == FEED_A ? 0 : 1, s.n,
               s.kind == FEED_A ? b.close.data() : b.volume.data(),
               s.kind == FEED_A ? b.high.data() : b.amount.data(),
               s.kind == FEED_A ? b.low.data() : b.open.data(), okA, okB);
    EXPECT_EQ(model_compare(*m, after), "");
    return {};
  }
  /* Every array holds n floats, as the host passes them (one for n <= 0). */
  size_t len = s.n > 0 ? (size_t)s.n : 1u;
  float token = s.position ? (float)token_of_position(p, s.position) : 12345.0f;
  std::vector<float> out(len, 42.0f), tok(len, token), zero(len, 0.0f), req(len, 1.0f);
  for (size_t i = 0; i < len && i < b.volume.size(); i++) req[i] = b.volume[i];
  Want w = model_request(*m, p.positions(), s.n, out.data(), req.data(), tok.data());
  bool directKept = model_direct_kept(*m, s.n, req.data()), keptBefore = m->directLen > 0;
  long live = p.live();
  p.getSig(s.n, out.data(), req.data(), tok.data(), zero.data());
  bool fired = p.injected() > firedBefore;
  OxelHostState after = plugin_state(p);
  switch (w.kind) {
  case WANT_NOTHING: EXPECT_EQ(out[0], 42.0f) << "written for n = " << s.n; break;
  case WANT_ZEROS:
    EXPECT_TRUE(all_zero(out)) << "position " << s.position << ": the rules say zeros";
    break;
  case WANT_ENGINE:
    if (fired)
      EXPECT_TRUE(all_zero(out)) << "engine position " << s.position << " after a fault";
    else
      EXPECT_TRUE(same_bits("engine position " + std::to_string(s.position), out,
                            expected(*m, w, s.n, nullptr)))
          << "not the series of the cache";
    model_engine_request(m, fired);
    break;
  case WANT_DIRECT:
    if (!(fired && all_zero(out))) { /* zeros only after a fault */
      EXPECT_TRUE(same_bits("direct position " + std::to_string(s.position), out,
                            expected(*m, w, s.n, req.data())));
    }
    EXPECT_FALSE(fired && directKept) << "the kept set answers without allocating";
    break;
  }
  model_direct_request(m, w, s.n, req.data(), fired);
  if (w.direct) {
    EXPECT_EQ(p.live(), live + (long)(m->directLen > 0) - (long)keptBefore)
        << "the direct set left blocks behind, or kept none";
  }
  EXPECT_EQ(model_compare(*m, after), "") << "position " << s.position;
  out.resize(s.n > 0 ? (size_t)s.n : 0u);
  return out;
}

/* The charts: one of 120 bars, one grown to 300, its FeedB data replaced. */
struct Charts {
  HostBars small = make_bars(120, 5), big = make_bars(300, 6), bigB = make_bars(300, 7);
};

const Charts &charts() {
  static Charts c;
  return c;
}

std::vector<Step> sequence() {
  const Charts &c = charts();
  const HostBars *s = &c.small, *g = &c.big, *gb = &c.bigB;
  return {
      {FEED_A, s, 120, 0},    {FEED_B, s, 120, 0},   {GET_SIG, s, 120, 1},   {GET_SIG, s, 120, 8},
      {GET_SIG, s, 120, 29},  {GET_SIG, s, 120, 30}, {GET_SIG, s, 60, 36},   {GET_SIG, s, 120, 0},
      {GET_SIG, s, 121, 19},  {GET_SIG, s, 119, 24}, {FEED_A, g, 300, 0}, /* grows: FeedB's data are gone until it is called again */
      {GET_SIG, g, 300, 19},  {FEED_B, g, 300, 0},   {GET_SIG, g, 300, 19},  {GET_SIG, g, 300, 24},
      {GET_SIG, g, 300, 32},  {GET_SIG, g, 300, 33}, {FEED_B, gb, 300, 0}, /* FeedB alone: one rebuild */
      {GET_SIG, gb, 300, 35}, {GET_SIG, gb, 300, 2}, {GET_SIG, gb, 300, 31}, {GET_SIG, gb, 299, 34},
      {GET_SIG, gb, 301, 7},  {GET_SIG, gb, 0, 1},
  };
}

/* The requests asked again once allocations work. */
std::vector<Step> tail() {
  const HostBars *gb = &charts().bigB;
  std::vector<Step> t;
  for (int position : {1, 8, 19, 35, 36, 24, 29, 30, 32, 33})
    t.push_back({GET_SIG, gb, 300, position});
  return t;
}

std::vector<Step> refeed() {
  const Charts &c = charts();
  return {{FEED_A, &c.big, 300, 0}, {FEED_B, &c.bigB, 300, 0}};
}

struct Run {
  std::vector<std::vector<float>> answers; /* of the tail after feeding again */
  long fired = 0;
};

/* One replay with the k-th allocation failing (k = 0: none). */
Run replay(long k, int persist) {
  Run run;
  Plugin p;
  EXPECT_TRUE(plugin_load(&p));
  CacheModel m;
  p.failAt(k, persist);
  for (const Step &s : sequence()) run_step(p, &m, s);
  run.fired = p.injected();
  p.failAt(0, 0);
  for (const Step &s : tail()) run_step(p, &m, s);
  for (const Step &s : refeed()) run_step(p, &m, s);
  for (const Step &s : tail()) run.answers.push_back(run_step(p, &m, s));
  auto reset = reinterpret_cast<void (*)(void)>(dlsym(p.handle, "oxelTestReset"));
  EXPECT_NE(reset, nullptr);
  if (reset) {
    reset();
    EXPECT_EQ(p.live(), 0) << "blocks still allocated after unload";
  }
  plugin_unload(&p);
  return run;
}

void sweep(int persist) {
  Run clean = replay(0, 0);
  ASSERT_EQ(clean.fired, 0);
  ASSERT_FALSE(all_zero(clean.answers[0])) << "the clean run never reaches the engine";
  ASSERT_FALSE(all_zero(clean.answers[6])) << "the clean run never reaches the direct set";
  for (long k = 1;; k++) {
    SCOPED_TRACE("allocation " + std::to_string(k) + (persist ? ", failing for good" : ", once"));
    Run run = replay(k, persist);
    for (size_t i = 0; i < run.answers.size(); i++)
      EXPECT_TRUE(same_bits("request " + std::to_string(i) + " of the tail", run.answers[i],
                            clean.answers[i]))
          << "not what the clean run answered";
    if (run.fired == 0 || ::testing::Test::HasFailure()) break;
    ASSERT_LT(k, 100000) << "the sweep never ends";
  }
}

/*
** A growth after a failed one may be smaller than the count of the bars fed
** before: those bars are gone, and no request may read them from the new,
** shorter blocks (found by the fuzzer as reads past the caches). Each case
** fails one allocation of a growth, then feeds a shorter chart through the
** other feed; every request then answers zeros and reads nothing past the
** blocks (the valgrind run of this test sees any such read).
*/
TEST(GrowthAfterFailedGrowth, NoRequestReadsPastTheCaches) {
  const Charts &c = charts();
  struct Case {
    const char *label;
    Kind failing; /* the feed whose growth fails */
    long k;       /* 1: FeedA's block, 2: FeedB's */
    Kind shorter; /* then this feed brings fewer bars */
  } cases[] = {
      {"FeedA's growth keeps only its own block, FeedB then shorter", FEED_A, 2, FEED_B},
      {"FeedB's growth keeps only FeedA's block, FeedB then shorter", FEED_B, 2, FEED_B},
      {"FeedB's growth keeps only its own block, FeedB then shorter", FEED_B, 1, FEED_B},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.label);
    Plugin p;
    ASSERT_TRUE(plugin_load(&p));
    CacheModel m;
    run_step(p, &m, {FEED_A, &c.small, 120, 0});
    p.failAt(cs.k, 0);
    run_step(p, &m, {cs.failing, &c.big, 300, 0});
    p.failAt(0, 0);
    ASSERT_EQ(plugin_state(p).cacheCap, 0);
    run_step(p, &m, {cs.shorter, &c.small, 60, 0});
    EXPECT_EQ(plugin_state(p).cacheCap, 60);
    EXPECT_LE(plugin_state(p).cacheLen, 60) << "a count the caches do not hold";
    for (int32_t n : {60, 120, 300})
      for (int position : {1, 36, 29})
        EXPECT_TRUE(all_zero(run_step(p, &m, {GET_SIG, &c.big, n, position})))
            << n << " bars, position " << position;
    /* FeedA again: everything answers as usual. */
    run_step(p, &m, {FEED_A, &c.small, 60, 0});
    EXPECT_FALSE(all_zero(run_step(p, &m, {GET_SIG, &c.small, 60, 1})));
    plugin_unload(&p);
  }
}

TEST(SequenceFaults, EachAllocationFailingOnce) { sweep(0); }
TEST(SequenceFaults, EachAllocationFailingForGood) { sweep(1); }

} // namespace
