/*
** scan.cpp: the market scan.
**
** Invariant: for every file, the series the scan tests is bit for bit the
** series `oxel run` gets from the plug-in for the same file and options.
** Both start from the same host floats: oxel_host_feed's, or the same
** columns already widened to double as the bar cache stores them
** (oxel_host_doubles, or for a daily file oxel_day_feed straight from its
** bytes, which gives the same doubles). The engine gets the six columns in the order C, H,
** L, O, V, A and the direct set req, C, H, L, and every value goes through
** the plug-in's own output conversion.
*/
#include "scan/scan.h"

#include "host/names.h"
#include "io/day_feed.h"
#include "io/ex_rights.h"
#include "io/os.h"
#include "io/parallel.h"
#include "io/period.h"
#include "io/read.h"
#include "io/write.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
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
template <typename F>
static bool take(void *handle, const char *name, F *f, typename std::common_type<F>::type linked) {
  *f = reinterpret_cast<F>(oxel_os_library_symbol(handle, name));
  if (*f == nullptr) *f = linked;
  return *f != nullptr;
}

#ifdef OXEL_LINKED_CORE
#define OXEL_LINKED(f) f
#else
#define OXEL_LINKED(f) nullptr
#endif

bool oxel_scan_bind(const LoadedPlugin &p, ScanApi *api, std::string *err) {
  ScanApi a;
  bool ok =
      p.handle != nullptr &&
      take(p.handle, "oxelSignalsCompute", &a.signalsCompute, OXEL_LINKED(oxelSignalsCompute)) &&
      take(p.handle, "oxelHostFloat", &a.hostFloat, OXEL_LINKED(oxelHostFloat)) &&
      take(p.handle, "oxelPositionAt", &a.positionAt, OXEL_LINKED(oxelPositionAt));
  if (!ok) {
    *err = p.path + ": the plug-in does not export the signal routine and the table "
                    "that the scan needs";
    return false;
  }
  *api = a;
  return true;
}

/* The positions the dispatcher hands to the direct set. */
static bool is_direct(const ScanApi &api, int32_t position) {
  const OxelPosition *e = api.positionAt(position);
  return e != nullptr && e->route == OXEL_ROUTE_DIRECT;
}

/* A float array as the bar cache holds it: each value widened to double. */
static std::vector<double> widen(const std::vector<float> &x) {
  return std::vector<double>(x.begin(), x.end());
}

static bool answered(int32_t position) { return position >= 1 && position <= OXEL_POSITION_COUNT; }

/*
** The host's bar cache for one instrument: the columns the plug-in keeps
** after the two feed calls (floats widened to double), and the request
** series. Only the columns that the positions asked for need filling.
*/
struct CacheColumns {
  int32_t n = 0;
  std::vector<double> C, H, L, O, V, A, req;
};

/* Whether positions call for the engine, and for the direct set. */
static void needs(const ScanApi &api, const std::vector<int32_t> &positions, bool *engine,
                  bool *direct) {
  *engine = *direct = false;
  for (int32_t p : positions) {
    if (!answered(p)) continue;
    *engine = *engine || !is_direct(api, p);
    *direct = *direct || is_direct(api, p);
  }
}

static CacheColumns columns_of_feed(const HostFeed &feed) {
  CacheColumns c;
  c.n = feed.n;
  c.C = widen(feed.close), c.H = widen(feed.high), c.L = widen(feed.low);
  c.O = widen(feed.open), c.V = widen(feed.volume), c.A = widen(feed.amount);
  c.req = widen(feed.req);
  return c;
}

