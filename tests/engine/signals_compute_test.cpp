/*
** The one routine that answers a set of positions (oxelSignalsCompute),
** against each position computed alone by the engine's full build and the
** direct set's doubles, converted by the plain rule (NaN to 0, else the
** narrowing): every row, both forms, positions repeated, out of order and
** outside the table, on bundled and wild bars; its refusals; and a sweep
** of allocation failures, each giving a refusal or the right answers and
** leaving nothing allocated.
*/
#include "engine_test_util.h"
#include "../emulator/position_names.h"
#include "support/wild_bars.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

float plain_float(double v) { return v != v ? 0.0f : (float)v; }

/* Row by row what each position alone gives, as doubles. */
std::vector<double> alone(const PriceBars &b, const std::vector<int32_t> &positions) {
  const size_t n = (size_t)b.n();
  EngineInput in = engine_input(b);
  EnginePtr e(oxelEngineCreate(&in));
  std::vector<double> set(OXEL_DIRECT_COUNT * n), rows(positions.size() * n, 0.0);
  EXPECT_NE(e.e, nullptr);
  EXPECT_EQ(oxelDirectComputeAll(b.n(), b.volume.data(), b.close.data(), b.high.data(),
                                 b.low.data(), set.data()),
            1);
  for (size_t k = 0; k < positions.size(); k++) {
    const OxelPosition *p = oxelPositionAt(positions[k]);
    const double *s = nullptr;
    if (p && p->route == OXEL_ROUTE_ENGINE) s = oxelEngineSignal(e.e, (uint32_t)p->position);
    if (p && p->route == OXEL_ROUTE_DIRECT) s = set.data() + (size_t)oxelDirectSlot(p->position) * n;
    if (s) std::copy(s, s + n, rows.begin() + (long)(k * n));
  }
  return rows;
}

/* Every position, some twice, out of order, and numbers outside the table. */
std::vector<int32_t> mixed_positions() {
  std::vector<int32_t> p;
  for (int32_t k = OXEL_POSITION_COUNT; k >= 1; k--) p.push_back(k);
  for (int32_t k : {8, 24, 0, 37, -1, 8, 31, 10, 36}) p.push_back(k);
  return p;
}

/* Both forms of the routine over in against each position alone over b. */
void expect_both_forms(const PriceBars &b, const std::vector<int32_t> &positions,
                       const EngineInput &in) {
  const size_t n = (size_t)b.n(), rows = positions.size();
  const std::vector<double> want = alone(b, positions);
  std::vector<float> wantHost(want.size());
  for (size_t i = 0; i < want.size(); i++) wantHost[i] = plain_float(want[i]);
  std::vector<double> got(rows * n, 42.0);
  std::vector<float> gotHost(rows * n, 42.0f);
  ASSERT_EQ(oxelSignalsCompute(&in, b.volume.data(), positions.data(), (int32_t)rows,
                               OXEL_VALUES_DOUBLE, got.data()),
            1);
  ASSERT_EQ(oxelSignalsCompute(&in, b.volume.data(), positions.data(), (int32_t)rows,
                               OXEL_VALUES_HOST, gotHost.data()),
            1);
  for (size_t k = 0; k < rows; k++) {
    const std::string what = "position " + std::to_string(positions[k]);
    EXPECT_TRUE(same_bits(what, got.data() + k * n, want.data() + k * n, n));
    EXPECT_TRUE(same_bits(what + " (host)", gotHost.data() + k * n, wantHost.data() + k * n, n));
  }
}

void expect_both_forms(const PriceBars &b, const std::vector<int32_t> &positions) {
  expect_both_forms(b, positions, engine_input(b));
}

TEST(SignalsCompute, EveryRowAsEachPositionAlone) {
  expect_both_forms(bundled_bars("600000.SH.day.csv"), mixed_positions());
  for (int n : {1, 2, 3, 20, 21, 300, OXEL_DIRECT_CHUNK - 1, OXEL_DIRECT_CHUNK,
                OXEL_DIRECT_CHUNK + 1, 2 * OXEL_ENGINE_HOST_CHUNK + 3}) {
    expect_both_forms(wild_bars(500u + (unsigned)n, n), mixed_positions());
    if (HasFailure()) return;
  }
}

/* One route alone, and a single position of each: the rows asked only
   (the others' values of each chunk go to a sink), in one chunk and over
   several. */
TEST(SignalsCompute, SubsetsOfOneRoute) {
  for (int n : {700, 2 * OXEL_DIRECT_CHUNK + 5}) {
    const PriceBars b = wild_bars(77u + (unsigned)n, n);
    for (std::vector<int32_t> p :
         std::vector<std::vector<int32_t>>{{8}, {24}, {10}, {31, 24}, {36, 1, 36}, {0}, {}})
      expect_both_forms(b, p);
  }
}

