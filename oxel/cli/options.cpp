/*
** options.cpp: the options several subcommands take.
*/
#include "cli/options.h"

#include "io/os.h"
#include "io/period.h"

std::string oxel_period_help() {
  return "bars of this period made from the file's: " + oxel_period_names() +
         " (default: as the file gives them)";
}

// The default comes from the initial value of *req, not from here. These names have to be ones
// oxel_column_from_name knows, or evaluate refuses the column after the parsing has accepted it.
void add_req_option(CLI::App *cmd, std::string *req) {
  cmd->add_option("--req", *req, "column passed as the request series (default volume)")
      ->check(CLI::IsMember({"open", "high", "low", "close", "volume", "amount"}));
}

void add_volume_unit_option(CLI::App *cmd, std::string *unit, const std::string &help) {
  cmd->add_option("--volume-unit", *unit, help)->check(CLI::IsMember({"shares", "lots", "auto"}));
}

// CLI11 checks only values that were given, so the empty default, meaning the file's own period,
// passes though it is not in the list.
void add_period_option(CLI::App *cmd, std::string *period, const std::string &help) {
  cmd->add_option("--period", *period, help)->check(CLI::IsMember(oxel_period_list()));
}

/* Names or tokens in any case, live and all: oxel_names_pick reads them. */
void add_signals_option(CLI::App *cmd, std::string *signals, const std::string &help) {
  cmd->add_option("--signals", *signals, help);
}

// The argument what completes the help sentence, as in "the names and readings". An absent option
// leaves *lang as it was.
void add_lang_option(CLI::App *cmd, std::string *lang, const char *what) {
  cmd->add_option("--lang", *lang,
                  std::string("zh or en: the language of ") + what +
                      " (default: OXEL_LANG, else zh where the system's interface is Chinese, "
                      "else en)")
      ->check(CLI::IsMember({"zh", "en"}));
}

// All the subcommands share one path string in main. Left empty, it makes open_plugin look for the
// default plug-in.
void add_plugin_option(CLI::App *cmd, std::string *path) {
  cmd->add_option("--plugin", *path,
                  std::string("plug-in shared library (default: ") + oxel_os_plugin_file() +
                      " beside this program)");
}
