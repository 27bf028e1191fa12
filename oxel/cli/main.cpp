/*
** main.cpp: the `oxel` command: a stand-in for the charting host.
** run      feeds the bars of a file to the plug-in and asks it for signals;
** list     prints the plug-in's position table (with --long, the reference);
** describe prints what a signal computes, in words;
** formula  prints the host formula that wires the plug-in into a chart.
** chart    writes the bars and the plug-in's signals as a chart page.
** scan     lists the instruments of many files where a signal just fired.
** Errors go to stderr as one line "oxel: ..." and give exit status 1.
*/
#include "io/bars.h"
#include "chart/chart.h"
#include "cli/cli_checks.h"
#include "io/codes.h"
#include "scan/exact.h"
#include "io/feed.h"
#include "host/formula.h"
#include "host/names.h"
#include "io/os.h"
#include "io/period.h"
#include "host/plugin.h"
#include "host/reference.h"
#include "scan/scan.h"
#include "io/write.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

struct RunArgs {
  std::string file;
  std::string signals = "live";
  std::string req = "volume";
  std::string out;
  std::string format;
  std::string volumeUnit = "auto";
  std::string period; /* empty: as the file gives them */
  std::string values = "host";
  std::string encoding = "utf-8";
};

/* Messages carry file names and fields: made printable, they stay one harmless line. */
static int fail(const std::string &message) {
  fprintf(stderr, "oxel: %s\n", oxel_printable(message).c_str());
  return 1;
}

/* The form of --encoding NAME (already checked), with CR LF line ends if crlf. */
static TextForm form_of(const std::string &encoding, bool crlf = false) {
  TextForm f;
  oxel_encoding_from_name(encoding, &f.encoding);
  f.crlf = crlf;
  return f;
}

/* Text for a file or standard output ("-"), checked: a full disk or a closed pipe is an error. */
static int print_out(const std::string &text, const TextForm &form = TextForm(),
                     const std::string &path = "-") {
  OutFile o;
  std::string err;
  fflush(stdout);
  if (!oxel_out_open(path, &o, &err)) return fail(err);
  oxel_out_form(&o, form);
  oxel_out_put(&o, text);
  return oxel_out_close(&o, &err) ? 0 : fail(err);
}

static bool open_plugin(const std::string &given, LoadedPlugin *p, std::string *err) {
  std::string path = given.empty() ? oxel_default_plugin_path() : given;
  if (path.empty()) {
    *err = std::string("no plug-in beside the executable (") + oxel_os_plugin_file() +
           ", or ../lib/" + oxel_os_plugin_file() + "); name one with --plugin";
    return false;
  }
  return oxel_plugin_open(path, p, err);
}

/*
** The volume unit to feed with; says so on stderr when auto cannot tell,
** and once for the file when it has negative prices.
*/
static VolumeUnit resolve_unit(const std::string &given, const InstrumentBars &bars) {
  std::string negative = oxel_negative_price_note(bars);
  if (!negative.empty()) fprintf(stderr, "oxel: %s\n", oxel_printable(negative).c_str());
  if (given == "shares") return VolumeUnit::Shares;
  if (given == "lots") return VolumeUnit::Lots;
  /* the median, a sort of a million ratios, only for the note */
  VolumeUnit u = oxel_detect_volume_unit(bars, nullptr);
  if (u == VolumeUnit::Auto)
    fprintf(stderr, "oxel: %s\n",
            oxel_printable(oxel_volume_unit_note(bars, oxel_volume_ratio(bars))).c_str());
  return u;
}

static bool wants_json(const RunArgs &a) {
  if (!a.format.empty()) return a.format == "json";
  return a.out.size() > 5 && a.out.compare(a.out.size() - 5, 5, ".json") == 0;
}

/* The rows are written as they are formatted: the whole text is never held. */
/* An explicit --format without --out writes that format to standard output. */
static int emit(const RunArgs &a, const InstrumentBars &bars, const HostFeed &feed,
                const std::vector<SignalSeries> &signals) {
  if (a.out.empty() && a.format.empty())
    return print_out(oxel_summary_text(bars, feed, signals), form_of(a.encoding));
  OutFile o;
  std::string err;
  if (!oxel_out_open(a.out.empty() ? "-" : a.out, &o, &err)) return fail(err);
  oxel_out_form(&o, form_of(a.encoding));
  if (wants_json(a))
    oxel_json_write(bars, feed, signals, &o);
  else
    oxel_csv_write(bars, signals, &o);
  return oxel_out_close(&o, &err) ? 0 : fail(err);
}

