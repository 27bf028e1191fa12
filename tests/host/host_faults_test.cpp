/*
** Allocation failures, injected through the plug-in's own seam: the k-th
** allocation from now fails, once or for good. Every request must then give
** zeros or the right answer, failed growths must be retried, the next
** request after the fault must recover, and nothing may be left allocated
** beyond what the module state holds (the sanitizer and valgrind runs check
** the unload side).
*/
#include "host_support.h"

#include <cstring>

static const int kEnginePos = 1;
static const int kDirectPos = 29;

/* The reference: the same calls on a plug-in where nothing fails. */
struct Reference {
  HostBars bars = make_bars(260, 21);
  std::vector<float> engine, direct;
  long live = 0; /* blocks the module holds after feeds and both requests */
  Reference() {
    Plugin p;
    EXPECT_TRUE(plugin_load(&p));
    feed_all(p, bars);
    engine = request(p, kEnginePos, bars.n(), nullptr);
    direct = request(p, kDirectPos, bars.n(), bars.volume.data());
    live = p.live();
    plugin_unload(&p);
  }
};

static const Reference &reference() {
  static Reference r;
  return r;
}

static bool caches_hold(const Plugin &p, const HostBars &b) {
  OxelHostState s = plugin_state(p);
  if (!s.colC || !s.colV || s.cacheLen != b.n()) return false;
  for (int32_t i = 0; i < b.n(); i++) {
    if (s.colC[i] != (double)b.close[i] || s.colH[i] != (double)b.high[i] ||
        s.colL[i] != (double)b.low[i] || s.colV[i] != (double)b.volume[i] ||
        s.colA[i] != (double)b.amount[i] || s.colO[i] != (double)b.open[i])
      return false;
  }
  return true;
}

/* All zeros, or want to the bit. */
static ::testing::AssertionResult zeros_or(const std::vector<float> &got,
                                           const std::vector<float> &want) {
  if (all_zero_bits(got)) return ::testing::AssertionSuccess();
  return same_bits("neither zeros nor the answer", got, want);
}

TEST(FeedFaults, FailedGrowthLeavesCapacityZeroAndIsRetried) {
  struct {
    long k;
    int persist;
    bool aNull, bNull;
    int32_t len, dirty;
  } cases[] = {
      {1, 0, true, false, 0, 0}, /* FeedA's cache fails: nothing stored */
      {2, 0, false, true, 5, 1}, /* only the other cache fails: FeedA stores anyway */
      {1, 1, true, true, 0, 0},
  };
  HostBars b = make_bars(5, 4);
  for (const auto &c : cases) {
    SCOPED_TRACE("k " + std::to_string(c.k) + (c.persist ? " persist" : " once"));
    Plugin p;
    ASSERT_TRUE(plugin_load(&p));
    p.failAt(c.k, c.persist);
    p.feedA(5, nullptr, b.close.data(), b.high.data(), b.low.data());
    p.failAt(0, 0);
    OxelHostState s = plugin_state(p);
    EXPECT_EQ(s.cacheCap, 0);
    EXPECT_EQ(s.colC == nullptr, c.aNull);
    EXPECT_EQ(s.colV == nullptr, c.bNull);
    EXPECT_EQ(s.cacheLen, c.len);
    EXPECT_EQ(s.cacheDirty, c.dirty);
    EXPECT_EQ(p.live(), (long)!c.aNull + (long)!c.bNull);
    if (!c.aNull) {
      EXPECT_EQ(s.colC[4], (double)b.close[4]);
      EXPECT_EQ(s.colL[4], (double)b.low[4]);
    }

    /* The next feed with bars grows again, and both feeds then hold data. */
    p.feedB(5, nullptr, b.volume.data(), b.amount.data(), b.open.data());
    EXPECT_EQ(plugin_state(p).cacheCap, 5);
    EXPECT_EQ(plugin_state(p).cacheLen, c.len) << "FeedB's growth keeps the count";
    p.feedA(5, nullptr, b.close.data(), b.high.data(), b.low.data());
    EXPECT_TRUE(caches_hold(p, b));
    EXPECT_EQ(p.live(), 2);
    plugin_unload(&p);
  }
}

TEST(FeedFaults, FeedBWithoutItsCacheStoresNothing) {
  Plugin p;
  ASSERT_TRUE(plugin_load(&p));
  HostBars b = make_bars(5, 4);
  p.failAt(2, 0); /* FeedB grows: its own cache is the second block */
  p.feedB(5, nullptr, b.volume.data(), b.amount.data(), b.open.data());
  OxelHostState s = plugin_state(p);
  EXPECT_EQ(s.cacheCap, 0);
  EXPECT_EQ(s.colV, nullptr);
  EXPECT_NE(s.colC, nullptr);
  EXPECT_EQ(s.cacheDirty, 0);
  plugin_unload(&p);
}