/* A null input series stands for zeros, in both forms (the host's floats
   then come from the full build, which takes null series). */
TEST(SignalsCompute, NullSeriesAreZeros) {
  const PriceBars b = wild_bars(9u, 400);
  EngineInput in = engine_input(b);
  in.O = nullptr, in.A = nullptr;
  PriceBars zeros = b;
  std::fill(zeros.open.begin(), zeros.open.end(), 0.0);
  std::fill(zeros.amount.begin(), zeros.amount.end(), 0.0);
  expect_both_forms(zeros, mixed_positions(), in);
}

TEST(SignalsCompute, Refusals) {
  const PriceBars b = wild_bars(3u, 50);
  EngineInput in = engine_input(b);
  const int32_t engine = 8, direct = 24, reserved = first_reserved_position();
  std::vector<double> out(50, 7.0);
  long live = oxelMemLive();
  EXPECT_EQ(oxelSignalsCompute(nullptr, b.volume.data(), &engine, 1, 0, out.data()), 0);
  EXPECT_EQ(oxelSignalsCompute(&in, b.volume.data(), nullptr, 1, 0, out.data()), 0);
  EXPECT_EQ(oxelSignalsCompute(&in, b.volume.data(), &engine, 1, 0, nullptr), 0);
  EXPECT_EQ(oxelSignalsCompute(&in, b.volume.data(), &engine, -1, 0, out.data()), 0);
  EXPECT_EQ(oxelSignalsCompute(&in, b.volume.data(), &engine, 1, 2, out.data()), 0);
  EXPECT_EQ(oxelSignalsCompute(&in, nullptr, &direct, 1, OXEL_VALUES_DOUBLE, out.data()), 0);
  EngineInput noClose = in, empty = in;
  noClose.C = nullptr, empty.count = 0;
  EXPECT_EQ(oxelSignalsCompute(&noClose, b.volume.data(), &direct, 1, 1, out.data()), 0);
  EXPECT_EQ(oxelSignalsCompute(&empty, b.volume.data(), &engine, 1, 1, out.data()), 0);
  EXPECT_EQ(std::vector<double>(50, 7.0), out) << "a refusal before any work writes nothing";
  /* what needs no request series does without it; nothing to answer is done */
  EXPECT_EQ(oxelSignalsCompute(&in, nullptr, &engine, 1, OXEL_VALUES_DOUBLE, out.data()), 1);
  EXPECT_EQ(oxelSignalsCompute(&in, nullptr, &reserved, 1, OXEL_VALUES_DOUBLE, out.data()), 1);
  EXPECT_EQ(out, std::vector<double>(50, 0.0));
  EXPECT_EQ(oxelSignalsCompute(&in, nullptr, nullptr, 0, OXEL_VALUES_DOUBLE, nullptr), 1);
  EXPECT_EQ(oxelMemLive(), live);
}

/* Each allocation of a call failed in turn, once and for good: a refusal
   or the right answers, and nothing left allocated. */
TEST(SignalsCompute, AllocationFailures) {
  const PriceBars b = wild_bars(11u, 300);
  const std::vector<int32_t> positions = mixed_positions();
  const std::vector<double> want = alone(b, positions);
  EngineInput in = engine_input(b);
  for (int form : {OXEL_VALUES_DOUBLE, OXEL_VALUES_HOST})
    for (int persist : {0, 1}) {
      int refused = 0;
      for (long k = 1;; k++) {
        SCOPED_TRACE("form " + std::to_string(form) + ", allocation " + std::to_string(k) +
                     (persist ? " and after" : ""));
        const long live = oxelMemLive();
        std::vector<double> got(positions.size() * (size_t)b.n());
        std::vector<float> host(got.size());
        void *out = form == OXEL_VALUES_DOUBLE ? (void *)got.data() : (void *)host.data();
        oxelMemFailAt(k, persist);
        const int32_t ok = oxelSignalsCompute(&in, b.volume.data(), positions.data(),
                                              (int32_t)positions.size(), form, out);
        const long injected = oxelMemInjected();
        oxelMemFailAt(0, 0);
        EXPECT_EQ(oxelMemLive(), live);
        if (injected == 0) {
          EXPECT_EQ(ok, 1);
          break;
        }
        refused += ok == 0;
        if (ok && form == OXEL_VALUES_DOUBLE) {
          EXPECT_TRUE(same_bits("answers", got, want));
        } else if (ok) {
          for (size_t i = 0; i < host.size(); i++)
            ASSERT_TRUE(same_bits("answer", host[i], plain_float(want[i]))) << i;
        }
      }
      EXPECT_GE(refused, 2) << "the engine's and the direct set's allocations";
    }
}

} // namespace
