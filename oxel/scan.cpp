/*
** scan.cpp: the market scan, and the `oxel scan` command.
**
** Invariant: for every file, the series the scan tests is bit for bit the
** series `oxel run` gets from the plug-in for the same file and options.
** Both start from the same HostFeed; here the floats are widened to double
** as the bar cache stores them, the engine gets the six columns in the
** order C, H, L, O, V, A and the direct set req, C, H, L, and every value
** goes through the plug-in's own output conversion.
*/
#include "names.h"
#include "scan.h"
#include "os.h"
#include "cli_checks.h"
#include "write.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

/* ------------------------------------------------------ the plug-in's side */

/*
** By name from the loaded library; the Windows DLL exports none of these,
** and there the emulator links the same core (OXEL_LINKED_CORE).
*/
template <typename F> static bool take(void *handle, const char *name, F *f,
                                       typename std::common_type<F>::type linked) {
  *f = reinterpret_cast<F>(oxel_os_library_symbol(handle, name));
  if (*f == nullptr) *f = linked;
  return *f != nullptr;
}

#ifdef OXEL_LINKED_CORE
#define OXEL_LINKED(f) f
#else
#define OXEL_LINKED(f) nullptr
#endif

bool oxel_scan_bind(const Plugin &p, ScanApi *api, std::string *err) {
  ScanApi a;
  bool ok = p.handle != nullptr &&
            take(p.handle, "oxelEngineCreate", &a.engineCreate, OXEL_LINKED(oxelEngineCreate)) &&
            take(p.handle, "oxelEngineSignal", &a.engineSignal, OXEL_LINKED(oxelEngineSignal)) &&
            take(p.handle, "oxelEngineDestroy", &a.engineDestroy, OXEL_LINKED(oxelEngineDestroy)) &&
            take(p.handle, "oxelDirectCompute", &a.directCompute, OXEL_LINKED(oxelDirectCompute)) &&
            take(p.handle, "oxelHostFloat", &a.hostFloat, OXEL_LINKED(oxelHostFloat));
  if (!ok) {
    *err = p.path + ": the plug-in does not export the engine and direct-set functions "
                    "that the scan needs";
    return false;
  }
  *api = a;
  return true;
}

/* The positions the dispatcher hands to the direct set. */
static bool is_direct(int32_t position) { return position >= 24 && position <= 34; }

/* A float array as the bar cache holds it: each value widened to double. */
static std::vector<double> widen(const std::vector<float> &x) {
  return std::vector<double>(x.begin(), x.end());
}

static void convert(const ScanApi &api, const double *s, size_t n, std::vector<float> *out) {
  for (size_t i = 0; i < n; i++) (*out)[i] = api.hostFloat(s[i]);
}

static bool engine_series(const ScanApi &api, const HostFeed &feed, int32_t position,
                          std::vector<float> *out) {
  std::vector<double> C = widen(feed.close), H = widen(feed.high), L = widen(feed.low),
                      O = widen(feed.open), V = widen(feed.volume), A = widen(feed.amount);
  EngineInput input = {feed.n, C.data(), H.data(), L.data(), O.data(), V.data(), A.data()};
  Engine *engine = api.engineCreate(&input);
  if (engine == nullptr) return false;
  /* A null series is an id the engine does not answer: zeros, as the host gets. */
  const double *s = api.engineSignal(engine, static_cast<uint32_t>(position));
  if (s) convert(api, s, out->size(), out);
  api.engineDestroy(engine);
  return true;
}

static bool direct_series(const ScanApi &api, const HostFeed &feed, int32_t position,
                          std::vector<float> *out) {
  std::vector<double> req = widen(feed.req), C = widen(feed.close), H = widen(feed.high),
                      L = widen(feed.low), res(out->size(), 0.0);
  if (!api.directCompute(position, feed.n, req.data(), C.data(), H.data(), L.data(),
                         res.data()))
    return false;
  convert(api, res.data(), res.size(), out);
  return true;
}