/* Chooses the positions to request once the plug-in's table is known. */
using SignalPicker =
    std::function<bool(const LoadedPlugin &, std::vector<const PluginPosition *> *, std::string *)>;

/*
** What the host would see for FILE: its bars fed to the plug-in, then one
** request per picked position, in order.
*/
static bool evaluate(const std::string &pluginPath, const std::string &file,
                     const std::string &period, const std::string &reqName,
                     const std::string &volumeUnit, const SignalPicker &pick, InstrumentBars *bars,
                     HostFeed *feed, std::vector<SignalSeries> *signals, std::string *err,
                     bool exact = false, std::string *jump = nullptr,
                     LoadedPlugin *loaded = nullptr) {
  LoadedPlugin p;
  if (!open_plugin(pluginPath, &p, err)) return false;
  std::vector<const PluginPosition *> picked;
  BarColumn req = BarColumn::Volume;
  if (!oxel_column_from_name(reqName, &req)) *err = "unknown column '" + reqName + "' for --req";
  bool ok = err->empty() && pick(p, &picked, err) && oxel_period_read(file, period, bars, err) &&
            oxel_host_feed(*bars, resolve_unit(volumeUnit, *bars), req, feed, err);
  if (ok && jump) *jump = oxel_price_jump_warning(*bars);
  if (ok && exact) {
    ok = oxel_exact_signals(p, *bars, feed->volumeUnit, req, picked, signals, err);
  } else if (ok) {
    RequestBuffers buffers;
    ok = oxel_plugin_feed(p, *feed, &buffers);
    /*
    ** What the requests no longer need is given back before they run, since
    ** their answers pile up: the fed columns (the request series stays) and,
    ** when the caller writes only dates and signals, the bars' own columns.
    */
    for (std::vector<float> *c :
         {&feed->close, &feed->high, &feed->low, &feed->volume, &feed->amount, &feed->open})
      std::vector<float>().swap(*c);
    if (jump) {
      for (std::vector<double> *c :
           {&bars->open, &bars->high, &bars->low, &bars->close, &bars->volume, &bars->amount})
        std::vector<double>().swap(*c);
    }
    for (size_t k = 0; ok && k < picked.size(); k++) {
      const PluginPosition *e = picked[k];
      signals->push_back({e->name, e->position, e->token, {}, e->value});
      /* The writers read through at(); the chart reads the floats. */
      oxel_plugin_answer(p, *feed, e->token, &buffers);
      if (jump)
        oxel_signal_take(&signals->back(), &buffers.out);
      else
        signals->back().values.swap(buffers.out);
      ok = buffers.fault.empty();
    }
    if (!ok) *err = buffers.fault;
  }
  if (loaded)
    *loaded = std::move(p);
  else
    oxel_plugin_close(&p);
  return ok;
}

/*
** Unloading the plug-in gives back its memory, hundreds of megabytes for a
** long history, which takes the system a while: it runs on a thread of its
** own while the output is written and flushed. Nothing of the plug-in is
** used by then.
*/
struct Unloader {
  LoadedPlugin plugin;
  std::thread thread;
  void start() {
    try {
      thread = std::thread([this] { oxel_plugin_close(&plugin); });
    } catch (const std::system_error &) {
      oxel_plugin_close(&plugin);
    }
  }
  ~Unloader() {
    if (thread.joinable()) thread.join();
    oxel_plugin_close(&plugin);
  }
};

static int cmd_run(const RunArgs &a, const std::string &pluginPath) {
  std::string err;
  InstrumentBars bars;
  HostFeed feed;
  std::vector<SignalSeries> signals;
  if (!a.out.empty() && !oxel_out_not_an_input(a.out, {a.file}, &err)) return fail(err);
  auto pick = [&](const LoadedPlugin &p, std::vector<const PluginPosition *> *picked,
                  std::string *e) { return oxel_names_pick(p.positions, a.signals, picked, e); };
  /* Exact values are computed from the bars' own columns and written beside them. */
  std::string jump; /* once: the latest, and how many */
  Unloader unloader;
  if (!evaluate(pluginPath, a.file, a.period, a.req, a.volumeUnit, pick, &bars, &feed, &signals,
                &err, a.values == "exact", &jump, &unloader.plugin))
    return fail(err);
  unloader.start();
  if (!jump.empty()) fprintf(stderr, "oxel: %s\n", jump.c_str());
  return emit(a, bars, feed, signals);
}

struct ChartArgs {
  std::string file;
  std::string out;
  std::string signals = "live"; /* extra signals: flags in the strip, other values in panels */
  std::string req = "volume";
  std::string volumeUnit = "auto";
  std::string period; /* empty: as the file gives them */
  std::string lang;   /* empty: as list and describe choose */
};

