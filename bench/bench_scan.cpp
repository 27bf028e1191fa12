/*
** bench_scan.cpp: the market scan over 2,000 instruments of 5,000 daily
** bars, with 2 threads and with one per core (target: under 10 s on 2).
**
** The market is made once, in a temporary folder, from the bundled
** 600000.SH daily bars: each instrument walks the real day-to-day moves from
** its own starting bar, forward and backward through the file in turn
** (bench_bars.h, so that no wrap compounds the file's fall), from its own
** price level, with its volume scaled, and is written as a .day file. The folder is removed at
** exit. Also timed on their own: reading one file, and the engine of one.
*/
#include "bench_bars.h"
#include "io/read.h"
#include "scan/scan.h"
#include "support/price_bars.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

const int kInstruments = 2000, kBars = 5000;

void put32(std::string *out, uint32_t u) {
  for (int b = 0; b < 4; b++) out->push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
}

int32_t cents(double x) { return static_cast<int32_t>(std::llround(x * 100)); }

/* Weekdays from 1990-01-01 (a Monday), as YYYYMMDD. */
std::vector<int32_t> weekdays(int count) {
  std::vector<int32_t> d;
  static const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int y = 1990, m = 1, day = 1, dow = 0;
  while (static_cast<int>(d.size()) < count) {
    if (dow < 5) d.push_back(y * 10000 + m * 100 + day);
    dow = (dow + 1) % 7;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (++day > mdays[m - 1] + (m == 2 && leap)) day = 1, m++;
    if (m > 12) m = 1, y++;
  }
  return d;
}

/* One instrument's .day bytes: the source's moves from bar `start` on. */
std::string instrument(const PriceBars &s, const std::vector<int32_t> &dates, int k) {
  size_t n = s.close.size(), start = static_cast<size_t>(k) * 7919 % n;
  double price = 3 + (k % 47), volScale = 0.5 + (k % 97) / 97.0;
  std::string out;
  for (size_t i = 0, before = 0; i < static_cast<size_t>(kBars); i++) {
    size_t j = bench_tile_index(start + i, n);
    if (i > 0) price *= s.close[j] / s.close[before];
    before = j;
    double r = price / s.close[j];
    int32_t o = cents(s.open[j] * r), h = cents(s.high[j] * r), l = cents(s.low[j] * r),
            c = cents(price);
    double v = std::floor(s.volume[j] * volScale);
    float amount = static_cast<float>(v * (h + l) / 200.0);
    uint32_t a;
    memcpy(&a, &amount, 4);
    for (int32_t x : {dates[i], o, h, l, c})
      put32(&out, static_cast<uint32_t>(x));
    put32(&out, a);
    put32(&out, static_cast<uint32_t>(static_cast<int32_t>(v)));
    put32(&out, 0);
  }
  return out;
}

/* The market folder, made on first use and removed at exit. */
struct Market {
  std::string dir;
  std::vector<std::string> files;
  LoadedPlugin plugin;
  ScanApi api;
  int32_t position = 0;

