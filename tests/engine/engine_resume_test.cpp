/*
** The windowed build brought up to date from its checkpoints
** (oxelEngineUpdateHost) against a fresh windowed build of the same bars,
** every answer bit for bit, after each of a run of changes: the last bar,
** the last two, one in the middle, the first, bars appended (one to a few
** thousand, across the chunks' edges), NaN, infinities and zeros of either
** sign coming and going, fewer bars; by both builds of the stages. And
** what it keeps: a tick writes only the bars from its checkpoint on, the
** checkpoints are the last ones before the end, and a failed allocation
** drops them and the next update answers like a fresh build.
*/
#include "engine_test_util.h"
#include "support/wild_bars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

const double kInf = std::numeric_limits<double>::infinity();

/* The first bar whose inputs differ in bits (or that a has and b has not). */
int first_change(const PriceBars &a, const PriceBars &b) {
  const int n = std::min(a.n(), b.n());
  auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  for (int i = 0; i < n; i++)
    if (!same(a.close[i], b.close[i]) || !same(a.high[i], b.high[i]) || !same(a.low[i], b.low[i]) ||
        !same(a.open[i], b.open[i]) || !same(a.volume[i], b.volume[i]) ||
        !same(a.amount[i], b.amount[i]))
      return i;
  return n;
}

bool wide_runs() {
  const PriceBars b = wild_bars(1, 8);
  const EngineInput in = engine_input(b);
  std::vector<float> out(OXEL_ENGINE_HOST_COUNT * 8);
  return oxel_engine_host_variant(&in, out.data(), 8, 1) == 1;
}

std::vector<float> fresh(const PriceBars &b, int wide) {
  const EngineInput in = engine_input(b);
  std::vector<float> out(OXEL_ENGINE_HOST_COUNT * (size_t)b.n());
  EXPECT_EQ(oxel_engine_host_variant(&in, out.data(), OXEL_ENGINE_HOST_CHUNK, wide), 1);
  return out;
}

/* What the host interface keeps: the answers of the last bars and the
   checkpoints of their build. */
struct Kept {
  PriceBars bars;
  std::vector<float> answers;
  OxelEngineCheckpoints *cp = nullptr;
  ~Kept() { oxelEngineCheckpointsFree(cp); }
};

/* The answers moved to the layout of n bars, the first keep of each slot. */
std::vector<float> relaid(const std::vector<float> &old, int oldN, int n, int keep) {
  std::vector<float> out(OXEL_ENGINE_HOST_COUNT * (size_t)n, 42.0f);
  for (size_t s = 0; s < OXEL_ENGINE_HOST_COUNT; s++)
    std::copy(old.begin() + (long)(s * (size_t)oldN),
              old.begin() + (long)(s * (size_t)oldN + (size_t)keep),
              out.begin() + (long)(s * (size_t)n));
  return out;
}

/* Brings k up to date with bars b, as the host interface does; returns the
   bar it was told changed first. */
int update(Kept *k, const PriceBars &b, int wide) {
  const int oldN = k->bars.n();
  int changed = k->answers.empty() || b.n() < oldN ? 0 : first_change(k->bars, b);
  k->answers = relaid(k->answers.empty() ? std::vector<float>() : k->answers, oldN, b.n(),
                      k->answers.empty() ? 0 : std::min(changed, b.n()));
  const EngineInput in = engine_input(b);
  EXPECT_EQ(oxel_engine_update_variant(&in, k->answers.data(), changed, &k->cp, wide), 1);
  k->bars = b;
  return changed;
}

void expect_fresh(const Kept &k, int wide, const std::string &what) {
  const std::vector<float> want = fresh(k.bars, wide);
  const size_t n = (size_t)k.bars.n();
  for (int32_t p = 1; p <= OXEL_POSITION_COUNT; p++) {
    const int32_t slot = oxelEngineHostSlot(p);
    if (slot < 0) continue;
    EXPECT_TRUE(same_bits(oxelPositionAt(p)->name, k.answers.data() + (size_t)slot * n,
                          want.data() + (size_t)slot * n, n))
        << what << ", " << n << " bars, " << (wide ? "wide" : "narrow") << " build";
  }
}

/* Bar i of src appended to b. */
void append_bar(PriceBars *b, const PriceBars &src, int i) {
  b->open.push_back(src.open[(size_t)i]);
  b->high.push_back(src.high[(size_t)i]);
  b->low.push_back(src.low[(size_t)i]);
  b->close.push_back(src.close[(size_t)i]);
  b->volume.push_back(src.volume[(size_t)i]);
  b->amount.push_back(src.amount[(size_t)i]);
}

