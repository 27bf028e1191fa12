/*
** main.cpp: the `oxel` command: a stand-in for the charting host.
** run      feeds the bars of a file to the plug-in and asks it for signals;
** list     prints the plug-in's position table (with --long, the reference);
** describe prints what a signal computes, in words;
** formula  prints the host formula that wires the plug-in into a chart.
** chart    writes the bars and the plug-in's signals as a chart page.
** scan     lists the instruments of many files where a signal just fired.
** Each is one file, cmd_NAME.cpp. Errors go to stderr as one line
** "oxel: ..." and give exit status 1.
*/
#include "cli/commands.h"
#include "cli/common.h"
#include "io/os.h"

#include <CLI/CLI.hpp>
#include <sstream>
#include <string>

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

int main(int argc, char **argv) {
  oxel_os_start(&argc, &argv);
  CLI::App app{"oxel: runs the oxel signal plug-in the way the charting host does"};
  app.require_subcommand(1);
  /* "/data/x.day" is a file on every system, never an option. */
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "oxel " OXEL_VERSION);
  std::string pluginPath;
  RunArgs run;
  CLI::App *r = add_run(app, &run, &pluginPath);
  ChartArgs chart;
  CLI::App *c = add_chart(app, &chart, &pluginPath);
  ScanArgs scan;
  CLI::App *s = add_scan(app, &scan, &pluginPath);
  ListArgs list;
  CLI::App *l = add_list(app, &list, &pluginPath);
  DescribeArgs describe;
  CLI::App *d = add_describe(app, &describe, &pluginPath);
  FormulaCommandArgs formula;
  add_formula(app, &formula, &pluginPath);

  int status = 0;
  if (!parse_command_line(&app, argc, argv, &status)) return status;
  if (r->parsed()) return run_run(run, pluginPath);
  if (c->parsed()) return run_chart(chart, pluginPath);
  if (s->parsed()) return run_scan(scan, pluginPath);
  if (l->parsed()) return run_list(list, pluginPath);
  if (d->parsed()) return run_describe(describe, pluginPath);
  return run_formula(formula, pluginPath);
}
