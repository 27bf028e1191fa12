/*
** options.h: the options several subcommands take, each declared once with
** its values (--req, --volume-unit, --period, --signals, --lang, --plugin).
*/
#ifndef OXEL_CLI_OPTIONS_H
#define OXEL_CLI_OPTIONS_H

#include <CLI/CLI.hpp>
#include <string>

/* The help of run's and chart's --period; the scan words its own. */
std::string oxel_period_help();

void add_req_option(CLI::App *cmd, std::string *req);
void add_volume_unit_option(CLI::App *cmd, std::string *unit, const std::string &help);
void add_period_option(CLI::App *cmd, std::string *period, const std::string &help);
void add_signals_option(CLI::App *cmd, std::string *signals, const std::string &help);
void add_lang_option(CLI::App *cmd, std::string *lang, const char *what);
void add_plugin_option(CLI::App *cmd, std::string *path);

#endif