/* The series the chart draws over the prices, then those named by --signals. */
static bool chart_signals(const LoadedPlugin &p, const std::string &extra,
                          std::vector<const PluginPosition *> *picked, std::string *err) {
  for (const char *const *name = oxel_chart_price_series(); *name; ++name) {
    const PluginPosition *e = oxel_plugin_find(p, *name);
    if (e == nullptr) {
      *err = std::string("the plug-in has no signal '") + *name + "' for the chart";
      return false;
    }
    picked->push_back(e);
  }
  if (extra.empty() || extra == "none") return true;
  /* A price series named again (as `all` and `live` do) is drawn once. */
  std::vector<const PluginPosition *> more;
  if (!oxel_names_pick(p.positions, extra, &more, err)) return false;
  for (const PluginPosition *e : more)
    if (std::find(picked->begin(), picked->end(), e) == picked->end()) picked->push_back(e);
  return true;
}

/* The chart shows the file's own prices and volume and the plug-in's answers. */
/* picked: each signal's table entry (names and readings), in the order of signals. */
static ChartInput chart_input(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                              const std::vector<PluginPosition> &picked, Lang lang) {
  ChartInput in;
  in.lang = lang == Lang::Zh ? "zh" : "en";
  in.code = bars.code;
  in.name = bars.name;
  in.dates = bars.dates.text();
  in.open = bars.open;
  in.high = bars.high;
  in.low = bars.low;
  in.close = bars.close;
  in.volume = bars.volume;
  for (size_t k = 0; k < signals.size(); ++k) {
    const SignalSeries &s = signals[k];
    PluginPosition e = k < picked.size() ? picked[k] : PluginPosition{};
    in.series.push_back({s.name, std::vector<double>(s.values.begin(), s.values.end()), s.kind,
                         e.reading, e.nameZh, e.readingZh});
  }
  return in;
}

static int cmd_chart(const ChartArgs &a, const std::string &pluginPath) {
  std::string err;
  InstrumentBars bars;
  HostFeed feed;
  std::vector<SignalSeries> signals;
  if (!oxel_out_not_an_input(a.out, {a.file}, &err)) return fail(err);
  Lang lang;
  if (!oxel_lang_choose(a.lang, &lang, &err)) return fail(err);
  std::vector<PluginPosition> entries;
  auto pick = [&](const LoadedPlugin &p, std::vector<const PluginPosition *> *picked,
                  std::string *e) {
    if (!chart_signals(p, a.signals, picked, e)) return false;
    for (const PluginPosition *pos : *picked) entries.push_back(*pos);
    return true;
  };
  Unloader unloader;
  if (!evaluate(pluginPath, a.file, a.period, a.req, a.volumeUnit, pick, &bars, &feed, &signals,
                &err, false, nullptr, &unloader.plugin))
    return fail(err);
  unloader.start();
  return oxel_chart_write(chart_input(bars, signals, entries, lang), a.out, &err) ? 0 : fail(err);
}

/* --long and --markdown give the reference; without them the plain table. */
static int cmd_list(const std::string &pluginPath, bool longForm, bool markdown,
                    const TextForm &form, const std::string &langName) {
  std::string err;
  Lang lang;
  if (!oxel_lang_choose(langName, &lang, &err)) return fail(err);
  LoadedPlugin p;
  if (!open_plugin(pluginPath, &p, &err)) return fail(err);
  std::string text;
  if (markdown)
    text = oxel_reference_markdown(p.positions, lang);
  else if (longForm)
    text = oxel_reference_table(p.positions, lang);
  else
    for (const PluginPosition &e : p.positions)
      text += std::to_string(e.position) + "\t" + std::to_string(e.token) + "\t" + e.name + "\n";
  oxel_plugin_close(&p);
  return print_out(text, form);
}

static int cmd_describe(const std::vector<std::string> &words, const std::string &pluginPath,
                        const TextForm &form, const std::string &langName) {
  std::string err;
  Lang lang;
  if (!oxel_lang_choose(langName, &lang, &err)) return fail(err);
  LoadedPlugin p;
  if (!open_plugin(pluginPath, &p, &err)) return fail(err);
  std::string text;
  for (const std::string &w : words) {
    const PluginPosition *e = oxel_name_find(p.positions, w, &err);
    if (e == nullptr) break;
    text += (text.empty() ? "" : "\n") + oxel_describe_text(*e, lang);
  }
  oxel_plugin_close(&p);
  if (!err.empty()) return fail(err);
  return print_out(text, form);
}