  Market() {
    char tmpl[] = "/tmp/oxel_bench_scan_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    PriceBars s = bundled_bars("600000.SH.day.csv");
    std::vector<int32_t> dates = weekdays(kBars);
    std::string err;
    for (int k = 0; k < kInstruments; k++) {
      char name[64];
      snprintf(name, sizeof name, "/%s%06d.day", k % 2 ? "sz" : "sh", k);
      std::ofstream(dir + name, std::ios::binary) << instrument(s, dates, k);
    }
    std::vector<std::string> errors;
    oxel_scan_files({dir}, &files, &errors);
    if (!oxel_plugin_open(OXEL_PLUGIN_PATH, &plugin, &err) || !oxel_scan_bind(plugin, &api, &err))
      throw std::runtime_error(err);
    if (files.size() != static_cast<size_t>(kInstruments) || !errors.empty())
      throw std::runtime_error("the market folder is not as written");
    position = oxel_plugin_find(plugin, "lowTurn")->position;
  }
  ~Market() {
    oxel_plugin_close(&plugin);
    nftw(
        dir.c_str(),
        [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 8,
        FTW_DEPTH | FTW_PHYS);
  }
};

Market &market() {
  static Market m;
  return m;
}

/* The whole scan: walk, read, feed, engine, test, for every file. */
void BM_Scan(benchmark::State &state) {
  Market &m = market();
  ScanOptions o;
  o.position = m.position;
  o.within = 5;
  o.jobs = static_cast<unsigned>(state.range(0));
  size_t fired = 0;
  for (auto _ : state) {
    std::vector<std::string> files, errors;
    oxel_scan_files({m.dir}, &files, &errors);
    std::vector<ScanEntry> entries;
    oxel_scan_run(m.api, files, o, &entries);
    fired = 0;
    for (const ScanEntry &e : entries) {
      if (!e.error.empty()) state.SkipWithError(e.error.c_str());
      fired += e.fired;
    }
    benchmark::DoNotOptimize(fired);
  }
  state.counters["fired"] = static_cast<double>(fired);
  state.counters["instruments/s"] = benchmark::Counter(
      static_cast<double>(kInstruments), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Scan)
    ->Arg(2)
    ->Arg(static_cast<int64_t>(std::max(1u, std::thread::hardware_concurrency())))
    ->ArgName("jobs")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(3);

/* One instrument's file read into bars and made into the host's floats. */
void BM_ReadOne(benchmark::State &state) {
  Market &m = market();
  for (auto _ : state) {
    InstrumentBars bars;
    HostFeed feed;
    std::string err;
    if (!oxel_read_bars(m.files[0], &bars, &err) ||
        !oxel_host_feed(bars, VolumeUnit::Shares, BarColumn::Volume, &feed, &err))
      state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(feed.close.data());
  }
}
BENCHMARK(BM_ReadOne)->Unit(benchmark::kMillisecond);

/* One instrument's signal: a fresh engine of 5,000 bars and the conversion. */
void BM_SeriesOne(benchmark::State &state) {
  Market &m = market();
  InstrumentBars bars;
  HostFeed feed;
  std::string err;
  oxel_read_bars(m.files[0], &bars, &err);
  oxel_host_feed(bars, VolumeUnit::Shares, BarColumn::Volume, &feed, &err);
  std::vector<float> out;
  for (auto _ : state) {
    if (!oxel_scan_series(m.api, feed, m.position, &out)) state.SkipWithError("no engine");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SeriesOne)->Unit(benchmark::kMillisecond);

/* CPU time of the calling thread, in seconds. */
double thread_cpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/*
** The engine alone on one file's bars: the six columns as the scan hands
** them (the host's floats widened to double) are made untimed; only the
** signal routine's answer of the one position is timed. Seconds of CPU.
*/
double engine_cpu(const Market &m, const std::string &file) {
  InstrumentBars bars;
  HostFeed feed;
  std::string err;
  if (!oxel_read_bars(file, &bars, &err) ||
      !oxel_host_feed(bars, VolumeUnit::Shares, BarColumn::Volume, &feed, &err))
    throw std::runtime_error(err);
  auto w = [](const std::vector<float> &x) { return std::vector<double>(x.begin(), x.end()); };
  std::vector<double> c = w(feed.close), h = w(feed.high), l = w(feed.low), o = w(feed.open),
                      v = w(feed.volume), a = w(feed.amount);
  EngineInput e = {feed.n, c.data(), h.data(), l.data(), o.data(), v.data(), a.data()};
  std::vector<float> out(static_cast<size_t>(feed.n));
  double start = thread_cpu();
  if (m.api.signalsCompute(&e, nullptr, &m.position, 1, OXEL_VALUES_HOST, out.data()) != 1)
    throw std::runtime_error("no engine");
  benchmark::DoNotOptimize(out.data());
  return thread_cpu() - start;
}

/*
** The scan's CPU time against the engine's own time for the same bars
** (engine_x, the target: at most 1.3). In groups of files on this thread:
** the whole scan of a group (read, feed, engine, conversion, test; one
** worker, whose buffers go from file to file as in a scan of them all),
** then the engine alone on each of its files' bars, so that other load on
** the machine weighs on both alike.
*/
void BM_ScanCpuOverEngine(benchmark::State &state) {
  Market &m = market();
  ScanOptions o;
  o.position = m.position;
  o.within = 5;
  o.jobs = 1; /* on the calling thread */
  const size_t group = 20;
  double scan = 0, engine = 0;
  for (auto _ : state) {
    for (size_t g = 0; g < m.files.size(); g += group) {
      std::vector<std::string> files(m.files.begin() + static_cast<std::ptrdiff_t>(g),
                                     m.files.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(g + group, m.files.size())));
      std::vector<ScanEntry> entries;
      double start = thread_cpu();
      oxel_scan_run(m.api, files, o, &entries);
      scan += thread_cpu() - start;
      for (const ScanEntry &e : entries)
        if (!e.error.empty()) state.SkipWithError(e.error.c_str());
      for (const std::string &f : files) engine += engine_cpu(m, f);
    }
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["scan_cpu_s"] = scan / runs;
  state.counters["engine_cpu_s"] = engine / runs;
  state.counters["engine_x"] = scan / engine;
}
BENCHMARK(BM_ScanCpuOverEngine)->Unit(benchmark::kSecond)->Iterations(2);

/*
** A condition over every position of the direct set (the close against the
** request series), scanned file by file on this thread: seconds of CPU,
** and per_file, the CPU time of one instrument of 5,000 bars.
*/
void BM_ScanDirectSetCpu(benchmark::State &state) {
  Market &m = market();
  ScanOptions o;
  std::string text, why;
  for (const PluginPosition &e : m.plugin.positions)
    if (e.route == OXEL_ROUTE_DIRECT) text += (text.empty() ? "" : " or ") + e.name;
  auto lookup = [&](const std::string &word, int32_t *position, std::string *) {
    *position = oxel_plugin_find(m.plugin, word)->position;
    return true;
  };
  if (!oxel_expr_parse(text, &o.when, &why) || !oxel_expr_bind(&o.when, lookup, &why))
    throw std::runtime_error(why);
  o.within = 5;
  o.jobs = 1;
  double cpu = 0;
  for (auto _ : state) {
    std::vector<ScanEntry> entries;
    double start = thread_cpu();
    oxel_scan_run(m.api, m.files, o, &entries);
    cpu += thread_cpu() - start;
    for (const ScanEntry &e : entries)
      if (!e.error.empty()) state.SkipWithError(e.error.c_str());
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["scan_cpu_s"] = cpu / runs;
  state.counters["per_file_ms"] = cpu / runs / kInstruments * 1e3;
}
BENCHMARK(BM_ScanDirectSetCpu)->Unit(benchmark::kSecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