bool oxel_scan_series(const ScanApi &api, const HostFeed &feed, int32_t position,
                      std::vector<float> *out) {
  out->assign(static_cast<size_t>(feed.n > 0 ? feed.n : 0), 0.0f);
  if (feed.n <= 0 || position < 1 || position > OXEL_POSITION_COUNT) return true;
  return is_direct(position) ? direct_series(api, feed, position, out)
                             : engine_series(api, feed, position, out);
}

/* ------------------------------------------------------------- the files */

/* Files seen so far, by their identity, so that none is scanned twice. */
struct FileWalk {
  std::vector<std::string> *files;
  std::vector<std::string> *errors;
  std::set<std::pair<uint64_t, uint64_t>> seenFiles, seenDirs;
};

static bool bar_file_name(const std::string &name) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char &c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "day" || ext == "lc1" || ext == "lc5" || ext == "csv" || ext == "txt";
}

static void add_file(FileWalk *w, const std::string &path, const OsFileInfo *st) {
  if (st && !w->seenFiles.insert({st->device, st->index}).second) return;
  w->files->push_back(path);
}

static std::vector<std::string> folder_names(const std::string &dir, FileWalk *w) {
  std::vector<std::string> names;
  std::string why;
  if (!oxel_os_folder_names(dir, &names, &why)) {
    w->errors->push_back(dir + ": cannot read the folder: " + why);
    names.clear();
  }
  std::sort(names.begin(), names.end());
  return names;
}

/*
** Symbolic links are followed; a folder reached twice (a link back up the
** tree) is walked once. A bar-file name that cannot be looked at (a dangling
** link) is kept, so that the reader reports it.
*/
static void walk(const std::string &dir, FileWalk *w) {
  std::string prefix = dir.empty() || oxel_os_is_separator(dir.back()) ? dir : dir + "/";
  for (const std::string &name : folder_names(dir, w)) {
    std::string path = prefix + name, why;
    OsFileInfo st;
    if (!oxel_os_file_info(path, &st, &why)) {
      if (bar_file_name(name)) add_file(w, path, nullptr);
    } else if (st.kind == OsKind::Folder) {
      if (w->seenDirs.insert({st.device, st.index}).second) walk(path, w);
    } else if (st.kind == OsKind::File && bar_file_name(name)) {
      add_file(w, path, &st);
    }
  }
}

void oxel_scan_files(const std::vector<std::string> &paths, std::vector<std::string> *files,
                     std::vector<std::string> *errors) {
  FileWalk w{files, errors, {}, {}};
  for (const std::string &path : paths) {
    OsFileInfo st;
    std::string why;
    bool known = oxel_os_file_info(path, &st, &why);
    if (!known || st.kind != OsKind::Folder) { /* the reader says what is wrong with it */
      add_file(&w, path, known ? &st : nullptr);
      continue;
    }
    size_t before = files->size(), errorsBefore = errors->size();
    if (w.seenDirs.insert({st.device, st.index}).second) walk(path, &w);
    if (files->size() == before && errors->size() == errorsBefore)
      errors->push_back(path + ": no bar files (*.day, *.lc1, *.lc5, *.csv, *.txt) in this folder");
  }
}

/* -------------------------------------------------------------- the scan */

static std::string base_name(const std::string &path) { return oxel_os_base_name(path); }

/* The unit to feed with; as `run` does, auto is decided from the file itself. */
static VolumeUnit file_unit(VolumeUnit given, const Bars &bars, std::string *note) {
  if (given != VolumeUnit::Auto) return given;
  double ratio = 0;
  VolumeUnit u = oxel_detect_volume_unit(bars, &ratio);
  if (u == VolumeUnit::Auto) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.6g", ratio);
    *note = bars.source + ": cannot tell whether volume counts shares or lots (median "
                          "amount / (volume x close) = " + buf + "); volume passed as it is";
  }
  return u;
}

/* The latest bar among the last `within` where the signal is not zero. */
static void latest_firing(const std::vector<float> &s, const Bars &bars, int64_t within,
                          ScanEntry *e) {
  size_t n = s.size();
  size_t k = within < 1 ? 1 : static_cast<uint64_t>(within) > n ? n : static_cast<size_t>(within);
  for (size_t i = n; i > n - k; i--) {
    if (s[i - 1] == 0.0f) continue;
    e->fired = true;
    e->bar = i - 1;
    e->date = bars.dates[i - 1];
    e->close = bars.close[i - 1];
    return;
  }
}

