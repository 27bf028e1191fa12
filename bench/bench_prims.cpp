/*
** bench_prims.cpp: every series primitive at 10,000 and 1,000,000 bars with
** the periods the system uses. The counter per_bar is the time of one call
** divided by its bar count (printed as e.g. "2.31ns").
*/
#include "oxel_test.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace {

typedef std::vector<double> Series;

// The values serve as template arguments and as part of the seed and cache key in data(), so
// reordering them changes the generated numbers.
enum Kind { WALK, FALLING, RISING, CONDITION, EVENTS_SINCE, ALL_NAN, WINDOWS, VOLUME };

/* Deterministic inputs, built once per (kind, n, seed). */
const Series &data(Kind kind, int n, int seed = 0) {
  static std::map<std::tuple<int, int, int>, Series> cache;
  // The lookup inserts an empty series for a new key. References into a std::map stay valid when
  // other keys are added, which callers holding two or three series at once rely on.
  Series &s = cache[{kind, n, seed}];
  // An empty series means not built yet; a filled one is returned as it is, so repeated runs of a
  // benchmark time the same numbers.
  if (!s.empty()) return s;
  // The seed depends on kind and seed alone: WALK with seed 2 gives 2, FALLING with seed 0 gives
  // 1000. The shorter series of a kind is therefore the start of the longer one.
  std::mt19937_64 rng((uint64_t)(kind * 1000 + seed));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> z(0.0, 1.0);
  s.resize((size_t)n);
  double level = 1000.0;
  // Stays -1 until the first event, which marks the bars before it as having no count.
  int since = -1;
  for (int i = 0; i < n; i++) {
    double &v = s[(size_t)i];
    switch (kind) {
    case WALK: v = (level += u(rng) - 0.5); break;
    // Each step averages 0.5, so a million bars take the level from 1000 to about -499,000: long
    // falling series go well below zero.
    case FALLING: v = (level -= u(rng)); break;
    case RISING: v = (level += u(rng)); break;
    case CONDITION: v = u(rng) < 0.3 ? 1.0 : 0.0; break;
    case EVENTS_SINCE: /* bars since an event that fires on 1% of bars */
      if (u(rng) < 0.01) since = 0;
      // The value is taken before the increment: an event at bar 5 gives 0 there, 1 at bar 6 and 2
      // at bar 7, until the next event restarts it.
      v = since < 0 ? std::numeric_limits<double>::quiet_NaN() : since++;
      break;
    case ALL_NAN: v = std::numeric_limits<double>::quiet_NaN(); break;
    // Whole numbers from 0 to 299, drawn afresh for each bar, so neighbouring windows are
    // unrelated.
    case WINDOWS: v = std::floor(u(rng) * 300.0); break; /* arbitrary per-bar windows */
    case VOLUME: /* whole shares, log-normal around a million a bar */
      v = std::floor(std::fmin(std::fmax(1e6 * std::exp(1.5 * z(rng)), 100.0), 1e9));
      break;
    }
  }
  return s;
}