/*
** The same values straight from the bars, without the floats in between,
** into a worker's columns (their capacity kept from file to file); a column
** the positions do not need is left empty.
*/
static void columns_of_bars(const ScanApi &api, const InstrumentBars &bars, VolumeUnit unit,
                            BarColumn req, const std::vector<int32_t> &positions, CacheColumns *c) {
  bool engine, direct;
  needs(api, positions, &engine, &direct);
  c->n = static_cast<int32_t>(bars.close.size());
  oxel_host_doubles_into(bars, unit, BarColumn::Close, &c->C);
  oxel_host_doubles_into(bars, unit, BarColumn::High, &c->H);
  oxel_host_doubles_into(bars, unit, BarColumn::Low, &c->L);
  struct Wanted {
    bool wanted;
    BarColumn column;
    std::vector<double> *to;
  } more[4] = {{engine, BarColumn::Open, &c->O},
               {engine, BarColumn::Volume, &c->V},
               {engine, BarColumn::Amount, &c->A},
               {direct, req, &c->req}};
  for (const Wanted &w : more) {
    if (w.wanted)
      oxel_host_doubles_into(bars, unit, w.column, w.to);
    else
      w.to->clear();
  }
}

/* A column, or null for one the positions do not need (never filled). */
static const double *column(const std::vector<double> &x) { return x.empty() ? nullptr : x.data(); }

/*
** Every position's series at once, from the plug-in's one routine: row k
** of *rows (n floats from k * n) belongs to positions[k]. The rows' buffer
** keeps its capacity from file to file; zeros where it fails or is empty.
*/
static bool series_rows(const ScanApi &api, const EngineInput &input, const double *req,
                        const std::vector<int32_t> &positions, std::vector<float> *rows) {
  size_t n = static_cast<size_t>(input.count > 0 ? input.count : 0);
  rows->resize(n * positions.size());
  if (n == 0 || positions.empty()) return true;
  if (api.signalsCompute(&input, req, positions.data(), static_cast<int32_t>(positions.size()),
                         OXEL_VALUES_HOST, rows->data()))
    return true;
  std::fill(rows->begin(), rows->end(), 0.0f);
  return false;
}

static bool series_rows(const ScanApi &api, const CacheColumns &c,
                        const std::vector<int32_t> &positions, std::vector<float> *rows) {
  EngineInput input = {c.n,         column(c.C), column(c.H), column(c.L),
                       column(c.O), column(c.V), column(c.A)};
  return series_rows(api, input, column(c.req), positions, rows);
}

bool oxel_scan_series_set(const ScanApi &api, const HostFeed &feed,
                          const std::vector<int32_t> &positions,
                          std::vector<std::vector<float>> *out) {
  std::vector<float> rows;
  bool ok = series_rows(api, columns_of_feed(feed), positions, &rows);
  size_t n = static_cast<size_t>(feed.n > 0 ? feed.n : 0);
  out->assign(positions.size(), std::vector<float>(n, 0.0f));
  for (size_t k = 0; k < positions.size() && n > 0; k++)
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(k * n), n, (*out)[k].begin());
  return ok;
}

bool oxel_scan_series(const ScanApi &api, const HostFeed &feed, int32_t position,
                      std::vector<float> *out) {
  std::vector<std::vector<float>> set;
  bool ok = oxel_scan_series_set(api, feed, {answered(position) ? position : 0}, &set);
  *out = std::move(set[0]);
  return ok;
}

/* ------------------------------------------------------------- the files */

/* Files seen so far, by their identity, so that none is scanned twice. */
struct FileWalk {
  std::vector<std::string> *files;
  std::vector<std::string> *errors;
  std::set<std::pair<uint64_t, uint64_t>> seenFiles;
  std::set<std::string> seenUnknown; /* bar-file names that could not be looked at */
  /* Folders walked (or being walked), with the bar files found under each. */
  std::map<std::pair<uint64_t, uint64_t>, size_t> dirFiles;
  size_t refused = 0; /* bar-file names in a folder that are no regular files */
};

static bool bar_file_name(const std::string &name) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char &c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "day" || ext == "lc1" || ext == "lc5" || ext == "csv" || ext == "txt";
}