/* Overflow of the cache size: a count whose triples do not fit in memory. */
TEST(FeedFaults, HugeBarCountIsAFailedGrowth) {
  Plugin p;
  ASSERT_TRUE(plugin_load(&p));
  HostBars b = make_bars(5, 4);
  feed_all(p, b);
  /* The largest count: 2^31 - 1 triples are about 48 GiB, more than this
     machine has; the allocation must fail cleanly, and nothing is read. */
  p.failAt(1, 1); /* and under any allocator, force it: no block at all */
  p.feedA(INT32_MAX, nullptr, nullptr, nullptr, nullptr);
  p.failAt(0, 0);
  OxelHostState s = plugin_state(p);
  EXPECT_EQ(s.cacheCap, 0);
  EXPECT_EQ(s.colC, nullptr);
  EXPECT_EQ(s.colV, nullptr);
  EXPECT_EQ(s.cacheLen, 5);
  EXPECT_TRUE(all_zero_bits(request(p, kEnginePos, 5, nullptr)));
  feed_all(p, b);
  EXPECT_TRUE(caches_hold(p, b));
  plugin_unload(&p);
}

/*
** The engine's answers are computed from the feeds' own columns: a request
** allocates nothing else, so its first allocation is the build's, and a
** failed build leaves the cache as the feeds wrote it.
*/
TEST(RequestFaults, FailedBuildLeavesTheFeedsColumnsAndRecovers) {
  const Reference &r = reference();
  for (int persist = 0; persist <= 1; persist++) {
    SCOPED_TRACE(persist ? "persist" : "once");
    Plugin p;
    ASSERT_TRUE(plugin_load(&p));
    feed_all(p, r.bars);
    OxelHostState before = plugin_state(p);
    long live = p.live();
    p.failAt(1, persist);
    EXPECT_TRUE(all_zero_bits(request(p, kEnginePos, r.bars.n(), nullptr)));
    EXPECT_GE(p.injected(), 1);
    p.failAt(0, 0);
    OxelHostState s = plugin_state(p);
    EXPECT_EQ(s.engineAnswers, nullptr);
    EXPECT_EQ(s.engineBuilds, 1u);
    EXPECT_EQ(s.colC, before.colC);
    EXPECT_EQ(s.colV, before.colV);
    EXPECT_EQ(p.live(), live) << "the failed build left a block";
    EXPECT_TRUE(caches_hold(p, r.bars));
    EXPECT_EQ(request(p, kEnginePos, r.bars.n(), nullptr), r.engine);
    request(p, kDirectPos, r.bars.n(), r.bars.volume.data());
    EXPECT_EQ(p.live(), r.live);
    plugin_unload(&p);
  }
}

/*
** A growth frees the columns the engine's answers came from, so the answers
** go with them; a feed that only rewrites them keeps them until the next
** request, which builds again from the new bars.
*/
TEST(RequestFaults, GrowthDestroysTheEngineOverTheOldColumns) {
  Plugin p;
  ASSERT_TRUE(plugin_load(&p));
  const Reference &r = reference();
  HostBars shorter = make_bars(100, 8);
  feed_all(p, shorter);
  std::vector<float> shortAnswer = request(p, kEnginePos, 100, nullptr);
  ASSERT_NE(plugin_state(p).engineAnswers, nullptr);
  feed_all(p, r.bars); /* more bars: the columns grow */
  EXPECT_EQ(plugin_state(p).engineAnswers, nullptr);
  EXPECT_EQ(plugin_state(p).cacheDirty, 1);
  p.failAt(1, 0);
  EXPECT_TRUE(all_zero_bits(request(p, kEnginePos, r.bars.n(), nullptr)));
  p.failAt(0, 0);
  EXPECT_EQ(plugin_state(p).engineAnswers, nullptr);
  EXPECT_EQ(request(p, kEnginePos, r.bars.n(), nullptr), r.engine);

  feed_all(p, shorter); /* fewer bars: rewritten in place under the engine */
  OxelHostState s = plugin_state(p);
  EXPECT_NE(s.engineAnswers, nullptr);
  EXPECT_EQ(s.cacheDirty, 1);
  EXPECT_EQ(s.cacheCap, r.bars.n());
  EXPECT_EQ(request(p, kEnginePos, 100, nullptr), shortAnswer);
  EXPECT_EQ(plugin_state(p).engineBuilds, 4u);
  plugin_unload(&p);
}

