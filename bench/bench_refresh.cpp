/*
** bench_refresh.cpp: what the host waits for on every tick of a chart,
** through the plug-in's registered function table: FeedA, FeedB, then one
** GetSig for each of the 36 positions (the generated formula's lines), at
** 300 to 100,000 bars of the bundled daily sample (data/600000.SH.day.csv)
** tiled forward and backward in turn (bench_bars.h). Beside
** it, on the same bars: one engine build alone, one direct-set computation
** alone (over the whole series, as the scan computes it, and chunk by chunk
** as the host's floats, as the refresh does), the refresh without the
** direct positions, the refresh and a build taken in turns (their ratio),
** and a call that does no work (token 0, one bar). Every refresh but the
** ticks' changes the first bar (alternately two values of its close): the
** plug-in recomputes from the first bar that changed, so a refresh of the
** same bars again would do nothing.
**
** The ticks (BM_tick_over_full): a refresh after the last bar moved (its
** close, volume and amount, as a trade moves them), after one bar was
** appended, and two instruments fed in turn, each over a full refresh,
** taken in turns on one core like BM_refresh_over_build, on the bundled
** bars tiled forward, then backward (no decay).
**
** Counters: per_bar, the time of one run divided by the bar count; peak_B_bar,
** the most memory the allocation seam held during one run (for a refresh,
** with what the plug-in kept from the refresh before), per bar; the two
** refreshes' difference is what the direct set adds to the plug-in's peak. Run it
** pinned to one core with repetitions and read the medians:
**   taskset -c 2 build/native/bin/bench_refresh --benchmark_repetitions=5
**     --benchmark_report_aggregates_only=true
*/
#include "oxel_test.h"

#include "bench_bars.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct Chart {
  std::vector<double> c, h, l, o, v, a;
  std::vector<float> fc, fh, fl, fo, fv, fa;
};

/* The sample forward, then backward, in turn, to n bars: no decay. */
BenchBars tiled_bars(const BenchBars &src, size_t n) {
  BenchBars k;
  const size_t m = src.c.size();
  for (size_t i = 0; i < n; i++) {
    const size_t r = i / m, at = i % m, j = r % 2 ? m - 1 - at : at;
    k.c.push_back(src.c[j]), k.h.push_back(src.h[j]), k.l.push_back(src.l[j]);
    k.o.push_back(src.o[j]), k.v.push_back(src.v[j]), k.a.push_back(src.a[j]);
  }
  return k;
}

/* n bars as the host holds them (floats), and their widened doubles. */
Chart chart(size_t n, bool tiled = false) {
  static const BenchBars src = bench_load_daily(100); /* lots, as the host's formula passes */
  const BenchBars d = tiled ? tiled_bars(src, n) : bench_bars(src, n);
  Chart k;
  auto narrow = [](const std::vector<double> &x) { return std::vector<float>(x.begin(), x.end()); };
  k.fc = narrow(d.c), k.fh = narrow(d.h), k.fl = narrow(d.l);
  k.fo = narrow(d.o), k.fv = narrow(d.v), k.fa = narrow(d.a);
  auto widen = [](const std::vector<float> &f) { return std::vector<double>(f.begin(), f.end()); };
  k.c = widen(k.fc), k.h = widen(k.fh), k.l = widen(k.fl);
  k.o = widen(k.fo), k.v = widen(k.fv), k.a = widen(k.fa);
  return k;
}

