/*
** bench_engine.cpp: a full engine build and its release, repeated on the
** same bar count the way the host rebuilds on every chart refresh, at 1,000
** to 1,000,000 bars of the bundled daily sample (data/600000.SH.day.csv),
** tiled forward and backward in turn (bench_bars.h).
** Counters: per_bar, the time of one build and release divided by the bar
** count; peak_MiB, the most memory held through the allocation seam during
** a build; maxrss_MiB, the process's peak resident size so far. Beside it
** the windowed build, which keeps only the host's answers (peak_MiB then
** counts the windows, not the answers' block, which is the caller's). Run it
** pinned to one core with --benchmark_min_time=0.5 or more.
*/
#include "oxel_test.h"

#include "bench_bars.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>
#include <vector>

namespace {

using Columns = BenchBars;

Columns bars(size_t n) {
  static const Columns src = bench_load_daily(1);
  return bench_bars(src, n);
}

double maxrss_mib() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (double)ru.ru_maxrss / 1024.0; /* kilobytes on Linux */
}

void BM_engine_create_destroy(benchmark::State &state) {
  const size_t n = (size_t)state.range(0);
  Columns k = bars(n);
  EngineInput in = {(int32_t)n, k.c.data(), k.h.data(), k.l.data(),
                    k.o.data(), k.v.data(), k.a.data()};
  oxelMemPeakBytes(1);
  /* the host rebuilds over and over: time the steady state, not the first
     build's page faults */
  oxelEngineDestroy(oxelEngineCreate(&in));
  for (auto _ : state) {
    Engine *e = oxelEngineCreate(&in);
    if (!e) {
      state.SkipWithError("engine build failed");
      break;
    }
    benchmark::DoNotOptimize(e);
    oxelEngineDestroy(e);
    benchmark::ClobberMemory();
  }
  state.counters["per_bar"] = benchmark::Counter(
      (double)n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_MiB"] = (double)oxelMemPeakBytes(0) / (1024.0 * 1024.0);
  state.counters["maxrss_MiB"] = maxrss_mib();
  oxelMemTrim(); /* the next size starts without this one's kept blocks */
}

/* The windowed build the host interface answers from: the same stages
   chunk by chunk over windows, writing only the engine positions' answers
   as floats (into a block the host keeps; here one reused buffer). */
void BM_engine_windowed(benchmark::State &state) {
  const size_t n = (size_t)state.range(0);
  Columns k = bars(n);
  EngineInput in = {(int32_t)n, k.c.data(), k.h.data(), k.l.data(),
                    k.o.data(), k.v.data(), k.a.data()};
  std::vector<float> out(OXEL_ENGINE_HOST_COUNT * n);
  oxelMemPeakBytes(1);
  oxelEngineComputeHost(&in, out.data());
  for (auto _ : state) {
    if (!oxelEngineComputeHost(&in, out.data())) {
      state.SkipWithError("windowed build failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.counters["per_bar"] = benchmark::Counter(
      (double)n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_MiB"] = (double)oxelMemPeakBytes(0) / (1024.0 * 1024.0);
  state.counters["maxrss_MiB"] = maxrss_mib();
  oxelMemTrim();
}

#define OXEL_ENGINE_BARS                                                                           \
  ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_engine_create_destroy) OXEL_ENGINE_BARS;
BENCHMARK(BM_engine_windowed) OXEL_ENGINE_BARS;

} // namespace

BENCHMARK_MAIN();