/*
** One sweep over every allocation of a request: k = 1, 2, ... until a run
** completes with no fault injected, failing once or for good. A failure
** must give zeros (or the right answer), leave no block behind, and the
** next request must give the right answer. Before the request the module
** keeps answers of other bars (Before): a whole build then replaces them,
** or a change of the last bar or a bar appended resumes them from a
** checkpoint; a failure drops the checkpoints with the answers.
*/
enum Before { BEFORE_NOTHING, BEFORE_OTHER_BARS, BEFORE_LAST_BAR_CHANGED, BEFORE_ONE_BAR_FEWER };

static void sweep_request(int position, int persist, Before before = BEFORE_NOTHING) {
  const Reference &r = reference();
  const std::vector<float> &want = position == kEnginePos ? r.engine : r.direct;
  const float *req = position == kEnginePos ? nullptr : r.bars.volume.data();
  HostBars old = before == BEFORE_OTHER_BARS ? make_bars(r.bars.n(), 99) : r.bars;
  if (before == BEFORE_LAST_BAR_CHANGED) old.close.back() += 1.0f, old.volume.back() += 7.0f;
  if (before == BEFORE_ONE_BAR_FEWER)
    for (auto *c : {&old.close, &old.high, &old.low, &old.open, &old.volume, &old.amount})
      c->pop_back();
  for (long k = 1;; k++) {
    SCOPED_TRACE("k " + std::to_string(k) + ", before " + std::to_string((int)before));
    Plugin p;
    ASSERT_TRUE(plugin_load(&p));
    if (before != BEFORE_NOTHING) { /* answers of the old bars in place */
      feed_all(p, r.bars);          /* the caches sized for the bars */
      feed_all(p, old);
      request(p, position, old.n(), position == kEnginePos ? nullptr : old.volume.data());
      feed_all(p, r.bars);
    } else {
      feed_all(p, r.bars);
      if (position == kEnginePos) { /* a stale engine in place, which the build replaces */
        request(p, kEnginePos, r.bars.n(), nullptr);
        HostBars other = make_bars(r.bars.n(), 98);
        feed_all(p, other);
        request(p, kEnginePos, r.bars.n(), nullptr);
        feed_all(p, r.bars);
      }
    }
    long liveBefore = p.live();
    const bool keptBefore = plugin_state(p).directSet != nullptr;
    uint32_t builds = plugin_state(p).engineBuilds;
    p.failAt(k, persist);
    std::vector<float> got = request(p, position, r.bars.n(), req);
    bool fired = p.injected() > 0;
    p.failAt(0, 0);
    OxelHostState s = plugin_state(p);
    if (!fired) {
      EXPECT_EQ(got, want);
      const int32_t from = position == kEnginePos ? s.engineFrom : s.directFrom;
      if (before == BEFORE_LAST_BAR_CHANGED || before == BEFORE_ONE_BAR_FEWER)
        EXPECT_GT(from, 0) << "resumed";
      else
        EXPECT_EQ(from, 0) << "a whole build";
      plugin_unload(&p);
      break;
    }
    if (position == kEnginePos) {
      EXPECT_TRUE(all_zero_bits(got));
      /* A failed build: no engine, the flag cleared, and of the module's
         blocks only the two caches, which hold the columns, are left. */
      EXPECT_EQ(s.engineAnswers, nullptr);
      EXPECT_EQ(s.cacheDirty, 0);
      EXPECT_EQ(s.engineBuilds, builds + 1);
      EXPECT_EQ(p.live(), 2) << "blocks left behind";
    } else {
      /* The quiet-run temporaries may fail on their own: that zeroes only
         quiet3, so other positions still answer right. A kept set that
         could not be brought up to date is gone (one of other bars went
         with the feed already). */
      EXPECT_TRUE(zeros_or(got, want));
      EXPECT_EQ(p.live(), liveBefore - keptBefore) << "blocks left behind";
      EXPECT_EQ(s.directSet, nullptr);
    }
    EXPECT_EQ(request(p, position, r.bars.n(), req), want) << "no recovery";
    plugin_unload(&p);
    ASSERT_LT(k, 100000) << "the sweep never ends";
  }
}

TEST(RequestFaults, EngineBuildSweepOnce) { sweep_request(kEnginePos, 0); }
TEST(RequestFaults, EngineBuildSweepPersist) { sweep_request(kEnginePos, 1); }
TEST(RequestFaults, DirectSetSweepOnce) { sweep_request(kDirectPos, 0); }
TEST(RequestFaults, DirectSetSweepPersist) { sweep_request(kDirectPos, 1); }
TEST(RequestFaults, UpdatesFromKeptAnswersSweep) {
  for (Before b : {BEFORE_OTHER_BARS, BEFORE_LAST_BAR_CHANGED, BEFORE_ONE_BAR_FEWER})
    for (int position : {kEnginePos, kDirectPos})
      for (int persist = 0; persist <= 1; persist++) sweep_request(position, persist, b);
}