/* A host's view: the table, and per formula line a token series and an output. */
struct Host {
  FuncInfo *table = nullptr;
  Chart k;
  std::vector<std::vector<float>> tokens, outs;
  std::vector<float> zeros;
  int32_t n = 0;
  float first[2] = {0, 0}; /* two closes of bar 0, fed in turn */
  int turn = 0;
  explicit Host(size_t bars, bool direct, bool tiled = false)
      : k(chart(bars, tiled)), zeros(bars, 0.0f), n((int32_t)bars) {
    first[0] = k.fc[0];
    first[1] = std::nextafter(k.fc[0], 2 * k.fc[0]);
    RegisterTdxFunc(&table);
    for (const OxelPosition *p = oxelPositions(); p->position; p++) {
      bool isDirect = p->route == OXEL_ROUTE_DIRECT;
      if (isDirect && !direct) continue;
      tokens.emplace_back(bars, (float)p->token);
      outs.emplace_back(bars, 0.0f);
    }
  }
  /* a refresh of new bars from the first on */
  void refresh() {
    k.fc[0] = first[turn ^= 1];
    feed_and_request();
  }
  std::vector<float> feedOut; /* the host's output buffer of the feeds */
  void feed_and_request() {
    feedOut.resize((size_t)n);
    table[0].func(n, feedOut.data(), k.fc.data(), k.fh.data(), k.fl.data());
    table[1].func(n, feedOut.data(), k.fv.data(), k.fa.data(), k.fo.data());
    for (size_t i = 0; i < tokens.size(); i++)
      table[2].func(n, outs[i].data(), k.fv.data(), tokens[i].data(), zeros.data());
  }
};