/* A formula file is for Notepad and the host's editor: CR LF where the system's files have them. */
static int cmd_formula(const FormulaArgs &a, const std::string &pluginPath, const std::string &out,
                       const std::string &encoding) {
  std::string err, text;
  LoadedPlugin p;
  if (!open_plugin(pluginPath, &p, &err)) return fail(err);
  bool ok = oxel_formula_command(a, p.positions, &text, &err);
  oxel_plugin_close(&p);
  if (!ok) return fail(err);
  bool file = !out.empty() && out != "-";
  return print_out(text, form_of(encoding, file && oxel_os_crlf_text()), out.empty() ? "-" : out);
}

static int cmd_scan(const ScanArgs &a, const std::string &pluginPath) {
  std::string err;
  LoadedPlugin p;
  if (!open_plugin(pluginPath, &p, &err)) return fail(err);
  int status = oxel_scan_command(a, p);
  oxel_plugin_close(&p);
  return status;
}

static void add_period_option(CLI::App *cmd, std::string *period) {
  cmd->add_option("--period", *period,
                  "bars of this period made from the file's: " + oxel_period_names() +
                      " (default: as the file gives them)")
      ->check(CLI::IsMember(oxel_period_list()));
}

/*
** Parses the command line. Help goes to standard output (checked); a usage
** error is one line "oxel: ...", status 1, like every other error.
*/
static bool parse_command_line(CLI::App *app, int argc, char **argv, int *status) {
  try {
    app->parse(argc, argv);
    return true;
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() != 0) {
      std::string what = e.what();
      bool named = argc > 1 && argv[1][0] != '-';
      if (named && app->get_subcommands().empty()) {
        what = std::string("unknown command '") + argv[1] + "'; the commands are";
        for (const CLI::App *sub : app->get_subcommands({})) what += " " + sub->get_name();
      }
      for (char &ch : what)
        if (ch == '\n') ch = ' ';
      *status = fail(what + " (see --help)");
      return false;
    }
    std::ostringstream help;
    app->exit(e, help, help);
    *status = print_out(help.str());
    return false;
  }
}

static void add_lang_option(CLI::App *cmd, std::string *lang, const char *what) {
  cmd->add_option("--lang", *lang,
                  std::string("zh or en: the language of ") + what +
                      " (default: OXEL_LANG, else zh where the system's interface is Chinese, "
                      "else en)")
      ->check(CLI::IsMember({"zh", "en"}));
}

static void add_plugin_option(CLI::App *cmd, std::string *path) {
  cmd->add_option("--plugin", *path,
                  std::string("plug-in shared library (default: ") + oxel_os_plugin_file() +
                      " beside this program)");
}

