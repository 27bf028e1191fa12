/*
** cmd_chart.cpp: `oxel chart`: writes the bars and the plug-in's signals as
** a chart page.
*/
#include "chart/chart.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/options.h"
#include "host/lang.h"
#include "host/names.h"

#include <algorithm>

/* The series the chart draws over the prices, then those named by --signals. */
static bool chart_signals(const LoadedPlugin &p, const std::string &extra,
                          std::vector<const PluginPosition *> *picked, std::string *err) {
  // The fixed price series go in first, in legend order, so they lead the picked list whatever the
  // user asks for. A plug-in that lacks even one of them fails the whole command.
  for (const char *const *name = oxel_chart_price_series(); *name; ++name) {
    const PluginPosition *e = oxel_plugin_find(p, *name);
    if (e == nullptr) {
      *err = std::string("the plug-in has no signal '") + *name + "' for the chart";
      return false;
    }
    picked->push_back(e);
  }
  // With no further signals wanted, the price series alone are a complete answer.
  if (extra.empty() || extra == "none") return true;
  /* A price series named again (as `all` and `live` do) is drawn once. */
  std::vector<const PluginPosition *> more;
  if (!oxel_names_pick(p.positions, extra, &more, err)) return false;
  // The comparison is by address of the table entry, and picked grows as the loop runs, so a
  // signal repeated within the extra list is dropped too. With `lowTurn,lowTurn` both are skipped,
  // as the loop above has already added that entry. A duplicate let through would make
  // oxel_chart_render refuse the input, since it rejects a series named twice.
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
    // Signals and entries are paired by index alone, so both must keep the order in which they
    // were picked. A signal beyond the end of picked gets a default entry instead of an
    // out-of-range read.
    PluginPosition e = k < picked.size() ? picked[k] : PluginPosition{};
    in.series.push_back({s.name, std::vector<double>(s.values.begin(), s.values.end()), s.kind,
                         e.reading, e.nameZh, e.readingZh});
  }
  return in;
}

int run_chart(const ChartArgs &a, const std::string &pluginPath) {
  std::string err;
  // Checked before any work is done: the finished page is renamed over the output path, which
  // would replace the bars if both named the same file.
  if (!oxel_out_not_an_input(a.out, {a.file}, &err)) return fail(err);
  Lang lang;
  if (!oxel_lang_choose(a.lang, &lang, &err)) return fail(err);
  // Copies of the table entries, not pointers, because the page is built after unloader.start(),
  // when the plug-in's own table can no longer be relied on.
  std::vector<PluginPosition> entries;
  EvaluateRequest r = bar_request(a, pluginPath);
  // The callback captures locals by reference, so r must not be used after this function returns.
  // It records the entries in picked order, which chart_input relies on.
  r.pick = [&](const LoadedPlugin &p, std::vector<const PluginPosition *> *picked,
               std::string *e) {
    if (!chart_signals(p, a.signals, picked, e)) return false;
    for (const PluginPosition *pos : *picked) entries.push_back(*pos);
    return true;
  };
  Evaluation ev;
  Unloader unloader;
  if (!evaluate(r, &ev, &err, &unloader.plugin)) return fail(err);
  unloader.start();
  return oxel_chart_write(chart_input(ev.bars, ev.signals, entries, lang), a.out, &err) ? 0
                                                                                        : fail(err);
}

// The options write straight into *chart and *pluginPath when the command line is parsed, so both
// must outlive the parsing.
CLI::App *add_chart(CLI::App &app, ChartArgs *chart, std::string *pluginPath) {
  CLI::App *c = app.add_subcommand("chart", "write the bars of FILE and the plug-in's signals "
                                            "as one HTML page that opens offline");
  c->add_option("FILE", chart->file, "bars: CSV, the host's .day file or its text export")
      ->required();
  c->add_option("--out", chart->out, "the page to write, e.g. chart.html")->required();
  add_signals_option(c, &chart->signals,
                     "further signals (names or tokens, comma-separated; live (default), all, "
                     "or none for the price series only), the flags as rows of a strip under the "
                     "prices, other values each in a panel");
  add_req_option(c, &chart->req);
  add_volume_unit_option(c, &chart->volumeUnit,
                         "unit of the file's volume: shares, lots or auto (default), as for run");
  add_period_option(c, &chart->period, oxel_period_help());
  add_lang_option(c, &chart->lang,
                  "the page when it opens (its button switches; the address can ask: #lang=zh)");
  add_plugin_option(c, pluginPath);
  return c;
}
