/*
** bench_write.cpp: formatting the signals as CSV, per row of 36 values
** (on one thread and on every core), and the same rows as JSON, into
** memory (no disk in the figure).
**
** The values are what the plug-in answers on real bars: a mix of 0/1 flags,
** small counts and price-like floats, made here by a fixed walk so that the
** text is as long as a real file's.
*/
#include "io/os.h"
#include "io/write.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <string>
#include <vector>

namespace {

const size_t kBars = 100000;

struct Sample {
  InstrumentBars bars;
  HostFeed feed;
  std::vector<SignalSeries> signals;
};

const Sample &sample() {
  static Sample s = [] {
    Sample x;
    for (size_t i = 0; i < kBars; i++)
      x.bars.dates.push_back("20" + std::to_string(10 + i / 372 % 80) + "-" +
                             (i / 31 % 12 < 9 ? "0" : "") + std::to_string(i / 31 % 12 + 1) + "-" +
                             (i % 31 < 9 ? "0" : "") + std::to_string(i % 28 + 1));
    float price = 10.0f;
    for (int p = 1; p <= 36; p++) {
      SignalSeries sig{"signal" + std::to_string(p), p, 81000 + p, std::vector<float>(kBars)};
      for (size_t i = 0; i < kBars; i++) {
        price *= 1.0f + 0.001f * std::sin(static_cast<float>(i * 7 + p));
        int kind = p % 4; /* flags, signs, counts, prices */
        sig.values[i] = kind == 0   ? static_cast<float>((i + p) % 5 == 0)
                        : kind == 1 ? static_cast<float>(static_cast<int>(i % 3) - 1)
                        : kind == 2 ? static_cast<float>(i % 7)
                                    : price;
      }
      x.signals.push_back(std::move(sig));
    }
    return x;
  }();
  return s;
}

void BM_CsvRows(benchmark::State &state) {
  const Sample &s = sample();
  size_t bytes = 0, jobs = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    OutFile o;
    oxel_out_memory(&o);
    oxel_csv_write_jobs(s.bars, s.signals, jobs, &o);
    bytes = o.buf.size();
    benchmark::DoNotOptimize(o.buf.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
  state.counters["bytes/row"] = static_cast<double>(bytes) / kBars;
  state.counters["per_row"] = benchmark::Counter(
      kBars, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CsvRows)
    ->Arg(1)
    ->Arg(static_cast<int64_t>(oxel_os_cores()))
    ->ArgName("jobs")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_JsonRows(benchmark::State &state) {
  const Sample &s = sample();
  for (auto _ : state) {
    OutFile o;
    oxel_out_memory(&o);
    oxel_json_write(s.bars, s.feed, s.signals, &o);
    benchmark::DoNotOptimize(o.buf.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
}
BENCHMARK(BM_JsonRows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