void per_bar(benchmark::State &state, int n) {
  // The rate is bars times iterations over elapsed time, and kInvert turns it into time per bar:
  // 10,000 bars in 23.1 microseconds print as 2.31ns.
  state.counters["per_bar"] = benchmark::Counter(
      (double)n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void sizes(benchmark::internal::Benchmark *b, std::initializer_list<int> periods) {
  // Registers every pairing of bar count and period; the count arrives as range(0) and the period
  // as range(1). Four periods make eight runs.
  for (int n : {10000, 1000000})
    for (int p : periods) b->Args({n, p});
}

typedef void (*PeriodFn)(const double *, int, int, double *);

// The primitive and its input kind are template parameters, so each pairing is its own function.
// Input and output are set up before the loop and stay out of the timing.
template <PeriodFn F, Kind K> void BM_period(benchmark::State &state) {
  const int n = (int)state.range(0), N = (int)state.range(1);
  const Series &x = data(K, n);
  Series y((size_t)n);
  for (auto _ : state) {
    F(x.data(), n, N, y.data());
    // Together with the clobber below, this makes the compiler treat the output as read, so the
    // writes cannot be dropped as dead.
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  per_bar(state, n);
}

typedef void (*SeriesFn)(const double *, int, const double *, double *);

template <SeriesFn F, Kind K, Kind P> void BM_series(benchmark::State &state) {
  const int n = (int)state.range(0);
  const Series &x = data(K, n), &p = data(P, n);
  Series y((size_t)n);
  for (auto _ : state) {
    F(x.data(), n, p.data(), y.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  per_bar(state, n);
}

typedef void (*PairFn)(const double *, const double *, int, double *);

template <PairFn F, Kind A, Kind B> void BM_pair(benchmark::State &state) {
  const int n = (int)state.range(0);
  // Seed 1 keeps the inputs apart when A and B are the same kind; otherwise cross would compare a
  // walk with itself.
  const Series &a = data(A, n), &b = data(B, n, 1);
  Series y((size_t)n);
  for (auto _ : state) {
    F(a.data(), b.data(), n, y.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  per_bar(state, n);
}

void BM_sma(benchmark::State &state) {
  const int n = (int)state.range(0), N = (int)state.range(1);
  const Series &x = data(WALK, n);
  Series y((size_t)n);
  for (auto _ : state) {
    tdx_sma(x.data(), n, N, 1, y.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  per_bar(state, n);
}

void BM_barslast(benchmark::State &state) {
  const int n = (int)state.range(0);
  const Series &c = data(CONDITION, n);
  Series y((size_t)n);
  for (auto _ : state) {
    tdx_barslast(c.data(), n, y.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  per_bar(state, n);
}

void BM_scalar_op(benchmark::State &state) {
  const int n = (int)state.range(0);
  const Series &x = data(WALK, n);
  Series y((size_t)n);
  for (auto _ : state) {
    // The threshold is the level the walk starts from, so the comparison does not begin far to one
    // side of it.
    tdx_scalar_op(x.data(), n, 1000.0, 0, y.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  per_bar(state, n);
}

void BM_not(benchmark::State &state) {
  const int n = (int)state.range(0);
  const Series &c = data(CONDITION, n);
  Series y((size_t)n);
  for (auto _ : state) {
    tdx_not(c.data(), n, y.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  per_bar(state, n);
}

void BM_round1(benchmark::State &state) {
  const int n = (int)state.range(0);
  const Series &x = data(WALK, n);
  Series y((size_t)n);
  for (auto _ : state) {
    // This primitive takes one value at a time, so the loop over the bars is part of the measured
    // time.
    for (int i = 0; i < n; i++) y[(size_t)i] = tdx_round1(x[(size_t)i] * 10.0, 0);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  per_bar(state, n);
}

void BM_macd(benchmark::State &state) {
  const int n = (int)state.range(0);
  const Series &x = data(WALK, n);
  Series a((size_t)n), b((size_t)n), c((size_t)n);
  for (auto _ : state) {
    tdx_macd(x.data(), n, 12, 26, 9, a.data(), b.data(), c.data());
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  per_bar(state, n);
}

void BM_kdj(benchmark::State &state) {
  const int n = (int)state.range(0);
  // Seeds 0, 1 and 2 give three different walks.
  const Series &h = data(WALK, n), &l = data(WALK, n, 1), &c = data(WALK, n, 2);
  Series k((size_t)n), d((size_t)n), j((size_t)n);
  for (auto _ : state) {
    tdx_kdj(h.data(), l.data(), c.data(), n, 9, 3, 3, k.data(), d.data(), j.data());
    benchmark::DoNotOptimize(j.data());
    benchmark::ClobberMemory();
  }
  per_bar(state, n);
}

void extremes(benchmark::internal::Benchmark *b) { sizes(b, {20, 47, 70, 250}); }
// The 0 only fills the period slot that sizes() needs; the benchmarks registered with this do not
// read range(1).
void one(benchmark::internal::Benchmark *b) { sizes(b, {0}); }

} // namespace

BENCHMARK(BM_period<tdx_ma, WALK>)->Name("ma")->Apply([](auto *b) { sizes(b, {5, 20, 120}); });
BENCHMARK(BM_period<tdx_ma, VOLUME>)->Name("ma/volume")->Apply([](auto *b) {
  sizes(b, {5, 20, 120});
});
BENCHMARK(BM_period<tdx_ema, WALK>)->Name("ema")->Apply([](auto *b) { sizes(b, {12, 26}); });
BENCHMARK(BM_sma)->Name("sma/M=1")->Apply([](auto *b) { sizes(b, {3}); });
// The three shapes differ in where the highest value sits: in a falling series it is the oldest
// bar, which leaves the window at the next step, and in a rising one the newest. For llv the two
// cases swap.
BENCHMARK(BM_period<tdx_hhv, WALK>)->Name("hhv/walk")->Apply(extremes);
BENCHMARK(BM_period<tdx_hhv, FALLING>)->Name("hhv/falling")->Apply(extremes);
BENCHMARK(BM_period<tdx_hhv, RISING>)->Name("hhv/rising")->Apply(extremes);
BENCHMARK(BM_period<tdx_llv, WALK>)->Name("llv/walk")->Apply(extremes);
BENCHMARK(BM_period<tdx_llv, FALLING>)->Name("llv/falling")->Apply(extremes);
BENCHMARK(BM_period<tdx_llv, RISING>)->Name("llv/rising")->Apply(extremes);
BENCHMARK(BM_period<tdx_ref, WALK>)->Name("ref")->Apply([](auto *b) { sizes(b, {1}); });
BENCHMARK(BM_period<tdx_count, CONDITION>)->Name("count")->Apply([](auto *b) {
  sizes(b, {2, 3, 5, 10});
});
// Every per-bar window is NaN here, as when no event has happened yet.
BENCHMARK(BM_series<tdx_count_dyn, CONDITION, ALL_NAN>)->Name("count_dyn/no_event")->Apply(one);
BENCHMARK(BM_series<tdx_count_dyn, CONDITION, EVENTS_SINCE>)
    ->Name("count_dyn/since_event")
    ->Apply(one);
BENCHMARK(BM_series<tdx_ref_dyn, WALK, EVENTS_SINCE>)->Name("ref_dyn/since_event")->Apply(one);
BENCHMARK(BM_series<tdx_hhv_dyn, WALK, EVENTS_SINCE>)->Name("hhv_dyn/walk_since_event")->Apply(one);
BENCHMARK(BM_series<tdx_hhv_dyn, FALLING, EVENTS_SINCE>)
    ->Name("hhv_dyn/falling_since_event")
    ->Apply(one);
// With bars since an event, the count grows with the index, so the window's start stays put until
// the next event. Random windows make the start jump both ways from bar to bar.
BENCHMARK(BM_series<tdx_hhv_dyn, FALLING, WINDOWS>)
    ->Name("hhv_dyn/falling_random_windows")
    ->Apply(one);
BENCHMARK(BM_series<tdx_llv_dyn, RISING, WINDOWS>)
    ->Name("llv_dyn/rising_random_windows")
    ->Apply(one);
BENCHMARK(BM_barslast)->Name("barslast")->Apply(one);
BENCHMARK(BM_pair<tdx_cross, WALK, WALK>)->Name("cross")->Apply(one);
BENCHMARK(BM_pair<tdx_valuewhen, CONDITION, WALK>)->Name("valuewhen")->Apply(one);
BENCHMARK(BM_scalar_op)->Name("scalar_op/gt")->Apply(one);
BENCHMARK(BM_pair<tdx_and, CONDITION, CONDITION>)->Name("and")->Apply(one);
BENCHMARK(BM_pair<tdx_or, CONDITION, CONDITION>)->Name("or")->Apply(one);
BENCHMARK(BM_not)->Name("not")->Apply(one);
BENCHMARK(BM_round1)->Name("round1/d=0")->Apply(one);
BENCHMARK(BM_macd)->Name("macd/12,26,9")->Apply(one);
BENCHMARK(BM_kdj)->Name("kdj/9,3,3")->Apply(one);

BENCHMARK_MAIN();
