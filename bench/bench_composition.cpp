/*
** bench_composition.cpp: the engine's build against a composition of
** TA-Lib C functions (the comparator, built from its sources by
** scripts/fetch_talib.sh) that does the same indicator work as the engine,
** on the bundled daily bars tiled forward and backward (bench_bars.h).
**
** The composition, each call writing its own output arrays (of doubles):
**   TA_MACD(close, 12, 26, 9): MACD, signal and histogram;
**   TA_STOCH(high, low, close, 9, 5, EMA, 5, EMA): the 9-bar stochastic, %K
**     and %D smoothed with weight 1/3 (an EMA over 5), as the engine's
**     KDJ lines are;
**   TA_STOCH(high, low, close, 47, 5, EMA, 5, EMA): the 47-bar stochastic
**     and its two smoothings (the engine's third, slow line has no call);
**   TA_MAX(close, 250), TA_MIN(close, 250), TA_MAX(close, 70);
**   TA_SMA(volume, 5), TA_SMA(volume, 120);
**   five EMAs: TA_EMA(close, 13), TA_EMA(high, 20), TA_EMA(low, 20),
**     TA_EMA(amount, 13), TA_EMA(volume, 13).
** It computes lines only: none of the engine's flags, counts or confirmations.
**
** Against it, in turns on one core within each iteration (groups of each,
** the first of a group untimed, so that each is timed warm and neither
** gains from a quieter moment of the machine):
**   host: the host's windowed build, the first request after a feed that
**     changed bar 0 (oxelEngineUpdateHost from bar 0, taking its
**     checkpoints), writing the 16 host floats of every bar;
**   exact: the engine as `oxel run --values exact` and the Python package
**     use it, oxelSignalsCompute of the 16 engine positions as doubles;
**   full: the plain build that keeps every series, oxelEngineCreate and
**     its release, for reference.
** Counters: *_ns_bar, each one's time a bar; *_x, each over the composition.
** Run it pinned to one core, with repetitions, and read the medians:
**   taskset -c 12 build/native/bin/bench_composition --benchmark_repetitions=5
**     --benchmark_report_aggregates_only=true
*/
#include "oxel_test.h"

#include "bench_bars.h"

#include <benchmark/benchmark.h>

extern "C" {
#include "ta_libc.h"
}

#include <chrono>
#include <vector>

namespace {

struct Composition {
  int n;
  std::vector<double> out[17];
  explicit Composition(int bars) : n(bars) {
    for (auto &o : out) o.resize((size_t)bars);
  }
  /* every call; false when one fails */
  bool run(const BenchBars &k) {
    const int last = n - 1;
    int b = 0, m = 0;
    double *o[17];
    for (int j = 0; j < 17; j++) o[j] = out[j].data();
    const double *C = k.c.data(), *H = k.h.data(), *L = k.l.data(), *V = k.v.data(),
                 *A = k.a.data();
    bool ok = TA_MACD(0, last, C, 12, 26, 9, &b, &m, o[0], o[1], o[2]) == TA_SUCCESS;
    ok &= TA_STOCH(0, last, H, L, C, 9, 5, TA_MAType_EMA, 5, TA_MAType_EMA, &b, &m, o[3], o[4]) ==
          TA_SUCCESS;
    ok &= TA_STOCH(0, last, H, L, C, 47, 5, TA_MAType_EMA, 5, TA_MAType_EMA, &b, &m, o[5], o[6]) ==
          TA_SUCCESS;
    ok &= TA_MAX(0, last, C, 250, &b, &m, o[7]) == TA_SUCCESS;
    ok &= TA_MIN(0, last, C, 250, &b, &m, o[8]) == TA_SUCCESS;
    ok &= TA_MAX(0, last, C, 70, &b, &m, o[9]) == TA_SUCCESS;
    ok &= TA_SMA(0, last, V, 5, &b, &m, o[10]) == TA_SUCCESS;
    ok &= TA_SMA(0, last, V, 120, &b, &m, o[11]) == TA_SUCCESS;
    ok &= TA_EMA(0, last, C, 13, &b, &m, o[12]) == TA_SUCCESS;
    ok &= TA_EMA(0, last, H, 20, &b, &m, o[13]) == TA_SUCCESS;
    ok &= TA_EMA(0, last, L, 20, &b, &m, o[14]) == TA_SUCCESS;
    ok &= TA_EMA(0, last, A, 13, &b, &m, o[15]) == TA_SUCCESS;
    ok &= TA_EMA(0, last, V, 13, &b, &m, o[16]) == TA_SUCCESS;
    return ok;
  }
};

/* The engine positions, in slot order. */
std::vector<int32_t> engine_positions() {
  std::vector<int32_t> p;
  for (const OxelPosition *e = oxelPositions(); e->position; e++)
    if (e->route == OXEL_ROUTE_ENGINE) p.push_back(e->position);
  return p;
}

void BM_engine_over_composition(benchmark::State &state) {
  const int n = (int)state.range(0);
  static const BenchBars src = bench_load_daily(1);
  const BenchBars k = bench_bars(src, (size_t)n);
  const EngineInput in = {n, k.c.data(), k.h.data(), k.l.data(), k.o.data(), k.v.data(),
                          k.a.data()};
  const std::vector<int32_t> positions = engine_positions();
  Composition comp(n);
  std::vector<float> hostOut((size_t)OXEL_ENGINE_HOST_COUNT * (size_t)n);
  std::vector<double> exactOut(positions.size() * (size_t)n);
  OxelEngineCheckpoints *kept = nullptr;

  enum { kComp, kHost, kExact, kFull, kKinds };
  auto run = [&](int kind) {
    switch (kind) {
    case kComp: return comp.run(k);
    case kHost: return oxelEngineUpdateHost(&in, hostOut.data(), 0, 0, &kept, nullptr) == 1;
    case kExact:
      return oxelSignalsCompute(&in, nullptr, positions.data(), (int32_t)positions.size(),
                                OXEL_VALUES_DOUBLE, exactOut.data()) == 1;
    default: {
      Engine *e = oxelEngineCreate(&in);
      benchmark::DoNotOptimize(e);
      oxelEngineDestroy(e);
      return e != nullptr;
    }
    }
  };
  const int kGroup = n >= 1000000 ? 2 : 4;
  using Clock = std::chrono::steady_clock;
  double seconds[kKinds] = {0, 0, 0, 0};
  long timed = 0;
  for (auto _ : state) {
    double iteration = 0;
    for (int kind = 0; kind < kKinds; kind++)
      for (int r = 0; r < kGroup; r++) {
        const Clock::time_point t0 = Clock::now();
        const bool ok = run(kind);
        benchmark::ClobberMemory();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!ok) {
          state.SkipWithError("a build failed");
          oxelEngineCheckpointsFree(kept);
          return;
        }
        if (r > 0) seconds[kind] += s, iteration += s;
      }
    timed += kGroup - 1;
    state.SetIterationTime(iteration);
  }
  oxelEngineCheckpointsFree(kept);
  if (timed == 0) return;
  const char *names[kKinds] = {"comp", "host", "exact", "full"};
  for (int kind = 0; kind < kKinds; kind++) {
    state.counters[std::string(names[kind]) + "_ns_bar"] =
        seconds[kind] / (double)timed / (double)n * 1e9;
    if (kind != kComp) state.counters[std::string(names[kind]) + "_x"] = seconds[kind] / seconds[kComp];
  }
  oxelMemTrim();
}

BENCHMARK(BM_engine_over_composition)
    ->Arg(10000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  if (TA_Initialize() != TA_SUCCESS) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TA_Shutdown();
  return 0;
}