static void scan_file(const ScanApi &api, const ScanOptions &o, ScanEntry *e) {
  Bars bars;
  HostFeed feed;
  std::string err;
  if (!oxel_read_bars(e->path, &bars, &err) ||
      !oxel_host_feed(bars, file_unit(o.unit, bars, &e->note), o.req, &feed, &err)) {
    e->error = err;
    return;
  }
  e->code = bars.code.empty() ? base_name(e->path) : bars.code;
  std::vector<float> s;
  if (!oxel_scan_series(api, feed, o.position, &s)) {
    e->error = e->path + ": the signal could not be computed (out of memory)";
    return;
  }
  latest_firing(s, bars, o.within, e);
  if (o.keepSeries) e->series = std::move(s);
}

/* Each worker takes the next file until none is left. */
static void worker(const ScanApi &api, const ScanOptions &o, std::vector<ScanEntry> *entries,
                   std::atomic<size_t> *next, std::atomic<size_t> *done) {
  for (;;) {
    size_t i = next->fetch_add(1);
    if (i >= entries->size()) return;
    ScanEntry &e = (*entries)[i];
    try {
      scan_file(api, o, &e);
    } catch (const std::exception &x) { /* bad_alloc, mostly: this file fails, not the scan */
      std::string path = e.path;
      e = ScanEntry();
      e.path = path;
      e.error = path + ": " + (dynamic_cast<const std::bad_alloc *>(&x) ? "out of memory" : x.what());
    }
    done->fetch_add(1);
  }
}

static void draw_progress(size_t done, size_t total) {
  const int width = 30;
  int filled = total ? static_cast<int>(done * width / total) : width;
  fprintf(stderr, "\rscanning [%.*s%*s] %zu/%zu", filled, "##############################",
          width - filled, "", done, total);
  fflush(stderr);
}

static void clear_progress() {
  fprintf(stderr, "\r%*s\r", 60, "");
  fflush(stderr);
}

