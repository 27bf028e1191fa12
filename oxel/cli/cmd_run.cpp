/*
** cmd_run.cpp: `oxel run`: feeds the bars of a file to the plug-in and asks
** it for signals.
*/
#include "cli/cli_checks.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/options.h"
#include "host/names.h"
#include "io/os.h"

#include <cstdio>

// An explicit --format decides alone; otherwise the end of the --out name does, in lower case
// only. For "a.json" the size is 6 and the comparison starts at 1. The size test keeps the
// subtraction from wrapping on short names, and a name that is just ".json" counts as csv.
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
  // The order matters from here: open, set the form, write, close.
  if (!oxel_out_open(a.out.empty() ? "-" : a.out, &o, &err)) return fail(err);
  oxel_out_form(&o, form_of(a.encoding));
  TableKind table = TableKind::Csv; /* csv unless --format tsv */
  oxel_table_kind_from_name(a.format, &table);
  if (wants_json(a))
    oxel_json_write(bars, feed, signals, &o);
  else
    oxel_table_write(bars, signals, table, &o);
  // The writers' results are not looked at: a failed write shows when the file is closed, and that
  // gives the exit status.
  return oxel_out_close(&o, &err) ? 0 : fail(err);
}

int run_run(const RunArgs &a, const std::string &pluginPath) {
  std::string err;
  // Checked before anything is read, since emit opens the output for writing only after the
  // evaluation.
  if (!a.out.empty() && !oxel_out_not_an_input(a.out, {a.file}, &err)) return fail(err);
  EvaluateRequest r = bar_request(a, pluginPath);
  // The signals can be resolved only against the table of an opened plug-in, so evaluate calls
  // this back after opening it. The lambda holds a by reference, which is fine as r does not
  // outlive this call.
  r.pick = [&](const LoadedPlugin &p, std::vector<const PluginPosition *> *picked,
               std::string *e) { return oxel_names_pick(p.positions, a.signals, picked, e); };
  /* Exact values are computed from the bars' own columns and written beside them. */
  r.exact = a.values == "exact";
  // For host values evaluate empties the bars' price and volume columns before the requests run,
  // so emit must not count on them. The exact path skips that and keeps them.
  r.writersOnly = true;
  r.jumpNote = true;
  Evaluation ev;
  Unloader unloader;
  // The plug-in is handed to the unloader even when a later step of evaluate fails, so this early
  // return closes it through the destructor.
  if (!evaluate(r, &ev, &err, &unloader.plugin)) return fail(err);
  // From here the plug-in is being closed on another thread: emit may use only what ev holds. The
  // destructor waits for that thread before run_run returns.
  unloader.start();
  if (!ev.jump.empty()) fprintf(stderr, "oxel: %s\n", ev.jump.c_str());
  return emit(a, ev.bars, ev.feed, ev.signals);
}

CLI::App *add_run(CLI::App &app, RunArgs *run, std::string *pluginPath) {
  CLI::App *r =
      app.add_subcommand("run", "feed the bars of FILE to the plug-in and request signals");
  r->add_option("FILE", run->file, "bars: CSV, the host's .day file or its text export")
      ->required();
  add_signals_option(r, &run->signals,
                     "comma-separated signal names or tokens (any case); live (default): "
                     "the positions that carry a signal; all: all 36 in table order");
  add_req_option(r, &run->req);
  r->add_option("--out", run->out,
                "write the signals to this file (- for standard output); "
                "without it and --format a summary is printed");
  // No default is stored: format stays empty when not given, which is how emit knows to print the
  // summary and wants_json to look at the file name.
  r->add_option("--format", run->format,
                "csv, tsv or json (default: json for a .json file, else csv); without --out, "
                "written to standard output")
      ->check(CLI::IsMember({"csv", "tsv", "json"}));
  add_volume_unit_option(r, &run->volumeUnit,
                         "unit of the file's volume: shares (divided by 100 for the host), lots, "
                         "or auto (default: decided from amount / (volume x close))");
  add_period_option(r, &run->period, oxel_period_help());
  r->add_option("--values", run->values,
                "host (default): the floats the DLL answers; exact: computed in double by the "
                "plug-in's engine and direct set, missing values kept (empty cell, null), with "
                "the bars' open, high, low, close, volume and amount beside the signals")
      ->check(CLI::IsMember({"host", "exact"}));
  oxel_encoding_option(r, &run->encoding);
  add_plugin_option(r, pluginPath);
  return r;
}