/*
** The whole evaluation of a chart (FeedA, FeedB, an engine and a direct
** request) with each allocation failing in turn. While the caches hold the
** fed bars every answer is zeros or right; afterwards, with allocations
** working again, the same evaluation gives the right answers and the module
** holds exactly the blocks of a run without faults.
*/
static void sweep_evaluation(int persist) {
  const Reference &r = reference();
  for (long k = 1;; k++) {
    SCOPED_TRACE("k " + std::to_string(k) + (persist ? " persist" : " once"));
    Plugin p;
    ASSERT_TRUE(plugin_load(&p));
    p.failAt(k, persist);
    feed_all(p, r.bars);
    bool intact = caches_hold(p, r.bars);
    std::vector<float> eng = request(p, kEnginePos, r.bars.n(), nullptr);
    std::vector<float> dir = request(p, kDirectPos, r.bars.n(), r.bars.volume.data());
    bool fired = p.injected() > 0;
    p.failAt(0, 0);
    if (intact) {
      EXPECT_TRUE(zeros_or(eng, r.engine));
      EXPECT_TRUE(zeros_or(dir, r.direct));
    }
    feed_all(p, r.bars);
    EXPECT_EQ(request(p, kEnginePos, r.bars.n(), nullptr), r.engine);
    EXPECT_EQ(request(p, kDirectPos, r.bars.n(), r.bars.volume.data()), r.direct);
    EXPECT_EQ(p.live(), r.live);
    plugin_unload(&p);
    if (!fired) break;
    ASSERT_LT(k, 100000) << "the sweep never ends";
  }
}

TEST(EvaluationFaults, EachAllocationFailingOnce) { sweep_evaluation(0); }
TEST(EvaluationFaults, EachAllocationFailingForGood) { sweep_evaluation(1); }

/*
** A kept direct set, then a request with another request series, with
** each allocation of that request failing in turn: the old set is dropped
** whatever happens; a failure answers zeros and keeps nothing (not even a
** block), and the next request computes the right set; without a fault
** the new set is kept and answers every position.
*/
static void sweep_kept_direct(int persist) {
  const Reference &r = reference();
  std::vector<float> other = r.bars.volume;
  for (size_t i = 0; i < other.size(); i += 7) other[i] *= 1.5f;
  std::vector<float> want;
  {
    Plugin q;
    ASSERT_TRUE(plugin_load(&q));
    feed_all(q, r.bars);
    want = request(q, kDirectPos, r.bars.n(), other.data());
    plugin_unload(&q);
  }
  for (long k = 1;; k++) {
    SCOPED_TRACE("k " + std::to_string(k) + (persist ? " persist" : " once"));
    Plugin p;
    ASSERT_TRUE(plugin_load(&p));
    feed_all(p, r.bars);
    ASSERT_EQ(request(p, kDirectPos, r.bars.n(), r.bars.volume.data()), r.direct);
    long keptLive = p.live();
    p.failAt(k, persist);
    std::vector<float> got = request(p, kDirectPos, r.bars.n(), other.data());
    bool fired = p.injected() > 0;
    p.failAt(0, 0);
    OxelHostState s = plugin_state(p);
    if (!fired) {
      EXPECT_EQ(got, want);
      EXPECT_EQ(s.directLen, r.bars.n());
      EXPECT_EQ(p.live(), keptLive);
      plugin_unload(&p);
      break;
    }
    EXPECT_TRUE(all_zero_bits(got)) << "a failed computation answered";
    EXPECT_EQ(s.directSet, nullptr);
    EXPECT_EQ(s.directLen, 0);
    EXPECT_EQ(p.live(), keptLive - 1) << "half a set kept";
    EXPECT_EQ(request(p, kDirectPos, r.bars.n(), other.data()), want) << "no recovery";
    EXPECT_EQ(request(p, kDirectPos, r.bars.n(), r.bars.volume.data()), r.direct);
    plugin_unload(&p);
    ASSERT_LT(k, 1000) << "the sweep never ends";
  }
}

TEST(RequestFaults, KeptDirectSetSweepOnce) { sweep_kept_direct(0); }
TEST(RequestFaults, KeptDirectSetSweepPersist) { sweep_kept_direct(1); }
