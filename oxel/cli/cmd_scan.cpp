/*
** cmd_scan.cpp: `oxel scan`: lists the instruments of many files where a
** signal just fired.
*/
#include "cli/cli_checks.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/options.h"

int run_scan(const ScanArgs &a, const std::string &pluginPath) {
  std::string err;
  LoadedPlugin p;
  if (!open_plugin(pluginPath, &p, &err)) return fail(err);
  int status = oxel_scan_command(a, p);
  oxel_plugin_close(&p);
  return status;
}

CLI::App *add_scan(CLI::App &app, ScanArgs *scan, std::string *pluginPath) {
  CLI::App *s = oxel_scan_subcommand(&app, scan);
  oxel_encoding_option(s, &scan->encoding);
  add_plugin_option(s, pluginPath);
  return s;
}