/* Adds a file unless it is already there (by identity, or by path when it has none). */
static void add_file(FileWalk *w, const std::string &path, const OsFileInfo *st) {
  bool fresh =
      st ? w->seenFiles.insert({st->device, st->index}).second : w->seenUnknown.insert(path).second;
  if (fresh) w->files->push_back(path);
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
** Symbolic links are followed; a folder reached twice (named twice, inside
** another one named, or a link back up the tree) is walked once. A bar-file
** name that cannot be looked at (a dangling link) is kept, so that the
** reader reports it. Returns the bar files under dir, those found before
** through another path included.
*/
static size_t walk(const std::string &dir, const OsFileInfo &id, FileWalk *w) {
  auto key = std::make_pair(id.device, id.index);
  auto seen = w->dirFiles.find(key);
  if (seen != w->dirFiles.end()) return seen->second;
  w->dirFiles[key] = 0; /* being walked: a link back here adds nothing */
  size_t found = 0;
  for (const std::string &name : folder_names(dir, w)) {
    std::string path = oxel_os_join(dir, name), why;
    OsFileInfo st;
    if (!oxel_os_file_info(path, &st, &why)) {
      if (bar_file_name(name)) add_file(w, path, nullptr), found++;
    } else if (st.kind == OsKind::Folder) {
      found += walk(path, st, w);
    } else if (st.kind == OsKind::File && bar_file_name(name)) {
      add_file(w, path, &st), found++;
    } else if (st.kind == OsKind::Other && bar_file_name(name)) {
      /* A FIFO or a device is never opened: that could wait forever, or never end. */
      if (w->seenUnknown.insert(path).second) {
        w->errors->push_back(path + ": not a regular file (a FIFO, socket or device); skipped");
        w->refused++;
      }
      found++;
    }
  }
  w->dirFiles[key] = found;
  return found;
}

size_t oxel_scan_files(const std::vector<std::string> &paths, std::vector<std::string> *files,
                       std::vector<std::string> *errors) {
  FileWalk w{files, errors, {}, {}, {}, 0};
  for (const std::string &path : paths) {
    OsFileInfo st;
    std::string why;
    bool known = oxel_os_file_info(path, &st, &why);
    if (!known || st.kind != OsKind::Folder) { /* the reader says what is wrong with it */
      add_file(&w, path, known ? &st : nullptr);
      continue;
    }
    size_t errorsBefore = errors->size();
    if (walk(path, st, &w) == 0 && errors->size() == errorsBefore)
      errors->push_back(path + ": no bar files (*.day, *.lc1, *.lc5, *.csv, *.txt) in this folder");
  }
  return w.refused;
}

/* -------------------------------------------------------------- the scan */

static std::string base_name(const std::string &path) { return oxel_os_base_name(path); }

/* The unit to feed with; as `run` does, auto is decided from the file itself. */
static VolumeUnit file_unit(VolumeUnit given, const InstrumentBars &bars, std::string *note) {
  if (given != VolumeUnit::Auto) return given;
  VolumeUnit u = oxel_detect_volume_unit(bars, nullptr); /* the median only for the note */
  if (u == VolumeUnit::Auto)
    *note += (note->empty() ? "" : "\n") + oxel_volume_unit_note(bars, oxel_volume_ratio(bars));
  return u;
}

std::vector<int32_t> oxel_scan_positions(const ScanOptions &o) {
  return o.when.nodes.empty() ? std::vector<int32_t>{o.position} : oxel_expr_positions(o.when);
}

/* Whether the condition holds at bar i; row k of rows (n bars) belongs to positions[k]. */
static bool condition_holds(const ScanOptions &o, const std::vector<int32_t> &positions,
                            const float *rows, size_t n, size_t i) {
  if (o.when.nodes.empty()) return rows[i] != 0.0f;
  auto value = [&](int32_t position, size_t bar) {
    size_t k = 0;
    while (positions[k] != position) k++;
    return rows[k * n + bar];
  };
  return oxel_expr_holds(o.when, value, i);
}

/*
** The latest bar among the last `within` of n where the condition holds;
** bar(i, &stamp, &close) gives that bar's stamp and close.
*/
template <typename Bar>
static void latest_firing(const ScanOptions &o, const std::vector<int32_t> &positions,
                          const float *rows, size_t n, Bar bar, ScanEntry *e) {
  size_t k = o.within < 1                          ? 1
             : static_cast<uint64_t>(o.within) > n ? n
                                                   : static_cast<size_t>(o.within);
  for (size_t i = n; i > n - k; i--) {
    if (!condition_holds(o, positions, rows, n, i - 1)) continue;
    e->fired = true;
    e->bar = i - 1;
    int64_t stamp = 0;
    bar(i - 1, &stamp, &e->close);
    e->date = oxel_stamp_text(stamp);
    for (size_t s = 0; s < positions.size(); s++) e->values.push_back(rows[s * n + i - 1]);
    return;
  }
}

/* Keeps the first n bars. */
static void truncate_bars(InstrumentBars *b, size_t n) {
  b->dates.stamps.resize(n);
  for (std::vector<double> *c : {&b->open, &b->high, &b->low, &b->close, &b->volume, &b->amount})
    c->resize(n);
}

/* "day", "1min", "5min", ...: what the file holds. */
static std::string file_period(const InstrumentBars &b) {
  if (b.format == BarFormat::Lc1) return "1min";
  if (b.format == BarFormat::Lc5) return "5min";
  int64_t gap = 0; /* the smallest step within a day, in minutes */
  for (size_t i = 1; i < b.dates.size(); i++) {
    int64_t x = b.dates.stamps[i - 1] >> 2, y = b.dates.stamps[i] >> 2;
    if ((b.dates.stamps[i] & 3) == 0 || x / 1000000 != y / 1000000) continue;
    int64_t mx = x % 1000000 / 10000 * 60 + x % 10000 / 100,
            my = y % 1000000 / 10000 * 60 + y % 10000 / 100;
    if (my > mx && (gap == 0 || my - mx < gap)) gap = my - mx;
  }
  return gap > 0 ? std::to_string(gap) + "min" : "day";
}

/* Reads the bytes' bars and cuts them at the as-of date; false (with skip or error set) when done. */
static bool scan_bars(const ScanOptions &o, const std::string &bytes, ScanEntry *e,
                      InstrumentBars *bars) {
  std::string err;
  if (!oxel_parse_bars(e->path, bytes, bars, &err)) {
    e->error = err;
    return false;
  }
  e->code = bars->code.empty() ? base_name(e->path) : bars->code;
  e->name = bars->name;
  if (!oxel_code_filter_pass(o.codes, e->code)) {
    e->skip = ScanSkip::Filtered;
    return false;
  }
  if (o.hasAsOf) {
    const std::vector<int64_t> &st = bars->dates.stamps;
    size_t keep = static_cast<size_t>(std::upper_bound(st.begin(), st.end(), o.asOf) - st.begin());
    if (keep == 0) {
      e->skip = ScanSkip::NoBarYet;
      return false;
    }
    truncate_bars(bars, keep);
  }
  if (o.period != Period::AsGiven) {
    InstrumentBars given = std::move(*bars);
    if (!oxel_period_apply(given, o.period, bars, &err)) {
      e->error = err;
      return false;
    }
  }
  e->period = o.period == Period::AsGiven ? file_period(*bars) : oxel_period_name(o.period);
  return true;
}

/* What a worker keeps from file to file: the file, the columns and the answers' rows. */
struct ScanBuffers {
  OsFileBytes bytes;
  DayFeed day;
  CacheColumns columns;
  std::vector<float> rows;
};

static const size_t kKeptBars = size_t(1) << 16;

/* Whether a worker's buffers are too large to keep beside the next files' (the memory budget). */
static bool oversized(const ScanBuffers &b) {
  return b.columns.C.capacity() > kKeptBars || b.day.close.capacity() > kKeptBars ||
         b.bytes.store.capacity() > kKeptBars * 32;
}

/* The column of the day feed passed as the request series. */
static const double *day_column(const DayFeed &f, BarColumn c) {
  const std::vector<double> *cols[6] = {&f.open,  &f.high,   &f.low,
                                        &f.close, &f.volume, &f.amount};
  return cols[static_cast<int>(c)]->data();
}

/*
** A daily file, as bars of its own period, straight from its bytes to the
** host's doubles: what scan_file does with its bars, with the same result.
** False when the file is no valid daily file or needs what only the bars
** tell (the note of a negative price, or of a volume unit that the ratios'
** classes do not decide): scan_file then reads the bars.
*/
static bool scan_day(const ScanApi &api, const ScanOptions &o, const std::string &nameCode,
                     ScanEntry *e, ScanBuffers *b) {
  /* the format is told from the first record's date, the name aside */
  const char *bytes = b->bytes.data();
  std::string head(bytes, std::min<size_t>(b->bytes.size, 64));
  if (o.period != Period::AsGiven || oxel_bars_format(e->path, head) != BarFormat::Day)
    return false;
  DayFeed &f = b->day;
  bool detect = o.unit == VolumeUnit::Auto;
  if (!oxel_day_feed(bytes, b->bytes.size, o.hasAsOf ? o.asOf : INT64_MAX, detect, &f) ||
      f.negative)
    return false;
  VolumeUnit unit = o.unit;
  if (detect && (!oxel_volume_unit_of_classes(f.ratioClasses, &unit) || unit == VolumeUnit::Auto))
    return false;
  e->code = nameCode.empty() ? base_name(e->path) : nameCode;
  if (!oxel_code_filter_pass(o.codes, e->code)) {
    e->skip = ScanSkip::Filtered;
    return true;
  }
  if (f.bars == 0) { /* all the records are after the as-of date */
    e->skip = ScanSkip::NoBarYet;
    return true;
  }
  e->period = "day";
  if (f.bars > static_cast<size_t>(INT32_MAX)) {
    e->error = e->path + ": too many bars for the host's 32-bit bar count";
    return true;
  }
  std::vector<int32_t> positions = oxel_scan_positions(o);
  bool engine, direct;
  needs(api, positions, &engine, &direct);
  oxel_day_feed_volume(unit, &f);
  auto wanted = [](bool want, const std::vector<double> &c) { return want ? c.data() : nullptr; };
  EngineInput input = {static_cast<int32_t>(f.bars), f.close.data(),
                       f.high.data(),                f.low.data(),
                       wanted(engine, f.open),       wanted(engine, f.volume),
                       wanted(engine, f.amount)};
  if (!series_rows(api, input, direct ? day_column(f, o.req) : nullptr, positions, &b->rows)) {
    e->error = e->path + ": the signal could not be computed (out of memory)";
    return true;
  }
  latest_firing(
      o, positions, b->rows.data(), f.bars,
      [&](size_t i, int64_t *stamp, double *close) {
        *stamp = oxel_day_stamp(bytes, i);
        *close = oxel_day_close(bytes, i);
      },
      e);
  if (f.jump > 0) e->jumpDate = oxel_stamp_text(oxel_day_stamp(bytes, f.jump));
  if (o.keepSeries)
    e->series.assign(b->rows.begin(), b->rows.begin() + static_cast<std::ptrdiff_t>(f.bars));
  return true;
}

/* The bytes as a string of their own, the worker's storage given up (not held twice). */
static std::string take_bytes(OsFileBytes *b) {
  std::string s = std::move(b->store);
  s.erase(0, b->at);
  s.resize(b->size);
  *b = OsFileBytes();
  return s;
}

static void scan_file(const ScanApi &api, const ScanOptions &o, ScanEntry *e, ScanBuffers *b) {
  std::string nameCode = oxel_code_from_filename(e->path);
  if (!nameCode.empty() && !oxel_code_filter_pass(o.codes, nameCode)) {
    e->skip = ScanSkip::Filtered;
    return;
  }
  if (!oxel_read_bar_bytes(e->path, &b->bytes, &e->error)) return;
  if (scan_day(api, o, nameCode, e, b)) return;
  InstrumentBars bars;
  if (!scan_bars(o, take_bytes(&b->bytes), e, &bars)) return;
  if (bars.close.size() > static_cast<size_t>(INT32_MAX)) {
    e->error = bars.source + ": too many bars for the host's 32-bit bar count";
    return;
  }
  std::vector<int32_t> positions = oxel_scan_positions(o);
  e->note = oxel_negative_price_note(bars);
  VolumeUnit unit = file_unit(o.unit, bars, &e->note);
  columns_of_bars(api, bars, unit, o.req, positions, &b->columns);
  if (!series_rows(api, b->columns, positions, &b->rows)) {
    e->error = e->path + ": the signal could not be computed (out of memory)";
    return;
  }
  latest_firing(
      o, positions, b->rows.data(), bars.close.size(),
      [&](size_t i, int64_t *stamp, double *close) {
        *stamp = bars.dates.stamps[i];
        *close = bars.close[i];
      },
      e);
  size_t jump = oxel_price_jump(bars, bars.close.size(), kExRightsJump, nullptr);
  if (jump > 0) e->jumpDate = bars.dates[jump];
  if (o.keepSeries)
    e->series.assign(b->rows.begin(),
                     b->rows.begin() + static_cast<std::ptrdiff_t>(bars.close.size()));
}

uint64_t oxel_scan_cost(const std::string &path, uint64_t size) {
  /*
  ** A worker's peak, measured as the growth of the process's peak resident
  ** size from 200,000 to 1,000,000 bars, one file scanned on one job: a
  ** .day file 84 bytes a bar for one engine signal and 224 for a condition
  ** over all 36 positions (the file's 32 bytes included); a CSV of 52-byte
  ** lines 108 and 256 (its text included). Beside the size x 4 below, 128
  ** a bar covers both, a CSV of 40-byte lines too.
  */
  static const uint64_t kPeakPerBar = 128;
  std::string name = oxel_os_base_name(path);
  size_t dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char &c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  bool binary = ext == "day" || ext == "lc1" || ext == "lc5";
  return size / (binary ? 32 : 40) * kPeakPerBar + size * 4 + (1u << 20);
}

/*
** Admission of files against the memory budget. Invariant: used is the sum
** of the costs of the files being scanned (running of them), and a file is
** admitted only in file order and only if it fits beside them or runs alone.
*/
struct Admission {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint64_t> cost;
  uint64_t budget = 0, used = 0;
  size_t next = 0, running = 0;
};

/* The next file to scan, once it fits; false when none is left. */
static bool admit(Admission *a, size_t *file) {
  std::unique_lock<std::mutex> hold(a->lock);
  if (a->next >= a->cost.size()) return false;
  size_t i = a->next++;
  a->changed.wait(hold, [&] { return a->running == 0 || a->used + a->cost[i] <= a->budget; });
  a->used += a->cost[i];
  a->running++;
  *file = i;
  return true;
}

static void release(Admission *a, size_t file) {
  {
    std::lock_guard<std::mutex> hold(a->lock);
    a->used -= a->cost[file];
    a->running--;
  }
  a->changed.notify_all();
}

/* Each worker takes the next file until none is left. */
static void worker(const ScanApi &api, const ScanOptions &o, std::vector<ScanEntry> *entries,
                   Admission *admission, std::atomic<size_t> *done, unsigned share) {
  oxel_set_work_share(share);
  ScanBuffers buffers;
  for (;;) {
    size_t i = 0;
    if (!admit(admission, &i)) return;
    ScanEntry &e = (*entries)[i];
    try {
      scan_file(api, o, &e, &buffers);
    } catch (const std::exception &x) { /* bad_alloc, mostly: this file fails, not the scan */
      std::string path = e.path;
      e = ScanEntry();
      e.path = path;
      e.error =
          path + ": " + (dynamic_cast<const std::bad_alloc *>(&x) ? "out of memory" : x.what());
    }
    /* a long file's buffers are not kept beside the next files' (the memory budget) */
    if (!e.error.empty() || oversized(buffers)) buffers = ScanBuffers();
    release(admission, i);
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
  Admission admission;
  admission.budget = options.memory;
  for (const std::string &f : files) {
    OsFileInfo info;
    std::string why;
    admission.cost.push_back(oxel_os_file_info(f, &info, &why) ? oxel_scan_cost(f, info.size) : 0);
  }
  std::atomic<size_t> done{0};
  size_t jobs = std::max<size_t>(1, std::min<size_t>(options.jobs, files.size()));
  std::vector<std::thread> pool;
  /* One job and no progress bar to draw: on the calling thread. */
  if (jobs == 1 && !options.progress) jobs = 0;
  /* each worker's share of the cores for a file's own threads */
  const unsigned share =
      jobs > 1 ? std::max(1u, oxel_os_cores() / static_cast<unsigned>(jobs)) : 0u;
  for (size_t t = 0; t < jobs; t++) {
    try {
      pool.emplace_back(worker, std::cref(api), std::cref(options), entries, &admission, &done,
                        share);
    } catch (const std::system_error &) {
      break; /* fewer threads than asked for: the ones running take all files */
    }
  }
  if (pool.empty()) worker(api, options, entries, &admission, &done, 0u);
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

/* ---------------------------------------------------------- the command */

bool oxel_parse_size(const std::string &text, uint64_t *bytes) {
  size_t i = 0;
  uint64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(text[i++] - '0');
  }
  if (i == 0) return false;
  std::string unit = text.substr(i);
  for (char &c : unit)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const char *const kUnits = "KMGT";
  int shift = 0;
  if (!unit.empty() && unit != "B") {
    const char *at = strchr(kUnits, unit[0]);
    if (at == nullptr || *at == '\0') return false;
    std::string rest = unit.substr(1);
    if (!rest.empty() && rest != "B" && rest != "IB") return false;
    shift = 10 * static_cast<int>(at - kUnits + 1);
  }
  if (v == 0 || v > (UINT64_MAX >> shift)) return false;
  *bytes = v << shift;
  return true;
}

/* The unit of --volume-unit (checked at the option): shares, lots or auto. */
static VolumeUnit unit_from_name(const std::string &name) {
  VolumeUnit u = VolumeUnit::Auto;
  oxel_volume_unit_from_name(name, &u);
  return u;
}

/* The condition of --when or --signal, parsed and bound to the plug-in's positions. */
static bool scan_condition(const ScanRequest &a, const std::vector<PluginPosition> &table,
                           ScanOptions *o, std::string *err) {
  if (a.when.empty() == a.signal.empty()) {
    *err = a.when.empty() ? "give the condition: --when EXPR or --signal NAME"
                          : "give --when or --signal, not both";
    return false;
  }
  std::string option = a.when.empty() ? "--signal" : "--when", why;
  Expr e = oxel_expr_signal(a.signal);
  if (!a.when.empty() && !oxel_expr_parse(a.when, &e, &why)) {
    *err = option + ": " + why;
    return false;
  }
  auto lookup = [&](const std::string &word, int32_t *position, std::string *reason) {
    const PluginPosition *entry = oxel_name_find(table, word, reason);
    if (entry) *position = entry->position;
    return entry != nullptr;
  };
  if (!oxel_expr_bind(&e, lookup, &why)) {
    /* one word alone: its column says nothing */
    *err = a.when.empty() ? why.substr(why.find(": ") + 2) : option + ": " + why;
    return false;
  }
  o->when = e;
  o->position = e.words[0].position;
  return true;
}

/* --as-of: stamps up to the given time; a date alone takes that whole day. */
static bool as_of(const std::string &text, ScanOptions *o, std::string *err) {
  if (text.empty()) return true;
  std::string norm;
  int64_t st = 0;
  if (!oxel_parse_date(text, &norm) || !oxel_stamp_of(norm, &st)) {
    *err = "--as-of: '" + text + "' is not a date (YYYY-MM-DD, optionally with a time HH:MM)";
    return false;
  }
  if ((st & 3) == 0) st += (235959LL << 2) | 2;
  o->hasAsOf = true;
  o->asOf = st;
  return true;
}

bool oxel_scan_options(const ScanRequest &a, const std::vector<PluginPosition> &table, ScanOptions *o,
                       std::string *err) {
  if (!scan_condition(a, table, o, err) || !as_of(a.asOf, o, err)) return false;
  if (!a.codes.empty() && !oxel_code_filter_parse(a.codes, &o->codes, err)) return false;
  if (!oxel_column_from_name(a.req, &o->req)) {
    *err = "unknown column '" + a.req + "' for --req";
    return false;
  }
  o->within = a.within;
  if (!a.period.empty() && !oxel_period_from_name(a.period, &o->period)) {
    *err = "unknown period '" + a.period + "'; use " + oxel_period_names();
    return false;
  }
  o->unit = unit_from_name(a.volumeUnit);
  unsigned cores = std::thread::hardware_concurrency();
  o->jobs = a.jobs ? a.jobs : cores ? cores : 1;
  o->memory = a.memory;
  o->progress = oxel_os_is_terminal(stderr);
  return true;
}
