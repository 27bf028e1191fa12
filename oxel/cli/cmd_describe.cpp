/*
** cmd_describe.cpp: `oxel describe`: prints what a signal computes, in words.
*/
#include "cli/cli_checks.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/options.h"
#include "host/lang.h"
#include "host/names.h"
#include "host/reference.h"

int run_describe(const DescribeArgs &a, const std::string &pluginPath) {
  std::string err;
  Lang lang;
  LoadedPlugin p;
  if (!open_plugin_lang(a.lang, pluginPath, &lang, &p, &err)) return fail(err);
  std::string text;
  // The first unknown word ends the loop with err set, and then nothing is printed, not even the
  // descriptions already gathered.
  for (const std::string &w : a.words) {
    const PluginPosition *e = oxel_name_find(p.positions, w, &err);
    if (e == nullptr) break;
    text += (text.empty() ? "" : "\n") + oxel_describe_text(*e, lang);
  }
  // Closed before err is looked at, so both outcomes release the plug-in. The entries point into
  // p, so the text has to be finished by now.
  oxel_plugin_close(&p);
  if (!err.empty()) return fail(err);
  return print_out(text, form_of(a.encoding));
}

// Parsing fills *a and *pluginPath later, so they must still exist then.
CLI::App *add_describe(CLI::App &app, DescribeArgs *a, std::string *pluginPath) {
  CLI::App *d = app.add_subcommand("describe", "print what signals compute, in words");
  d->add_option("NAME", a->words, "signal names or tokens (any case)")->required();
  oxel_encoding_option(d, &a->encoding);
  add_lang_option(d, &a->lang, "the names and readings");
  add_plugin_option(d, pluginPath);
  return d;
}