void truncate(PriceBars *b, int n) {
  for (auto *c : {&b->open, &b->high, &b->low, &b->close, &b->volume, &b->amount})
    c->resize((size_t)n);
}

std::vector<double> *column(PriceBars *b, int c) {
  std::vector<double> *cols[6] = {&b->close, &b->high, &b->low, &b->open, &b->volume, &b->amount};
  return cols[c % 6];
}

/* A run of changes as a chart sees them, each checked against a fresh build. */
void run_changes(const PriceBars &source, int start, int steps, unsigned seed, int wide) {
  std::mt19937 rng(seed);
  Kept k;
  PriceBars b = source;
  truncate(&b, start);
  update(&k, b, wide);
  expect_fresh(k, wide, "the first build");
  int next = start; /* the next bar of source to append */
  const double specials[] = {NaN, -NaN, kInf, -kInf, 0.0, -0.0, 1e300};
  for (int step = 0; step < steps && !::testing::Test::HasFailure(); step++) {
    std::string what;
    const int n = b.n();
    const int kind = (int)(rng() % 10);
    if (kind <= 2) { /* the last bar moves, as on every trade */
      std::vector<double> &c = *column(&b, (int)(rng() % 6));
      c[(size_t)n - 1] = kind == 2 ? specials[rng() % 7] : c[(size_t)n - 1] * 1.001 + 0.01;
      what = "last bar";
    } else if (kind == 3) { /* the last two */
      for (int i = n - 2; i < n; i++) (*column(&b, (int)(rng() % 6)))[(size_t)i] += 0.5;
      what = "last two bars";
    } else if (kind == 4 && next < source.n()) { /* bars appended */
      const int add = std::min(source.n() - next, rng() % 4 == 0 ? 1 + (int)(rng() % 3000) : 1);
      for (int i = 0; i < add; i++) append_bar(&b, source, next++);
      what = std::to_string(add) + " bars appended";
    } else if (kind == 5) { /* anywhere, with a special value or its undoing */
      const int at = (int)(rng() % (unsigned)n);
      std::vector<double> &c = *column(&b, (int)(rng() % 6));
      c[(size_t)at] = rng() % 2 ? specials[rng() % 7] : source.close[(size_t)at];
      what = "bar " + std::to_string(at);
    } else if (kind == 6) { /* -0 against +0, a NaN of another sign, near the end */
      const int at = std::max(0, n - 1 - (int)(rng() % 70));
      std::vector<double> &c = *column(&b, (int)(rng() % 6));
      c[(size_t)at] = std::signbit(c[(size_t)at]) ? std::fabs(c[(size_t)at]) : -c[(size_t)at];
      what = "sign of bar " + std::to_string(at);
    } else if (kind == 7) { /* the first bar */
      b.close[0] += 0.25;
      what = "first bar";
    } else if (kind == 8 && n > 40) { /* fewer bars */
      truncate(&b, n - 1 - (int)(rng() % 30));
      next = b.n();
      what = "fewer bars";
    } else { /* nothing changed */
      what = "no change";
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
    update(&k, b, wide);
    expect_fresh(k, wide, what);
  }
}

TEST(EngineResume, EveryUpdateIsAFreshBuild) {
  const PriceBars wild = wild_bars(31, 9000);
  const PriceBars day = bundled_bars("600000.SH.day.csv");
  for (int wide = 0; wide <= 1; wide++) {
    if (wide && !wide_runs()) continue;
    run_changes(wild, 300, 120, 5u + (unsigned)wide, wide);
    run_changes(wild, 2040, 120, 7u + (unsigned)wide, wide); /* across the chunk's edge */
    run_changes(day, 100, 150, 9u + (unsigned)wide, wide);
    run_changes(day, 5, 60, 11u + (unsigned)wide, wide); /* from a few bars */
  }
}

/* The host interface's path, answers a stride apart as it keeps them,
   from bar 0 and then resumed after ticks, against the answer routine
   that every other caller's engine positions come from: the same bits. */
TEST(EngineResume, TheHostsPathGivesTheAnswerRoutinesBits) {
  const PriceBars source = wild_bars(41, 4200);
  PriceBars b = source;
  truncate(&b, 4000);
  const size_t stride = 5000;
  std::vector<float> kept(OXEL_ENGINE_HOST_COUNT * stride, 42.0f);
  OxelEngineCheckpoints *cp = nullptr;
  int32_t changed = 0; /* the first build: every bar */
  for (int step = 0; step < 6 && !HasFailure(); step++) {
    SCOPED_TRACE("step " + std::to_string(step));
    const EngineInput in = engine_input(b);
    int32_t started = -1;
    ASSERT_EQ(oxelEngineUpdateHost(&in, kept.data(), stride, changed, &cp, &started), 1);
    EXPECT_EQ(started > 0, step > 0); /* a tick resumes */
    const size_t n = (size_t)b.n();
    std::vector<float> want(OXEL_ENGINE_HOST_COUNT * n);
    ASSERT_EQ(oxelSignalsCompute(&in, nullptr, oxel_engine_slot_position, OXEL_ENGINE_HOST_COUNT,
                                 OXEL_VALUES_HOST, want.data()),
              1);
    for (size_t s = 0; s < OXEL_ENGINE_HOST_COUNT; s++)
      EXPECT_TRUE(same_bits(oxelPositionAt(oxel_engine_slot_position[s])->name,
                            kept.data() + s * stride, want.data() + s * n, n));
    /* the next tick: the last bar moves, or one more bar */
    if (step % 2 == 0) {
      b.close[n - 1] *= 1.003;
      b.volume[n - 1] += 100.0;
      changed = (int32_t)n - 1;
    } else {
      append_bar(&b, source, (int)n);
      changed = (int32_t)n;
    }
  }
  oxelEngineCheckpointsFree(cp);
}

/* A tick writes the bars from the last checkpoint on and keeps the rest;
   the checkpoints are the last multiples of their step before the end. */
TEST(EngineResume, ATickRewritesOnlyTheTail) {
  PriceBars b = bundled_bars("600000.SH.day.csv");
  truncate(&b, 2000);
  Kept k;
  update(&k, b, 0);
  int32_t bars[4];
  const int32_t got = oxelEngineCheckpointBars(k.cp, bars);
  ASSERT_GE(got, 1);
  const int32_t latest = *std::max_element(bars, bars + got);
  EXPECT_LE(latest, 2000 - 3);
  EXPECT_GT(latest, 2000 - 3 - 64);
  EXPECT_GT(oxelEngineCheckpointsBytes(k.cp), 0u);
  EXPECT_LE(oxelEngineCheckpointsBytes(k.cp), 2000u * 64u);

  /* marks in bars the old answers say are still right: a tick leaves them */
  for (size_t s = 0; s < OXEL_ENGINE_HOST_COUNT; s++) k.answers[s * 2000 + 5] = 42.0f;
  b.close[1999] += 0.01;
  update(&k, b, 0);
  for (size_t s = 0; s < OXEL_ENGINE_HOST_COUNT; s++) EXPECT_EQ(k.answers[s * 2000 + 5], 42.0f);
  for (size_t s = 0; s < OXEL_ENGINE_HOST_COUNT; s++)
    k.answers[s * 2000 + 5] = fresh(b, 0)[s * 2000 + 5];
  expect_fresh(k, 0, "after the tick");

  /* a change at bar 0 is a build from bar 0 */
  b.close[0] += 0.01;
  update(&k, b, 0);
  expect_fresh(k, 0, "after a change of bar 0");
}

/* The k-th allocation fails: 0, the checkpoints gone, nothing left
   allocated but the answers' owner's; the next update is a fresh build. */
TEST(EngineResume, AllocationFailureDropsTheCheckpoints) {
  PriceBars b = wild_bars(12, 3000);
  for (long k = 1;; k++) {
    Kept kept;
    update(&kept, b, 0);
    ASSERT_NE(kept.cp, nullptr);
    PriceBars c = b;
    c.close[2999] += 1.0;
    append_bar(&c, b, 10);
    const int changed = first_change(kept.bars, c);
    std::vector<float> out = relaid(kept.answers, 3000, c.n(), changed);
    const EngineInput in = engine_input(c);
    const long live = oxelMemLive();
    oxelMemFailAt(k, 0);
    const int ok = oxel_engine_update_variant(&in, out.data(), changed, &kept.cp, 0);
    const long injected = oxelMemInjected();
    oxelMemFailAt(0, 0);
    if (!injected) {
      EXPECT_EQ(ok, 1);
      break;
    }
    EXPECT_EQ(ok, 0) << "failure at " << k;
    EXPECT_EQ(kept.cp, nullptr) << "failure at " << k;
    EXPECT_LE(oxelMemLive(), live) << "failure at " << k;
    kept.answers = relaid(kept.answers, 3000, c.n(), 0);
    ASSERT_EQ(oxel_engine_update_variant(&in, kept.answers.data(), 0, &kept.cp, 0), 1);
    kept.bars = c;
    expect_fresh(kept, 0, "after a failure at " + std::to_string(k));
    if (HasFailure()) return;
  }
}

} // namespace
