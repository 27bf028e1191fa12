/*
** The engine's record and lifecycle: the id map, the accessors, input
** copies, and construction under allocation failure.
*/
#include "engine_test_util.h"
#include "../emulator/position_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

namespace {

PriceBars daily() {
  static PriceBars b = bundled_bars("600000.SH.day.csv");
  return b;
}

/* The record's series called name, by the record's own member names; null for none. */
const double *series_named(const Engine *e, const std::string &name) {
#define OXEL_NAMED_(series)                                                                        \
  if (name == #series) return e->series;
  OXEL_ENGINE_SERIES(OXEL_NAMED_)
#undef OXEL_NAMED_
  return nullptr;
}

/* Each id whose shipped name (position_names.h) is a series of the record
   gets that series; the others are reserved or the direct set's. */
TEST(EngineIdMap, SelectsTheSeriesOfEachId) {
  PriceBars b = daily();
  EngineInput in = engine_input(b);
  EnginePtr e(oxelEngineCreate(&in));
  ASSERT_NE(e.e, nullptr);
  std::set<const double *> seen;
  for (uint32_t id = 1; id <= OXEL_POSITION_COUNT; id++) {
    const double *want = series_named(e.e, kPositionNames[id - 1]);
    if (!want) continue;
    EXPECT_EQ(oxelEngineSignal(e.e, id), want) << "id " << id << " " << kPositionNames[id - 1];
    seen.insert(want);
  }
  EXPECT_EQ(seen.size(), (size_t)OXEL_ENGINE_HOST_COUNT); /* distinct series */
}

TEST(EngineIdMap, ZeroIdsShareOneSeriesOfZeros) {
  PriceBars b = daily();
  EngineInput in = engine_input(b);
  EnginePtr e(oxelEngineCreate(&in));
  ASSERT_NE(e.e, nullptr);
  const double *z = e->zeroSeries;
  int reserved = 0, routed = 0;
  for (const OxelPosition *p = oxelPositions(); p->name; p++) routed += p->route == OXEL_ROUTE_RESERVED;
  for (uint32_t id = 1; id <= OXEL_POSITION_COUNT; id++)
    if (reserved_name(kPositionNames[id - 1])) {
      EXPECT_EQ(oxelEngineSignal(e.e, id), z) << "id " << id;
      reserved++;
    }
  EXPECT_EQ(reserved, routed) << "the reserved names are the table's reserved rows";
  EXPECT_TRUE(same_bits("zeroSeries", z, std::vector<double>((size_t)b.n()).data(), (size_t)b.n()));
}

TEST(EngineIdMap, IdsOutsideTheTableGiveNull) {
  PriceBars b = daily();
  EngineInput in = engine_input(b);
  EnginePtr e(oxelEngineCreate(&in));
  ASSERT_NE(e.e, nullptr);
  /* -1 from a signed caller arrives as 2^32 - 1 */
  std::vector<uint32_t> ids = {0, 37, 38, 1000, (uint32_t)(int32_t)-1, (uint32_t)INT32_MIN};
  for (const OxelPosition *p = oxelPositions(); p->name; p++)
    if (p->route == OXEL_ROUTE_DIRECT) ids.push_back((uint32_t)p->position);
  for (uint32_t id : ids) EXPECT_EQ(oxelEngineSignal(e.e, id), nullptr) << "id " << id;
}

/*
** Every route of the position table is answered by its module: an engine
** entry names a series of the record (not the zero series), a direct entry
** one of the direct set, a reserved entry the zeros; nothing else answers.
*/
TEST(PositionTable, EachRouteIsAnsweredByItsModule) {
  PriceBars b = daily();
  EngineInput in = engine_input(b);
  EnginePtr e(oxelEngineCreate(&in));
  ASSERT_NE(e.e, nullptr);
  std::vector<double> out((size_t)b.n());
  for (const OxelPosition *p = oxelPositions(); p->name; p++) {
    SCOPED_TRACE(p->name);
    ASSERT_EQ(oxelPositionAt(p->position), p);
    const double *s = oxelEngineSignal(e.e, (uint32_t)p->position);
    int32_t direct = oxelDirectCompute(p->position, b.n(), b.volume.data(), b.close.data(),
                                       b.high.data(), b.low.data(), out.data());
    bool reservedName = reserved_name(p->name);
    switch (p->route) {
    case OXEL_ROUTE_ENGINE:
      EXPECT_TRUE(s != nullptr && s != e->zeroSeries);
      EXPECT_EQ(direct, 0);
      EXPECT_FALSE(reservedName);
      break;
    case OXEL_ROUTE_DIRECT:
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(direct, 1);
      EXPECT_FALSE(reservedName);
      break;
    case OXEL_ROUTE_RESERVED:
      EXPECT_EQ(s, e->zeroSeries);
      EXPECT_EQ(direct, 0);
      EXPECT_TRUE(reservedName);
      break;
    default: ADD_FAILURE() << "route " << p->route;
    }
  }
  EXPECT_EQ(oxelPositionAt(0), nullptr);
  EXPECT_EQ(oxelPositionAt(OXEL_POSITION_COUNT + 1), nullptr);
}

TEST(EngineIdMap, NullEngine) {
  for (uint32_t id : {0u, 1u, 10u, 36u}) EXPECT_EQ(oxelEngineSignal(nullptr, id), nullptr);
  EXPECT_EQ(oxelEngineLen(nullptr), 0);
  oxelEngineDestroy(nullptr); /* ignored */
}

TEST(EngineCreate, RefusesNullInputAndEmptyCounts) {
  long live = oxelMemLive();
  EXPECT_EQ(oxelEngineCreate(nullptr), nullptr);
  double c[1] = {1.0};
  for (int32_t count : {0, -1, INT32_MIN}) {
    EngineInput in = {count, c, c, c, c, c, c};
    EXPECT_EQ(oxelEngineCreate(&in), nullptr) << count;
  }
  EXPECT_EQ(oxelMemLive(), live);
}

TEST(EngineCreate, OneBar) {
  double c = 10, h = 11, l = 9, o = 10.5, v = 100, a = 1000;
  EngineInput in = {1, &c, &h, &l, &o, &v, &a};
  EnginePtr e(oxelEngineCreate(&in));
  ASSERT_NE(e.e, nullptr);
  EXPECT_EQ(oxelEngineLen(e.e), 1);
  EXPECT_EQ(e->dif[0], 0.0);
  EXPECT_EQ(e->highEma20[0], 11.0);
  EXPECT_EQ(e->closeIsHigh250[0], 1.0);
  EXPECT_EQ(e->crossOrDownCandle[0], 1.0); /* close below open */
  /* an amount of 1000 on a volume of 100 is an average price of 0.1: the
     close of 10 runs far above it, near the high */
  EXPECT_EQ(e->overheatOrUpCount5[0], 1.0);
}

TEST(EngineCreate, NullSeriesStandForZeros) {
  PriceBars b = daily();
  EngineInput in = engine_input(b);
  in.V = nullptr;
  in.O = nullptr;
  EnginePtr e(oxelEngineCreate(&in));
  ASSERT_NE(e.e, nullptr);
  const size_t n = (size_t)b.n();
  const std::vector<double> zeros(n);
  EXPECT_TRUE(same_bits("V", e->V, zeros.data(), n));
  EXPECT_TRUE(same_bits("O", e->O, zeros.data(), n));
  EXPECT_TRUE(same_bits("volMa5 from bar 4", e->volMa5 + 4, zeros.data(), n - 4));
  EXPECT_TRUE(same_bits("volMa120 from bar 119", e->volMa120 + 119, zeros.data(), n - 119));
  /* zero smoothed volume: the close stands in for the average price */
  EXPECT_TRUE(same_bits("avgPrice13", e->avgPrice13, b.close.data(), n));
}

TEST(EngineCreate, KeepsItsOwnCopyOfTheInput) {
  PriceBars b = daily();
  EngineInput in = engine_input(b);
  EnginePtr e(oxelEngineCreate(&in));
  ASSERT_NE(e.e, nullptr);
  std::vector<std::vector<double>> before;
#define OXEL_SAVE_(name) before.push_back(series(e->name, b.n()));
  OXEL_ENGINE_SERIES(OXEL_SAVE_)
#undef OXEL_SAVE_
  for (std::vector<double> *col : {&b.open, &b.high, &b.low, &b.close, &b.volume, &b.amount})
    for (double &x : *col) x = -x * 3 + 1;
  size_t k = 0;
#define OXEL_CHECK_(name) EXPECT_TRUE(same_bits(#name, e->name, before[k++].data(), (size_t)b.n()));
  OXEL_ENGINE_SERIES(OXEL_CHECK_)
#undef OXEL_CHECK_
}

TEST(EngineCreate, DuparrCopiesOrZeroes) {
  double src[3] = {1.5, NaN, -0.0};
  double *p = duparr(src, 3);
  ASSERT_NE(p, nullptr);
  const double copied[3] = {1.5, NaN, -0.0};
  EXPECT_TRUE(same_bits("duparr's copy", p, copied, 3));
  oxel_free(p);
  p = duparr(nullptr, 2);
  ASSERT_NE(p, nullptr);
  const double zeros[2] = {0.0, 0.0};
  EXPECT_TRUE(same_bits("duparr of null", p, zeros, 2));
  oxel_free(p);
}

/*
** Fail the k-th allocation of a full build for k = 1, 2, ... until a build
** runs without an injected fault; once, and from the k-th on. Every failed
** build gives null and leaves nothing allocated; the one that completes
** equals a build without injection.
*/
void sweep_allocation_failures(const PriceBars &b, int persist,
                               Engine *(*create)(const EngineInput *) = oxelEngineCreate) {
  EngineInput in = engine_input(b);
  EnginePtr good(oxelEngineCreate(&in));
  ASSERT_NE(good.e, nullptr);
  long live = oxelMemLive();
  for (long k = 1;; k++) {
    ASSERT_LT(k, 1000) << "the sweep never ended";
    oxelMemFailAt(k, persist);
    Engine *e = create(&in);
    long injected = oxelMemInjected();
    oxelMemFailAt(0, 0);
    if (injected == 0) {
      ASSERT_NE(e, nullptr);
      EXPECT_GT(k, 2) << "fewer allocations than expected: the engine block and the scratch area";
#define OXEL_CMP_(name) EXPECT_TRUE(same_bits(#name, e->name, good->name, (size_t)b.n()));
      OXEL_ENGINE_SERIES(OXEL_CMP_)
#undef OXEL_CMP_
      oxelEngineDestroy(e);
      break;
    }
    EXPECT_EQ(e, nullptr) << "allocation " << k << " failed, yet a build came back";
    oxelEngineDestroy(e);
    EXPECT_EQ(oxelMemLive(), live) << "leak after failing allocation " << k;
  }
}

TEST(EngineCreate, EveryAllocationFailureGivesNullAndLeaksNothing) {
  PriceBars b = daily();
  sweep_allocation_failures(b, 0);
  sweep_allocation_failures(b, 1);
}

/*
** A build over lent inputs: every series the same bits as a build over
** copies, on the bundled bars with one input missing; the inputs are the
** caller's own arrays (the missing one the engine's zeros), so a change to
** them after the build shows through, which is what lending means.
*/
TEST(EngineCreateOver, LendsTheInputsAndComputesTheSameSeries) {
  PriceBars b = daily();
  EngineInput in = engine_input(b);
  in.O = nullptr;
  EnginePtr copied(oxelEngineCreate(&in));
  EnginePtr lent(oxelEngineCreateOver(&in));
  ASSERT_NE(copied.e, nullptr);
  ASSERT_NE(lent.e, nullptr);
  EXPECT_EQ(oxelEngineLen(lent.e), b.n());
#define OXEL_CMP_(name) EXPECT_EQ(first_difference(copied->name, lent->name, b.n()), -1) << #name;
  OXEL_ENGINE_SERIES(OXEL_CMP_)
#undef OXEL_CMP_
  const double *copies[] = {copied->C, copied->H, copied->L, copied->O, copied->V, copied->A};
  const double *inputs[] = {lent->C, lent->H, lent->L, lent->O, lent->V, lent->A};
  for (int k = 0; k < 6; k++) EXPECT_EQ(first_difference(copies[k], inputs[k], b.n()), -1) << k;
  EXPECT_EQ((const double *)lent->C, in.C);
  EXPECT_EQ((const double *)lent->A, in.A);
  EXPECT_EQ(lent->O, lent->zeroSeries);
  EXPECT_NE(lent->C, copied->C);
}

TEST(EngineCreateOver, EveryAllocationFailureGivesNullAndLeaksNothing) {
  PriceBars b = daily();
  sweep_allocation_failures(b, 0, oxelEngineCreateOver);
  sweep_allocation_failures(b, 1, oxelEngineCreateOver);
  EXPECT_EQ(oxelEngineCreateOver(nullptr), nullptr);
}

TEST(EngineCreate, AllocationFailuresOnASmallBuild) {
  PriceBars b = daily();
  for (std::vector<double> *col : {&b.open, &b.high, &b.low, &b.close, &b.volume, &b.amount})
    col->resize(50);
  sweep_allocation_failures(b, 0);
}

TEST(EngineCreate, HugeBarCountFailsCleanly) {
  long live = oxelMemLive();
  double x = 1;
  EngineInput in = {INT32_MAX, &x, &x, &x, &x, &x, &x}; /* fails before reading the series */
  oxelMemFailAt(1, 1); /* on a 64-bit host the block could even be granted */
  EXPECT_EQ(oxelEngineCreate(&in), nullptr);
  oxelMemFailAt(0, 0);
  EXPECT_EQ(oxelMemLive(), live);
}

} // namespace
