/*
** bench_read.cpp: decoding the host's binary bar files, per record
** (target for the daily .day file: under 20 ns a record), and reading a
** CSV file, per line, on one thread and on every core.
**
** The records are made in memory: 5,000 weekdays of daily bars and 5,000
** minutes of one-minute bars, with prices walking by small steps, so that
** every record is valid and the whole file is decoded.
*/
#include "io/readers.h"
#include "bench_bars.h"
#include "io/os.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

const int kRecords = 5000;

void put32(std::string *out, uint32_t u) {
  for (int b = 0; b < 4; b++) out->push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
}

uint32_t bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

std::string day_file() {
  std::string out;
  int y = 2000, m = 1, d = 1;
  int32_t price = 1000;
  for (int i = 0; i < kRecords; i++) {
    if (++d > 28) d = 1, m++;
    if (m > 12) m = 1, y++;
    price += (i * 7919) % 21 - 10;
    for (int32_t x : {y * 10000 + m * 100 + d, price, price + 15, price - 12, price + 3})
      put32(&out, static_cast<uint32_t>(x));
    put32(&out, bits(static_cast<float>(price) * 1234.5f));
    put32(&out, static_cast<uint32_t>(100000 + i));
    put32(&out, 0);
  }
  return out;
}

std::string minute_file() {
  std::string out;
  uint32_t day = (2024 - 2004) * 2048 + 101, minute = 570;
  float price = 10.0f;
  for (int i = 0; i < kRecords; i++) {
    if (++minute == 900) minute = 571, day++;
    if (day % 2048 % 100 > 28) day += 100 - day % 2048 % 100 + 1;
    price += static_cast<float>((i * 7919) % 21 - 10) * 0.01f;
    put32(&out, day | (minute << 16));
    for (float x : {price, price + 0.15f, price - 0.12f, price + 0.03f, price * 1234.5f})
      put32(&out, bits(x));
    put32(&out, static_cast<uint32_t>(100000 + i));
    put32(&out, 0);
  }
  return out;
}

void decode(benchmark::State &state, const std::string &bytes, bool minutes) {
  for (auto _ : state) {
    InstrumentBars bars;
    std::string err;
    bool ok = minutes ? oxel_read_minutes("sh600000.lc1", bytes, BarFormat::Lc1, &bars, &err)
                      : oxel_read_day("sh600000.day", bytes, &bars, &err);
    if (!ok || bars.close.size() != static_cast<size_t>(kRecords)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(bars.close.data());
  }
  state.counters["per_record"] = benchmark::Counter(
      kRecords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DayDecode(benchmark::State &state) { decode(state, day_file(), false); }
BENCHMARK(BM_DayDecode)->Unit(benchmark::kMicrosecond);

void BM_MinuteDecode(benchmark::State &state) { decode(state, minute_file(), true); }
BENCHMARK(BM_MinuteDecode)->Unit(benchmark::kMicrosecond);

/* 200,000 daily bars as CSV (about 10 MB), read in jobs slices. */
void BM_CsvLines(benchmark::State &state) {
  static const std::string text = bench_csv_text(bench_bars(bench_load_daily(1), 200000));
  size_t jobs = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    InstrumentBars bars;
    std::string err;
    if (!oxel_read_csv_jobs("bench.csv", text, jobs, &bars, &err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(bars.close.data());
  }
  state.counters["per_line"] = benchmark::Counter(
      200000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CsvLines)
    ->Arg(1)
    ->Arg(static_cast<int64_t>(oxel_os_cores()))
    ->ArgName("jobs")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
