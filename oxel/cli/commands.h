/*
** commands.h: the subcommands, one file each (cmd_NAME.cpp): add_NAME adds
** the subcommand and its options to the application, filling the command's
** arguments when it is parsed, and run_NAME runs it, returning the exit
** status. pluginPath is --plugin, which every subcommand takes.
*/
#ifndef OXEL_CLI_COMMANDS_H
#define OXEL_CLI_COMMANDS_H

#include "cli/common.h"
#include "host/formula.h"
#include "scan/scan.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

struct RunArgs : BarArgs {
  std::string signals = "live";
  std::string out;
  std::string format;
  std::string values = "host";
  std::string encoding = "utf-8";
};
CLI::App *add_run(CLI::App &app, RunArgs *args, std::string *pluginPath);
int run_run(const RunArgs &args, const std::string &pluginPath);

struct ChartArgs : BarArgs {
  std::string out;
  std::string signals = "live"; /* extra signals: flags in the strip, other values in panels */
  std::string lang;             /* empty: as list and describe choose */
};
CLI::App *add_chart(CLI::App &app, ChartArgs *args, std::string *pluginPath);
int run_chart(const ChartArgs &args, const std::string &pluginPath);

/* The scan's request and what the command does with its answer. */
struct ScanArgs {
  ScanRequest request;
  std::vector<std::string> paths;
  std::string format = "tsv";
  std::string names;
  std::string block;
  std::string encoding = "utf-8"; /* of the listing */
};
CLI::App *add_scan(CLI::App &app, ScanArgs *args, std::string *pluginPath);
int run_scan(const ScanArgs &args, const std::string &pluginPath);

struct ListArgs {
  bool longForm = false;
  bool markdown = false;
  std::string encoding = "utf-8";
  std::string lang;
};
CLI::App *add_list(CLI::App &app, ListArgs *args, std::string *pluginPath);
int run_list(const ListArgs &args, const std::string &pluginPath);

struct DescribeArgs {
  std::vector<std::string> words;
  std::string encoding = "utf-8";
  std::string lang;
};
CLI::App *add_describe(CLI::App &app, DescribeArgs *args, std::string *pluginPath);
int run_describe(const DescribeArgs &args, const std::string &pluginPath);

struct FormulaCommandArgs {
  FormulaArgs formula;
  std::string out;
  std::string encoding = "utf-8";
};
CLI::App *add_formula(CLI::App &app, FormulaCommandArgs *args, std::string *pluginPath);
int run_formula(const FormulaCommandArgs &args, const std::string &pluginPath);

#endif
