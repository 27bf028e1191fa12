/*
** module.cpp: oxel._core, the compiled half of the Python package.
** A thin binding: the engine and the direct set of the core, the position
** table and the output conversion of the host interface, and the emulator's
** readers, feed and scan, handed to Python as lists, dicts and numpy arrays.
** The Python modules beside it build the DataFrames.
**
** Every call takes its inputs out of Python objects first (the signals'
** columns as the arrays' own buffers, without a copy) and then lets go of
** the interpreter lock while the core computes: the core holds no global
** state, so calls from many threads run side by side.
*/
#include "io/bars.h"
#include "io/code_names.h"
#include "host/expr.h"
#include "io/feed.h"
#include "host/names.h"
#include "io/os.h"
#include "io/parallel.h"
#include "oxel.h"
#include "io/period.h"
#include "io/read.h"
#include "host/reference.h"
#include "scan/scan.h"
#include "io/write.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;

using Column = py::array_t<double, py::array::c_style | py::array::forcecast>;

/* --------------------------------------------------------------- helpers */

static const char *route_name(int32_t route) {
  if (route == OXEL_ROUTE_ENGINE) return "engine";
  if (route == OXEL_ROUTE_DIRECT) return "direct";
  return "reserved";
}

static VolumeUnit unit_from_name(const std::string &name) {
  VolumeUnit u = VolumeUnit::Auto;
  if (oxel_volume_unit_from_name(name, &u)) return u;
  throw py::value_error("unknown volume unit '" + name + "'; use shares, lots or auto");
}

static BarColumn column_from_name(const std::string &name) {
  BarColumn c = BarColumn::Volume;
  if (!oxel_column_from_name(name, &c))
    throw py::value_error("unknown column '" + name +
                          "' for req; use open, high, low, close, volume or amount");
  return c;
}

static std::vector<double> to_vector(const Column &a, const char *what, size_t n) {
  if (a.ndim() != 1 || static_cast<size_t>(a.shape(0)) != n)
    throw py::value_error(std::string(what) + ": expected one value per bar (" + std::to_string(n) +
                          ")");
  const double *p = a.data();
  return std::vector<double>(p, p + n);
}

