/*
** cmd_list.cpp: `oxel list`: prints the plug-in's position table (with
** --long, the reference).
*/
#include "cli/cli_checks.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/options.h"
#include "host/lang.h"
#include "host/reference.h"

/* --long and --markdown give the reference; without them the plain table. */
int run_list(const ListArgs &a, const std::string &pluginPath) {
  std::string err;
  Lang lang;
  LoadedPlugin p;
  // The language is chosen first, so a bad --lang fails before the plug-in is opened, even for the
  // plain table, which does not use lang.
  if (!open_plugin_lang(a.lang, pluginPath, &lang, &p, &err)) return fail(err);
  std::string text;
  // --markdown wins when both flags are given. The plain table is one line per position in table
  // order, its three fields parted by tabs.
  if (a.markdown)
    text = oxel_reference_markdown(p.positions, lang);
  else if (a.longForm)
    text = oxel_reference_table(p.positions, lang);
  else
    for (const PluginPosition &e : p.positions)
      text += std::to_string(e.position) + "\t" + std::to_string(e.token) + "\t" + e.name + "\n";
  // The text is complete by now and nothing below reads p.positions, so the plug-in can go before
  // the output is written.
  oxel_plugin_close(&p);
  return print_out(text, form_of(a.encoding));
}

CLI::App *add_list(CLI::App &app, ListArgs *a, std::string *pluginPath) {
  CLI::App *l = app.add_subcommand("list", "print the position table: position, token, name");
  l->add_flag("--long", a->longForm, "with each signal's kind, warm-up, volume unit and reading");
  l->add_flag("--markdown", a->markdown, "the whole reference as Markdown (docs/signals.md)");
  oxel_encoding_option(l, &a->encoding);
  add_lang_option(l, &a->lang, "the names and readings");
  add_plugin_option(l, pluginPath);
  return l;
}