int main(int argc, char **argv) {
  oxel_os_start(&argc, &argv);
  CLI::App app{"oxel: runs the oxel signal plug-in the way the charting host does"};
  app.require_subcommand(1);
  /* "/data/x.day" is a file on every system, never an option. */
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "oxel " OXEL_VERSION);
  std::string pluginPath;
  RunArgs run;

  CLI::App *r =
      app.add_subcommand("run", "feed the bars of FILE to the plug-in and request signals");
  r->add_option("FILE", run.file, "bars: CSV, the host's .day file or its text export")->required();
  r->add_option("--signals", run.signals,
                "comma-separated signal names or tokens (any case); live (default): "
                "the positions that carry a signal; all: all 36 in table order");
  r->add_option("--req", run.req, "column passed as the request series (default volume)")
      ->check(CLI::IsMember({"open", "high", "low", "close", "volume", "amount"}));
  r->add_option("--out", run.out,
                "write the signals to this file (- for standard output); "
                "without it and --format a summary is printed");
  r->add_option("--format", run.format,
                "csv or json (default: json for a .json file, else csv); without --out, "
                "written to standard output")
      ->check(CLI::IsMember({"csv", "json"}));
  r->add_option("--volume-unit", run.volumeUnit,
                "unit of the file's volume: shares (divided by 100 for the host), lots, "
                "or auto (default: decided from amount / (volume x close))")
      ->check(CLI::IsMember({"shares", "lots", "auto"}));
  add_period_option(r, &run.period);
  r->add_option("--values", run.values,
                "host (default): the floats the DLL answers; exact: computed in double by the "
                "plug-in's engine and direct set, missing values kept (empty cell, null), with "
                "the bars' open, high, low, close, volume and amount beside the signals")
      ->check(CLI::IsMember({"host", "exact"}));
  oxel_encoding_option(r, &run.encoding);
  add_plugin_option(r, &pluginPath);

  ChartArgs chart;
  CLI::App *c = app.add_subcommand("chart", "write the bars of FILE and the plug-in's signals "
                                            "as one HTML page that opens offline");
  c->add_option("FILE", chart.file, "bars: CSV, the host's .day file or its text export")
      ->required();
  c->add_option("--out", chart.out, "the page to write, e.g. chart.html")->required();
  c->add_option("--signals", chart.signals,
                "further signals (names or tokens, comma-separated; live (default), all, "
                "or none for the price series only), the flags as rows of a strip under the "
                "prices, other values each in a panel");
  c->add_option("--req", chart.req, "column passed as the request series (default volume)")
      ->check(CLI::IsMember({"open", "high", "low", "close", "volume", "amount"}));
  c->add_option("--volume-unit", chart.volumeUnit,
                "unit of the file's volume: shares, lots or auto (default), as for run")
      ->check(CLI::IsMember({"shares", "lots", "auto"}));
  add_period_option(c, &chart.period);
  add_lang_option(c, &chart.lang,
                  "the page when it opens (its button switches; the address can ask: #lang=zh)");
  add_plugin_option(c, &pluginPath);

  ScanArgs scan;
  CLI::App *s = oxel_scan_subcommand(&app, &scan);
  oxel_encoding_option(s, &scan.encoding);
  add_plugin_option(s, &pluginPath);

  CLI::App *l = app.add_subcommand("list", "print the position table: position, token, name");
  bool listLong = false, listMarkdown = false;
  l->add_flag("--long", listLong, "with each signal's kind, warm-up, volume unit and reading");
  l->add_flag("--markdown", listMarkdown, "the whole reference as Markdown (docs/signals.md)");
  std::string listEncoding = "utf-8", listLang;
  oxel_encoding_option(l, &listEncoding);
  add_lang_option(l, &listLang, "the names and readings");
  add_plugin_option(l, &pluginPath);

  std::vector<std::string> describeWords;
  CLI::App *d = app.add_subcommand("describe", "print what signals compute, in words");
  d->add_option("NAME", describeWords, "signal names or tokens (any case)")->required();
  std::string describeEncoding = "utf-8", describeLang;
  oxel_encoding_option(d, &describeEncoding);
  add_lang_option(d, &describeLang, "the names and readings");
  add_plugin_option(d, &pluginPath);

  CLI::App *f = app.add_subcommand("formula", "print the host formula that calls the plug-in");
  FormulaArgs formula;
  f->add_option("--slot", formula.slot, "DLL slot the plug-in is bound to (default 1)")
      ->check(oxel_count_check("a DLL slot"));
  f->add_option("--style", formula.style,
                "wiring (default: every position as an output line), overlay (main chart: "
                "bands and icons), subchart (flags, signs and counts as rows of sticks, "
                "labelled), values (percentages as lines), screener (a condition, see --when)")
      ->check(CLI::IsMember({"wiring", "overlay", "subchart", "values", "screener"}));
  f->add_option("--signals", formula.signals,
                "for wiring, subchart and values: names or tokens, live or all (default: all "
                "for wiring, live for subchart, the percentages for values)");
  f->add_option("--when", formula.when,
                "for screener: a signal, or signals joined by and, or, not and parentheses, "
                "e.g. \"lowTurn and deaPositive\"");
  f->add_option("--within", formula.within,
                "for screener: true where the condition held on any of the last N bars "
                "(default 1: the last bar), as scan --within")
      ->check(oxel_count_check("a bar count"));
  std::string formulaOut, formulaEncoding = "utf-8";
  f->add_option("--out", formulaOut,
                std::string("write the formula to this file (- for standard output, the "
                            "default)") +
                    (oxel_os_crlf_text() ? ", with CR LF line ends for Notepad" : ""));
  oxel_encoding_option(f, &formulaEncoding);
  add_plugin_option(f, &pluginPath);

  int status = 0;
  if (!parse_command_line(&app, argc, argv, &status)) return status;
  if (r->parsed()) return cmd_run(run, pluginPath);
  if (c->parsed()) return cmd_chart(chart, pluginPath);
  if (s->parsed()) return cmd_scan(scan, pluginPath);
  if (l->parsed())
    return cmd_list(pluginPath, listLong, listMarkdown, form_of(listEncoding), listLang);
  if (d->parsed())
    return cmd_describe(describeWords, pluginPath, form_of(describeEncoding), describeLang);
  return cmd_formula(formula, pluginPath, formulaOut, formulaEncoding);
}
