/*
** bench_engine.cpp: a full engine build and its release, repeated on the
** same bar count the way the host rebuilds on every chart refresh, at 1,000
** to 1,000,000 bars of the bundled daily sample (data/600000.SH.day.csv),
** repeated end to end with each copy scaled to continue the last close.
** Counters: per_bar, the time of one build and release divided by the bar
** count; peak_MiB, the most memory held through the allocation seam during
** a build; maxrss_MiB, the process's peak resident size so far. Run it
** pinned to one core with --benchmark_min_time=0.5 or more.
*/
#include "oxel.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Columns {
  std::vector<double> c, h, l, o, v, a;
};

Columns load_daily() {
  Columns k;
  std::ifstream in(std::string(OXEL_DATA_DIR) + "/600000.SH.day.csv");
  std::string line;
  std::getline(in, line); /* date,open,high,low,close,volume,amount */
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string f[7];
    for (std::string &x : f) std::getline(ss, x, ',');
    if (f[6].empty()) continue;
    k.o.push_back(std::stod(f[1]));
    k.h.push_back(std::stod(f[2]));
    k.l.push_back(std::stod(f[3]));
    k.c.push_back(std::stod(f[4]));
    k.v.push_back(std::stod(f[5]));
    k.a.push_back(std::stod(f[6]));
  }
  return k;
}

/* n bars: the sample again and again, each copy's prices (and amounts)
   scaled so that it opens where the one before closed. */
Columns bars(size_t n) {
  static const Columns src = load_daily();
  Columns k;
  double scale = 1;
  for (size_t i = 0; k.c.size() < n; i++) {
    size_t j = i % src.c.size();
    if (j == 0 && i > 0) scale *= src.c.back() / src.c.front();
    k.c.push_back(src.c[j] * scale);
    k.h.push_back(src.h[j] * scale);
    k.l.push_back(src.l[j] * scale);
    k.o.push_back(src.o[j] * scale);
    k.v.push_back(src.v[j]);
    k.a.push_back(src.a[j] * scale);
  }
  return k;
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

BENCHMARK(BM_engine_create_destroy)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