void per_bar(benchmark::State &state, size_t n, size_t peak) {
  state.counters["per_bar"] = benchmark::Counter(
      (double)n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_B_bar"] = (double)peak / (double)n;
}

/* The most the seam held during one call of f, what was held before included. */
template <class F> size_t peak_of(F f) {
  oxelMemPeakBytes(1);
  f();
  return oxelMemPeakBytes(0);
}

void refresh(benchmark::State &state, bool direct) {
  const size_t n = (size_t)state.range(0);
  Host host(n, direct);
  host.refresh(); /* the steady state: the seam's kept blocks in place */
  size_t peak = peak_of([&] { host.refresh(); });
  for (auto _ : state) {
    host.refresh();
    benchmark::ClobberMemory();
  }
  per_bar(state, n, peak);
  oxelTestReset(); /* module state and kept blocks gone before the next size */
}

void BM_refresh(benchmark::State &state) { refresh(state, true); }
void BM_refresh_engine_positions_only(benchmark::State &state) { refresh(state, false); }

void BM_engine_build(benchmark::State &state) {
  const size_t n = (size_t)state.range(0);
  Chart k = chart(n);
  EngineInput in = {(int32_t)n, k.c.data(), k.h.data(), k.l.data(),
                    k.o.data(), k.v.data(), k.a.data()};
  oxelEngineDestroy(oxelEngineCreate(&in));
  size_t peak = peak_of([&] { oxelEngineDestroy(oxelEngineCreate(&in)); });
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
  per_bar(state, n, peak);
  oxelMemTrim();
}

void BM_direct_set(benchmark::State &state) {
  const size_t n = (size_t)state.range(0);
  Chart k = chart(n);
  std::vector<double> out(OXEL_DIRECT_COUNT * n);
  auto once = [&] {
    return oxelDirectComputeAll((int32_t)n, k.v.data(), k.c.data(), k.h.data(), k.l.data(),
                                out.data());
  };
  once();
  size_t peak = peak_of(once);
  for (auto _ : state) {
    if (!once()) {
      state.SkipWithError("direct set failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  per_bar(state, n, peak);
  oxelMemTrim();
}

/* The set as the host's requests compute it: chunk by chunk, the request
   series and the answers as the host's floats, with the scratch of a chunk. */
void BM_direct_set_host(benchmark::State &state) {
  const size_t n = (size_t)state.range(0);
  Chart k = chart(n);
  std::vector<float> out(OXEL_DIRECT_COUNT * n);
  std::vector<double> scratch(oxelDirectChunkScratch((int32_t)n, OXEL_DIRECT_CHUNK));
  auto once = [&] {
    return oxelDirectComputeHostChunks((int32_t)n, k.fv.data(), k.c.data(), k.h.data(), k.l.data(),
                                       out.data(), OXEL_DIRECT_CHUNK, scratch.data());
  };
  for (auto _ : state) {
    if (!once()) {
      state.SkipWithError("direct set failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  /* nothing from the seam (peak 0): the answers and the scratch are the
     caller's, what the host interface holds for the set while it computes */
  per_bar(state, n, 0);
  state.counters["uses_B_bar"] =
      (double)(out.size() * sizeof(float) + scratch.size() * sizeof(double)) / (double)n;
}

/*
** The refresh over one engine build alone, taken in turns on the same core:
** each iteration runs a group of refreshes, then a group of builds, the
** first of each group untimed (it finds the other's memory in the cache).
** The VM's speed drifts between benchmarks by more than the margin the
** ratio is judged by; measured side by side, the drift falls out of it.
** Counters: ratio (summed refresh time over summed build time), and the
** mean refresh and build in microseconds.
*/
void BM_refresh_over_build(benchmark::State &state) {
  const size_t n = (size_t)state.range(0);
  const int kGroup = 4;
  Host host(n, true);
  Chart k = chart(n);
  EngineInput in = {(int32_t)n, k.c.data(), k.h.data(), k.l.data(),
                    k.o.data(), k.v.data(), k.a.data()};
  using Clock = std::chrono::steady_clock;
  double refreshS = 0, buildS = 0;
  long timed = 0;
  for (auto _ : state) {
    double iteration = 0;
    for (int r = 0; r < kGroup; r++) {
      Clock::time_point t0 = Clock::now();
      host.refresh();
      benchmark::ClobberMemory();
      double s = std::chrono::duration<double>(Clock::now() - t0).count();
      if (r > 0) refreshS += s, iteration += s;
    }
    for (int r = 0; r < kGroup; r++) {
      Clock::time_point t0 = Clock::now();
      Engine *e = oxelEngineCreate(&in);
      benchmark::DoNotOptimize(e);
      oxelEngineDestroy(e);
      benchmark::ClobberMemory();
      double s = std::chrono::duration<double>(Clock::now() - t0).count();
      if (!e) {
        state.SkipWithError("engine build failed");
        break;
      }
      if (r > 0) buildS += s, iteration += s;
    }
    timed += kGroup - 1;
    state.SetIterationTime(iteration);
  }
  if (timed > 0 && buildS > 0) {
    state.counters["ratio"] = refreshS / buildS;
    state.counters["refresh_us"] = refreshS / (double)timed * 1e6;
    state.counters["build_us"] = buildS / (double)timed * 1e6;
  }
  oxelTestReset();
}

/*
** The ticks over a full refresh, in turns on one core: each iteration runs
** a group of each, the first of a group untimed. A tick moves the last
** bar's close, volume (the request series too) and amount; an append feeds
** one bar more, after an untimed refresh of the bars without it; the
** instruments are two charts of as many bars fed in turn (their bars differ
** from the first on); the same bars fed again cost the feeds' comparison
** and the requests' copies alone. Counters: last_x, append_x,
** append_tick_x, two_x and same_x, each over the full refresh, and the
** mean of each in microseconds; the checkpoints' bytes a bar
** (checkpoint_B_bar) and the plug-in's peak during a tick (peak_B_bar,
** everything it holds at once). The untimed refresh before an append is a
** whole build (fewer bars); append_tick_x times the append after a tick on
** those bars too, as a session appends to a chart that has been ticking
** (the plug-in keeps the answers that are small whole numbers as bytes once
** a chart ticks, made during the first tick's copies).
*/
void BM_tick_over_full(benchmark::State &state) {
  const size_t n = (size_t)state.range(0);
  const int kGroup = 4;
  Host host(n + 1, true, true), other(n + 1, true, true);
  /* the other instrument: the same bars backward */
  for (auto *v : {&other.k.fc, &other.k.fh, &other.k.fl, &other.k.fo, &other.k.fv, &other.k.fa})
    std::reverse(v->begin(), v->end());
  other.table = host.table;
  host.n = other.n = (int32_t)n + 1;
  host.feed_and_request(); /* the caches sized for the appended bar */
  host.n = other.n = (int32_t)n;
  host.refresh();
  using Clock = std::chrono::steady_clock;
  auto timed = [](auto f) {
    Clock::time_point t0 = Clock::now();
    f();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  const size_t last = n - 1;
  const float close = host.k.fc[last], vol = host.k.fv[last], amount = host.k.fa[last];
  int tick = 0;
  auto move_last = [&] {
    tick ^= 1;
    host.k.fc[last] = tick ? std::nextafter(close, 2 * close) : close;
    host.k.fv[last] = vol + (float)tick * 100.0f;
    host.k.fa[last] = amount + (float)tick * 1e4f;
  };
  double fullS = 0, lastS = 0, appendS = 0, appendTickS = 0, twoS = 0, sameS = 0;
  long groups = 0;
  size_t peak = 0;
  for (auto _ : state) {
    double iteration = 0;
    for (int r = 0; r < kGroup; r++) {
      const double s = timed([&] { host.refresh(); });
      if (r > 0) fullS += s, iteration += s;
    }
    for (int r = 0; r < kGroup; r++) {
      move_last();
      const double s = timed([&] { host.feed_and_request(); });
      if (r > 0) lastS += s, iteration += s;
    }
    for (int r = 0; r < kGroup; r++) {
      host.n = (int32_t)n;
      host.feed_and_request(); /* untimed: back to n bars */
      host.n = (int32_t)n + 1;
      const double s = timed([&] { host.feed_and_request(); });
      if (r > 0) appendS += s, iteration += s;
      host.n = (int32_t)n;
    }
    for (int r = 0; r < kGroup; r++) {
      host.n = (int32_t)n;
      host.feed_and_request(); /* untimed: back to n bars, then a tick on them */
      move_last();
      host.feed_and_request();
      host.n = (int32_t)n + 1;
      const double s = timed([&] { host.feed_and_request(); });
      if (r > 0) appendTickS += s, iteration += s;
      host.n = (int32_t)n;
    }
    for (int r = 0; r < kGroup; r++) {
      const double s = timed([&] { host.feed_and_request(); });
      if (r > 0) sameS += s, iteration += s;
    }
    for (int r = 0; r < kGroup; r++) {
      Host &h = r % 2 ? other : host;
      const double s = timed([&] { h.feed_and_request(); });
      if (r > 0) twoS += s, iteration += s;
    }
    groups += kGroup - 1;
    state.SetIterationTime(iteration);
  }
  /* the peak of a tick, what was kept before included */
  host.feed_and_request();
  move_last();
  peak = peak_of([&] { host.feed_and_request(); });
  OxelHostState st;
  oxelTestHostState(&st);
  if (groups > 0 && fullS > 0) {
    state.counters["last_x"] = lastS / fullS;
    state.counters["append_x"] = appendS / fullS;
    state.counters["append_tick_x"] = appendTickS / fullS;
    state.counters["two_x"] = twoS / fullS;
    state.counters["same_x"] = sameS / fullS;
    state.counters["full_us"] = fullS / (double)groups * 1e6;
    state.counters["last_us"] = lastS / (double)groups * 1e6;
    state.counters["append_us"] = appendS / (double)groups * 1e6;
    state.counters["append_tick_us"] = appendTickS / (double)groups * 1e6;
    state.counters["two_us"] = twoS / (double)groups * 1e6;
  }
  state.counters["peak_B_bar"] = (double)peak / (double)n;
  state.counters["checkpoint_B_bar"] = (double)st.checkpointBytes / (double)n;
  oxelTestReset();
}

/* GetSig with token 0 and one bar: the cost of a call itself. */
void BM_empty_call(benchmark::State &state) {
  FuncInfo *table = nullptr;
  RegisterTdxFunc(&table);
  float out = 1.0f, a = 1.0f, b = 0.0f, c = 0.0f;
  for (auto _ : state) {
    table[2].func(1, &out, &a, &b, &c);
    benchmark::DoNotOptimize(out);
  }
}

#define OXEL_BARS ->Arg(300)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_refresh) OXEL_BARS;
BENCHMARK(BM_engine_build) OXEL_BARS;
BENCHMARK(BM_direct_set) OXEL_BARS;
BENCHMARK(BM_direct_set_host) OXEL_BARS;
BENCHMARK(BM_refresh_engine_positions_only) OXEL_BARS;
BENCHMARK(BM_refresh_over_build)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tick_over_full)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_empty_call);

} // namespace

BENCHMARK_MAIN();