static py::array_t<double> to_array(const std::vector<double> &v) {
  py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

/*
** The readers' dates as nanoseconds since 1970 (numpy's datetime64[ns]),
** without going through their text: a stamp is (YYYYMMDD x 10^6 + HHMMSS)
** shifted left by two bits (see oxel_stamp).
*/
static py::array_t<int64_t> stamps_ns(const BarDates &dates) {
  py::array_t<int64_t> a(static_cast<py::ssize_t>(dates.size()));
  int64_t *out = a.mutable_data();
  for (size_t i = 0; i < dates.size(); i++) {
    int64_t v = dates.stamps[i] >> 2, day = v / 1000000, t = v % 1000000;
    int64_t secs = oxel_days_from_civil(day / 10000, day / 100 % 100, day % 100) * 86400 +
                   t / 10000 * 3600 + t / 100 % 100 * 60 + t % 100;
    out[i] = secs * 1000000000;
  }
  return a;
}

static py::dict bars_dict(const InstrumentBars &b) {
  py::dict d;
  d["source"] = b.source;
  d["format"] = oxel_format_name(b.format);
  d["code"] = b.code;
  d["name"] = b.name;
  d["period"] = b.period;
  d["adjustment"] = b.adjustment;
  d["date_column"] = b.dateColumn;
  d["stamps"] = stamps_ns(b.dates);
  d["open"] = to_array(b.open);
  d["high"] = to_array(b.high);
  d["low"] = to_array(b.low);
  d["close"] = to_array(b.close);
  d["volume"] = to_array(b.volume);
  d["amount"] = to_array(b.amount);
  return d;
}

/* Bars from six columns; the dates are blank stamps (the feed counts them). */
static InstrumentBars bars_from_columns(const Column &open, const Column &high, const Column &low,
                                        const Column &close, const Column &volume,
                                        const Column &amount) {
  if (close.ndim() != 1) throw py::value_error("close: expected a one-dimensional series");
  size_t n = static_cast<size_t>(close.shape(0));
  InstrumentBars b;
  b.source = "<arrays>";
  b.close = to_vector(close, "close", n);
  b.open = to_vector(open, "open", n);
  b.high = to_vector(high, "high", n);
  b.low = to_vector(low, "low", n);
  b.volume = to_vector(volume, "volume", n);
  b.amount = to_vector(amount, "amount", n);
  b.dates.stamps.assign(n, 0);
  return b;
}

/* ------------------------------------------------------------- the table */

/* The table as the emulator holds it, for its name lookup. */
static std::vector<PluginPosition> table() {
  std::vector<PluginPosition> t;
  for (const OxelPosition *e = oxelPositions(); e->name != nullptr; ++e)
    t.push_back(oxel_plugin_position(*e));
  return t;
}

static py::list positions() {
  py::list out;
  for (const PluginPosition &e : table()) {
    py::dict d;
    d["position"] = e.position;
    d["token"] = e.token;
    d["name"] = e.name;
    d["live"] = oxel_position_live(e);
    d["kind"] = route_name(e.route);
    /* the reference fields, worded as `oxel list --long` words them */
    d["value"] = oxel_value_kind_text(e);
    d["count_max"] = e.countMax;
    d["warmup"] = e.warmup;
    d["volume_unit"] = e.volumeUnit;
    d["request"] = e.route == OXEL_ROUTE_DIRECT;
    d["reading"] = e.reading;
    d["definition"] = e.definition;
    out.append(d);
  }
  return out;
}

/*
** The positions a --signals value names, as the emulator picks them: live,
** all, or names (any case) and tokens, comma-separated: [(position, name)].
*/
static py::list pick(const std::string &spec) {
  std::vector<PluginPosition> t = table();
  std::vector<const PluginPosition *> picked;
  std::string err;
  if (!oxel_names_pick(t, spec, &picked, &err)) throw py::value_error(err);
  py::list out;
  for (const PluginPosition *e : picked) out.append(py::make_tuple(e->position, e->name));
  return out;
}

/*
** condition(text): a condition in the scan's language, parsed and bound as
** `--when` binds it: {"positions": the distinct positions, in order of first
** appearance, "nodes": [(op, left, right, position)], children before their
** parents (op "signal", "not", "and", "or"; -1 where there is none)}.
*/
static py::dict condition(const std::string &text) {
  std::vector<PluginPosition> t = table();
  Expr e;
  std::string err;
  auto lookup = [&](const std::string &word, int32_t *position, std::string *why) {
    const PluginPosition *entry = oxel_name_find(t, word, why);
    if (entry) *position = entry->position;
    return entry != nullptr;
  };
  if (!oxel_expr_parse(text, &e, &err) || !oxel_expr_bind(&e, lookup, &err))
    throw py::value_error(err);
  static const char *const ops[] = {"signal", "not", "and", "or"};
  py::list nodes;
  for (const ExprNode &n : e.nodes)
    nodes.append(py::make_tuple(ops[static_cast<int>(n.op)], n.left, n.right,
                                n.word >= 0 ? e.words[static_cast<size_t>(n.word)].position : 0));
  py::dict d;
  d["positions"] = oxel_expr_positions(e);
  d["nodes"] = nodes;
  return d;
}

/* read_names(path): a --names file as {code: name}, full codes ("600000.SH") and bare ones. */
static py::dict read_names(const std::string &path) {
  std::string bytes, why, err;
  NameTable t;
  if (!oxel_os_read_file(path, &bytes, &why)) throw py::value_error(path + ": cannot read: " + why);
  if (!oxel_names_read(path, bytes, &t, &err)) throw py::value_error(err);
  py::dict d;
  for (const auto &e : t.bare) d[py::str(e.first)] = e.second;
  for (const auto &e : t.full) d[py::str(e.first)] = e.second;
  return d;
}

/* ------------------------------------------------------------ the readers */

static py::dict read_bars(const std::string &path, const std::string &period) {
  InstrumentBars b;
  std::string err;
  bool ok;
  {
    py::gil_scoped_release unlocked;
    ok = period.empty() ? oxel_read_bars(path, &b, &err) : oxel_period_read(path, period, &b, &err);
  }
  if (!ok) throw std::runtime_error(err);
  return bars_dict(b);
}

static py::dict parse_bars(const std::string &name, const py::bytes &content) {
  std::string bytes = content;
  InstrumentBars b;
  std::string err;
  bool ok;
  {
    py::gil_scoped_release unlocked;
    ok = oxel_parse_bars(name, bytes, &b, &err);
  }
  if (!ok) throw std::runtime_error(err);
  return bars_dict(b);
}

/*
** period_bars(name, dates, open, high, low, close, volume, amount, period):
** the bars made into bars of the period, as `--period` makes them.
*/
static py::dict period_bars(const std::string &name, const std::vector<std::string> &dates,
                            const Column &open, const Column &high, const Column &low,
                            const Column &close, const Column &volume, const Column &amount,
                            const std::string &period) {
  Period p = Period::AsGiven;
  if (!oxel_period_from_name(period, &p))
    throw py::value_error("unknown period '" + period + "'; use " + oxel_period_names());
  InstrumentBars in = bars_from_columns(open, high, low, close, volume, amount);
  if (dates.size() != in.close.size())
    throw py::value_error("dates: expected one per bar (" + std::to_string(in.close.size()) + ")");
  in.source = name;
  in.dates.clear();
  bool intraday = false;
  for (const std::string &d : dates) {
    std::string norm;
    if (!oxel_parse_date(d, &norm)) throw py::value_error(name + ": '" + d + "' is not a date");
    if (!in.dates.empty() && !(in.dates.back() < norm))
      throw py::value_error(name + ": the dates must be strictly increasing (" + norm + ")");
    intraday = intraday || norm.size() > 10;
    in.dates.push_back(norm);
  }
  in.dateColumn = intraday ? "datetime" : "date";
  InstrumentBars out;
  std::string err;
  bool ok;
  {
    py::gil_scoped_release unlocked;
    ok = oxel_period_apply(in, p, &out, &err);
  }
  if (!ok) throw py::value_error(err);
  return bars_dict(out);
}

/* ------------------------------------------------------------ the signals */

/*
** The six columns of a call, the caller's arrays read in place: in the
** order open, high, low, close, volume, amount (BarColumn order).
*/
struct Columns {
  size_t n = 0;
  const double *col[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

static const double *column_data(const Column &a, const char *what, size_t n) {
  if (a.ndim() != 1 || static_cast<size_t>(a.shape(0)) != n)
    throw py::value_error(std::string(what) + ": expected one value per bar (" + std::to_string(n) +
                          ")");
  return a.data();
}

/* From this many bars on, the host's columns are made on threads of their own. */
static const size_t kThreadBars = size_t(1) << 16;

/*
** What the host gets: each column's floats (as the host's feed makes them)
** widened to double, as the bar cache holds them, answered by the core's
** one routine as the dispatcher answers (one windowed engine build, one
** direct set from the request series, every value through the output
** conversion); the request series is its column's doubles. out holds k
** rows of n floats. Beyond the answers this takes the six columns of
** doubles. False when the core could not allocate (the plug-in would
** answer zeros, which must not pass for a result).
*/
static bool host_values(const Columns &c, VolumeUnit unit, BarColumn reqColumn,
                        const std::vector<int32_t> &picked, float *out) {
  const size_t n = c.n;
  std::unique_ptr<double[]> host(new double[6 * n]);
  const size_t jobs = n >= kThreadBars ? std::min<size_t>(6, oxel_work_cores()) : 1;
  oxel_parallel(jobs, [&](size_t k) {
    for (size_t col = k; col < 6; col += jobs)
      oxel_host_doubles_into(c.col[col], n,
                             col == static_cast<size_t>(BarColumn::Volume) &&
                                 unit == VolumeUnit::Shares,
                             host.get() + col * n);
  });
  const double *h = host.get();
  EngineInput input = {static_cast<int32_t>(n), h + 3 * n, h + 1 * n, h + 2 * n,
                       h,                       h + 4 * n, h + 5 * n};
  const double *req = h + static_cast<size_t>(reqColumn) * n;
  return oxelSignalsCompute(&input, req, picked.data(), static_cast<int32_t>(picked.size()),
                            OXEL_VALUES_HOST, out) == 1;
}

/*
** The same signals on the bars' own doubles: no rounding to float on the
** way in or out, and NaN where a value is missing. Volume is in the unit
** the host uses (a volume in shares divided by 100, in double), as in the
** host's feed: the one column copied, and only then. form OXEL_VALUES_HOST
** gives the host's float of each of these values instead.
*/
static bool exact_values(const Columns &c, VolumeUnit unit, BarColumn reqColumn,
                         const std::vector<int32_t> &picked, int32_t form, void *out) {
  const size_t n = c.n;
  const double *cols[6] = {c.col[0], c.col[1], c.col[2], c.col[3], c.col[4], c.col[5]};
  std::unique_ptr<double[]> lots;
  if (unit == VolumeUnit::Shares) {
    lots.reset(new double[n]);
    const double *v = c.col[4];
    for (size_t i = 0; i < n; i++) lots[i] = v[i] / 100;
    cols[4] = lots.get();
  }
  EngineInput input = {static_cast<int32_t>(n), cols[3], cols[1], cols[2],
                       cols[0],                 cols[4], cols[5]};
  const double *req = cols[static_cast<int>(reqColumn)];
  return oxelSignalsCompute(&input, req, picked.data(), static_cast<int32_t>(picked.size()), form,
                            out) == 1;
}

static void check_positions(const std::vector<int32_t> &picked) {
  for (int32_t p : picked)
    if (p < 1 || p > OXEL_POSITION_COUNT)
      throw py::value_error("no position " + std::to_string(p) + " in the table (1 to " +
                            std::to_string(OXEL_POSITION_COUNT) + ")");
}

/*
** compute(open, high, low, close, volume, amount, positions, req,
** volume_unit, values, source) -> (array of k rows of n values, unit used,
** note). volume_unit "auto" is told from the data as the emulator tells
** it; the unit used is then "auto" when it could not be told (volume as it
** is), and note says so in the emulator's words, naming source; else "".
** The columns are read in place, with the interpreter lock let go: the
** caller must not change them during the call. values "exact32" (for the
** package's own use) gives the exact values as the host's floats: float32,
** NaN as 0, which for flags, signs and counts are the very numbers.
*/
static py::tuple compute(const Column &open, const Column &high, const Column &low,
                         const Column &close, const Column &volume, const Column &amount,
                         const std::vector<int32_t> &picked, const std::string &req,
                         const std::string &volumeUnit, const std::string &values,
                         const std::string &source) {
  check_positions(picked);
  BarColumn reqColumn = column_from_name(req);
  VolumeUnit unit = unit_from_name(volumeUnit);
  if (values != "host" && values != "exact" && values != "exact32")
    throw py::value_error("unknown values '" + values + "'; use exact or host");
  if (close.ndim() != 1) throw py::value_error("close: expected a one-dimensional series");
  Columns c;
  c.n = static_cast<size_t>(close.shape(0));
  c.col[3] = column_data(close, "close", c.n);
  c.col[0] = column_data(open, "open", c.n);
  c.col[1] = column_data(high, "high", c.n);
  c.col[2] = column_data(low, "low", c.n);
  c.col[4] = column_data(volume, "volume", c.n);
  c.col[5] = column_data(amount, "amount", c.n);
  if (c.n > static_cast<size_t>(INT32_MAX))
    throw py::value_error("too many bars for the host's 32-bit bar count");
  /* the median ratio only where the unit cannot be told (the note shows
     it): most bars tell it from counts alone, quicker */
  double ratio = std::nan("");
  std::string note;
  if (unit == VolumeUnit::Auto) {
    py::gil_scoped_release unlocked;
    unit = oxel_detect_volume_unit(c.n, c.col[4], c.col[3], c.col[5], nullptr);
    if (unit == VolumeUnit::Auto) {
      ratio = oxel_volume_ratio(c.n, c.col[4], c.col[3], c.col[5]);
      note = oxel_volume_unit_note(source, c.n, c.col[3], c.col[4], ratio);
    }
  }
  py::ssize_t k = static_cast<py::ssize_t>(picked.size()), n = static_cast<py::ssize_t>(c.n);
  bool ok = true;
  py::object result;
  if (values == "host") {
    py::array_t<float> a({k, n});
    float *out = a.mutable_data();
    {
      py::gil_scoped_release unlocked;
      ok = n == 0 || host_values(c, unit, reqColumn, picked, out);
    }
    result = a;
  } else if (values == "exact32") {
    py::array_t<float> a({k, n});
    float *out = a.mutable_data();
    {
      py::gil_scoped_release unlocked;
      ok = n == 0 || exact_values(c, unit, reqColumn, picked, OXEL_VALUES_HOST, out);
    }
    result = a;
  } else {
    py::array_t<double> a({k, n});
    double *out = a.mutable_data();
    {
      py::gil_scoped_release unlocked;
      ok = n == 0 || exact_values(c, unit, reqColumn, picked, OXEL_VALUES_DOUBLE, out);
    }
    result = a;
  }
  if (!ok) throw std::bad_alloc();
  return py::make_tuple(result, oxel_volume_unit_name(unit), note);
}

/* ----------------------------------------------------------------- the scan */

static py::tuple scan_files(const std::vector<std::string> &paths) {
  std::vector<std::string> files, errors;
  {
    py::gil_scoped_release unlocked;
    oxel_scan_files(paths, &files, &errors);
  }
  return py::make_tuple(files, errors);
}

/* The scan's functions, taken from the core linked in here. */
static ScanApi core_api() {
  ScanApi api;
  api.signalsCompute = oxelSignalsCompute;
  api.hostFloat = oxelHostFloat;
  api.positionAt = oxelPositionAt;
  return api;
}

static const char *skip_name(ScanSkip s) {
  return s == ScanSkip::Filtered ? "filtered" : s == ScanSkip::NoBarYet ? "no bar yet" : "";
}

/*
** scan(files, when, within, as_of, codes, period, req, volume_unit, jobs,
** memory, names, block, progress): the scan as `oxel scan` runs it, the
** options checked by the command's own code. Returns {"signals": the
** condition's signal names, "entries": one tuple per file, in order (path,
** code, name, period, error, note, skip, fired, bar, date, close, values,
** exRights), "without_market": listed codes left out of the block file,
** "block_note": the block file left as it was (no file could be read) or
** new, in one line; else empty}.
*/
static py::dict scan(const std::vector<std::string> &files, const std::string &when, int64_t within,
                     const std::string &asOf, const std::string &codes, const std::string &period,
                     const std::string &req, const std::string &volumeUnit, unsigned jobs,
                     uint64_t memory, const std::string &names, const std::string &block,
                     bool progress) {
  ScanRequest a;
  a.when = when;
  a.within = within;
  a.asOf = asOf;
  a.codes = codes;
  a.period = period;
  a.req = req;
  a.volumeUnit = volumeUnit;
  a.jobs = jobs;
  a.memory = memory;
  unit_from_name(volumeUnit); /* the command's option check refuses other words */
  if (within < 1) throw py::value_error("within must be at least 1");
  std::vector<PluginPosition> t = table();
  ScanOptions o;
  NameTable nameTable;
  std::string err, bytes, why;
  if (!oxel_scan_options(a, t, &o, &err)) throw py::value_error(err);
  o.progress = progress;
  if (!names.empty() && !oxel_os_read_file(names, &bytes, &why))
    throw py::value_error(names + ": cannot read: " + why);
  if (!names.empty() && !oxel_names_read(names, bytes, &nameTable, &err))
    throw py::value_error(err);
  std::vector<ScanEntry> entries;
  size_t withoutMarket = 0;
  bool written = true;
  std::string blockNote;
  {
    py::gil_scoped_release unlocked;
    ScanApi api = core_api();
    oxel_scan_run(api, files, o, &entries);
    for (ScanEntry &e : entries)
      if (e.name.empty()) e.name = oxel_name_of(nameTable, e.code);
    if (!block.empty())
      written = oxel_scan_write_block(block, entries, oxel_scan_read_any(entries), &withoutMarket,
                                      &blockNote, &err);
  }
  if (!written) throw std::runtime_error(err);
  py::list signals, out;
  for (int32_t position : oxel_scan_positions(o))
    signals.append(t[static_cast<size_t>(position - 1)].name);
  for (const ScanEntry &e : entries) {
    std::vector<double> values(e.values.begin(), e.values.end());
    out.append(py::make_tuple(e.path, e.code, e.name, e.period, e.error, e.note, skip_name(e.skip),
                              e.fired, static_cast<long long>(e.bar), e.date, e.close, values,
                              e.jumpDate));
  }
  py::dict d;
  d["signals"] = signals;
  d["entries"] = out;
  d["without_market"] = withoutMarket;
  d["block_note"] = blockNote;
  return d;
}

/*
** write_block(path, listed, read_any): the block file of the listed
** instruments, each (code, period, path), as the scan writes it, and left
** as it was when no file could be read; returns (how many codes had no
** market and were left out, the scan's block note).
*/
static py::tuple
write_block(const std::string &path,
            const std::vector<std::tuple<std::string, std::string, std::string>> &listed,
            bool readAny) {
  std::vector<ScanEntry> entries(listed.size());
  for (size_t i = 0; i < listed.size(); i++) {
    std::tie(entries[i].code, entries[i].period, entries[i].path) = listed[i];
    entries[i].fired = true;
  }
  size_t withoutMarket = 0;
  std::string err, note;
  if (!oxel_scan_write_block(path, entries, readAny, &withoutMarket, &note, &err))
    throw std::runtime_error(err);
  return py::make_tuple(withoutMarket, note);
}

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of oxel: engine, direct set, readers and scan.";
  m.attr("POSITION_COUNT") = OXEL_POSITION_COUNT;
  m.def("positions", &positions, "The position table: one dict per position.");
  m.def("pick", &pick, py::arg("spec"),
        "The positions a --signals value names: [(position, name)].");
  m.def("condition", &condition, py::arg("text"),
        "A condition in the scan's language, parsed and bound: positions and nodes.");
  m.def("read_names", &read_names, py::arg("path"),
        "A --names file of code,name lines: {code: name}, full and bare codes.");
  m.def("read_bars", &read_bars, py::arg("path"), py::arg("period") = "",
        "Reads a bar file of any supported format into a dict of columns.");
  m.def("period_bars", &period_bars, py::arg("name"), py::arg("dates"), py::arg("open"),
        py::arg("high"), py::arg("low"), py::arg("close"), py::arg("volume"), py::arg("amount"),
        py::arg("period"), "Bars made into bars of a longer period.");
  m.def("parse_bars", &parse_bars, py::arg("name"), py::arg("content"),
        "Parses the bytes of a bar file; name is used in messages and for the code.");
  m.def("compute", &compute, py::arg("open"), py::arg("high"), py::arg("low"), py::arg("close"),
        py::arg("volume"), py::arg("amount"), py::arg("positions"), py::arg("req"),
        py::arg("volume_unit"), py::arg("values"), py::arg("source") = "bars",
        "The signals of the given positions: (k x n array, unit used, volume-unit note).");
  m.def("scan_files", &scan_files, py::arg("paths"),
        "The bar files named by paths, folders walked: (files, errors).");
  m.def("scan", &scan, py::arg("files"), py::arg("when"), py::arg("within"), py::arg("as_of"),
        py::arg("codes"), py::arg("period"), py::arg("req"), py::arg("volume_unit"),
        py::arg("jobs"), py::arg("memory"), py::arg("names"), py::arg("block"), py::arg("progress"),
        "The scan of files: the condition's signals and one tuple per file.");
  m.def("write_block", &write_block, py::arg("path"), py::arg("listed"), py::arg("read_any"),
        "Writes the host's block file of the listed (code, period, path): (without market, "
        "note).");
}