void oxel_scan_run(const ScanApi &api, const std::vector<std::string> &files,
                   const ScanOptions &options, std::vector<ScanEntry> *entries) {
  entries->assign(files.size(), ScanEntry());
  for (size_t i = 0; i < files.size(); i++) (*entries)[i].path = files[i];
  std::atomic<size_t> next{0}, done{0};
  size_t jobs = std::max<size_t>(1, std::min<size_t>(options.jobs, files.size()));
  std::vector<std::thread> pool;
  for (size_t t = 0; t < jobs; t++) {
    try {
      pool.emplace_back(worker, std::cref(api), std::cref(options), entries, &next, &done);
    } catch (const std::system_error &) {
      break; /* fewer threads than asked for: the ones running take all files */
    }
  }
  if (pool.empty()) worker(api, options, entries, &next, &done);
  if (options.progress && !pool.empty()) {
    while (done.load() < files.size()) {
      draw_progress(done.load(), files.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    draw_progress(files.size(), files.size());
    clear_progress();
  }
  for (std::thread &t : pool) t.join();
}

/* The shortest %g text that reads back as the same double. */
static std::string number_text(double v) {
  char buf[64];
  for (int digits = 6; digits <= 17; digits++) {
    snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (strtod(buf, nullptr) == v) break;
  }
  return buf;
}

std::string oxel_scan_listing(const std::vector<ScanEntry> &entries) {
  std::vector<const ScanEntry *> hits;
  for (const ScanEntry &e : entries)
    if (e.error.empty() && e.fired) hits.push_back(&e);
  std::sort(hits.begin(), hits.end(), [](const ScanEntry *a, const ScanEntry *b) {
    return a->code != b->code ? a->code < b->code : a->path < b->path;
  });
  std::string out;
  for (const ScanEntry *e : hits)
    out += oxel_printable(e->code) + "\t" + oxel_printable(e->date) + "\t" + number_text(e->close) + "\n";
  return out;
}

/* ---------------------------------------------------------- the command */

CLI::App *oxel_scan_subcommand(CLI::App *app, ScanArgs *a) {
  CLI::App *s = app->add_subcommand(
      "scan", "list the instruments where a signal fired within the last K bars");
  s->add_option("PATH", a->paths, "bar files, or folders (such as vipdoc) walked recursively "
                                  "for *.day, *.csv and *.txt files")
      ->required();
  s->add_option("--signal", a->signal, "the signal's name (any case) or token (see `oxel list`)")->required();
  s->add_option("--within", a->within, "the last K bars to look at (default 1: the last bar)")
      ->check(oxel_count_check("a bar count"));
  s->add_option("--jobs", a->jobs, "instruments scanned in parallel (default: one per core)")
      ->check(oxel_count_check("a number of jobs"));
  s->add_option("--req", a->req, "column passed as the request series (default volume)")
      ->check(CLI::IsMember({"open", "high", "low", "close", "volume", "amount"}));
  s->add_option("--volume-unit", a->volumeUnit,
                "unit of the files' volume: shares, lots or auto (default: told for each "
                "file from amount / (volume x close)), as for run")
      ->check(CLI::IsMember({"shares", "lots", "auto"}));
  s->footer("Prints one line per instrument where the signal fired: code, date and close of "
            "the latest firing, tab-separated, sorted by code. Files that cannot be read are "
            "listed on stderr at the end and do not stop the scan.\n"
            "Exit status: 0 when every file was read, 2 when some could not be, another "
            "non-zero status for a usage error or a plug-in that cannot be loaded.");
  return s;
}

static VolumeUnit unit_from_name(const std::string &name) {
  if (name == "shares") return VolumeUnit::Shares;
  if (name == "lots") return VolumeUnit::Lots;
  return VolumeUnit::Auto;
}

/* Options from the command line; false with a message for a bad one. */
static bool scan_options(const ScanArgs &a, const Plugin &p, ScanOptions *o, std::string *err) {
  const PluginPosition *e = oxel_name_find(p.positions, a.signal, err);
  if (e == nullptr) return false;
  if (!oxel_column_from_name(a.req, &o->req)) {
    *err = "unknown column '" + a.req + "' for --req";
    return false;
  }
  o->position = e->position;
  o->within = a.within;
  o->unit = unit_from_name(a.volumeUnit);
  unsigned cores = std::thread::hardware_concurrency();
  o->jobs = a.jobs ? a.jobs : cores ? cores : 1;
  o->progress = oxel_os_is_terminal(stderr);
  return true;
}

int oxel_scan_command(const ScanArgs &a, const Plugin &p) {
  ScanApi api;
  ScanOptions o;
  std::string err;
  if (!scan_options(a, p, &o, &err) || !oxel_scan_bind(p, &api, &err)) {
    fprintf(stderr, "oxel: %s\n", oxel_printable(err).c_str());
    return 1;
  }
  std::vector<std::string> files, errors;
  oxel_scan_files(a.paths, &files, &errors);
  std::vector<ScanEntry> entries;
  oxel_scan_run(api, files, o, &entries);
  std::string listing = oxel_scan_listing(entries);
  fwrite(listing.data(), 1, listing.size(), stdout);
  bool written = fflush(stdout) == 0;
  for (const ScanEntry &e : entries)
    if (!e.note.empty()) fprintf(stderr, "oxel: %s\n", oxel_printable(e.note).c_str());
  size_t failed = 0;
  for (const ScanEntry &e : entries)
    if (!e.error.empty()) errors.push_back(e.error), failed++;
  for (const std::string &m : errors) fprintf(stderr, "oxel: %s\n", oxel_printable(m).c_str());
  if (failed) fprintf(stderr, "oxel: %zu of %zu files could not be read\n", failed, files.size());
  if (!written) {
    fprintf(stderr, "oxel: cannot write to standard output\n");
    return 1;
  }
  return errors.empty() ? 0 : 2;
}
