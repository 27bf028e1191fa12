/*
** bench_run.cpp: the whole `oxel run FILE --signals all --out X.csv` on
** 1,000,000 daily bars, against the engine's own time on the same bars
** (target: the run at most 5 times the engine).
**
** The file is made once, in a temporary folder, from the bundled daily
** sample tiled forward and backward (bench_bars.h); the folder is removed at exit. Each
** iteration runs the built program as a user would, then builds and
** releases the engine three times on the bars the run fed the plug-in (the
** host's floats widened to double), as bench_engine does: the first build
** pays the fresh pages, the fastest of the later two is the engine's time.
** Counters: run_s (wall), run_user_s and run_sys_s (the program's CPU),
** engine_s, run_x = run_s / engine_s, and the run's time per bar.
**
** With OXEL_BENCH_RUN_BEFORE naming another build of the program (an
** earlier tree's, with its plug-in beside it), each iteration runs that one
** too, in turn with this one on the same file: before_s, before_x and
** after_over_before, so that a change is measured within one run.
*/
#include "io/readers.h"
#include "bench_bars.h"
#include "io/feed.h"
#include "oxel_test.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const size_t kBars = 1000000;

struct RunFile {
  std::string dir, csv, out;
  std::vector<double> c, h, l, o, v, a; /* what the run hands the plug-in, as doubles */

  RunFile() {
    char tmpl[] = "/tmp/oxel_bench_run_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir = tmpl, csv = dir + "/bars.csv", out = dir + "/signals.csv";
    std::string text = bench_csv_text(bench_bars(bench_load_daily(1), kBars));
    /* On disk before the runs: its writeback would otherwise share the disk with their flushes. */
    FILE *f = fopen(csv.c_str(), "wb");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fflush(f) != 0 ||
        fsync(fileno(f)) != 0 || fclose(f) != 0)
      throw std::runtime_error("cannot write " + csv);
    InstrumentBars bars;
    HostFeed feed;
    std::string err;
    if (!oxel_read_csv("bars.csv", text, &bars, &err) ||
        !oxel_host_feed(bars, oxel_detect_volume_unit(bars, nullptr), BarColumn::Volume, &feed,
                        &err))
      throw std::runtime_error(err);
    auto w = [](const std::vector<float> &x) { return std::vector<double>(x.begin(), x.end()); };
    c = w(feed.close), h = w(feed.high), l = w(feed.low), o = w(feed.open), v = w(feed.volume),
    a = w(feed.amount);
  }
  ~RunFile() {
    remove(csv.c_str());
    remove(out.c_str());
    rmdir(dir.c_str());
  }
};

double seconds(const timeval &t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_RunOverEngine(benchmark::State &state) {
  static RunFile file;
  auto command_of = [&](const std::string &exe) {
    return "\"" + exe + "\" run \"" + file.csv + "\" --signals all --out \"" + file.out +
           "\" 2>/dev/null";
  };
  const std::string command = command_of(OXEL_EXE);
  const char *beforeExe = getenv("OXEL_BENCH_RUN_BEFORE");
  const std::string earlierRun = beforeExe ? command_of(beforeExe) : "";
  EngineInput in = {static_cast<int32_t>(kBars),
                    file.c.data(),
                    file.h.data(),
                    file.l.data(),
                    file.o.data(),
                    file.v.data(),
                    file.a.data()};
  double run = 0, user = 0, sys = 0, engine = 0, earlier = 0;
  for (auto _ : state) {
    if (!earlierRun.empty()) {
      double start = now();
      if (system(earlierRun.c_str()) != 0) state.SkipWithError("the earlier oxel run failed");
      earlier += now() - start;
    }
    rusage before, after;
    getrusage(RUSAGE_CHILDREN, &before);
    double start = now();
    if (system(command.c_str()) != 0) state.SkipWithError("oxel run failed");
    run += now() - start;
    getrusage(RUSAGE_CHILDREN, &after);
    user += seconds(after.ru_utime) - seconds(before.ru_utime);
    sys += seconds(after.ru_stime) - seconds(before.ru_stime);
    double best = 1e9;
    for (int k = 0; k < 3; k++) {
      double t = now();
      Engine *e = oxelEngineCreate(&in);
      if (!e) state.SkipWithError("engine build failed");
      oxelEngineDestroy(e);
      double took = now() - t;
      if (k > 0 && took < best) best = took;
    }
    oxelMemTrim();
    engine += best;
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["run_s"] = run / runs;
  state.counters["run_user_s"] = user / runs;
  state.counters["run_sys_s"] = sys / runs;
  state.counters["engine_s"] = engine / runs;
  state.counters["run_x"] = run / engine;
  state.counters["run_per_bar_ns"] = run / runs / kBars * 1e9;
  if (!earlierRun.empty()) {
    state.counters["before_s"] = earlier / runs;
    state.counters["before_x"] = earlier / engine;
    state.counters["after_over_before"] = run / earlier;
  }
}
BENCHMARK(BM_RunOverEngine)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
