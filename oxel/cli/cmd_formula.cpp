/*
** cmd_formula.cpp: `oxel formula`: prints the host formula that wires the
** plug-in into a chart.
*/
#include "cli/cli_checks.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/options.h"
#include "io/os.h"

/* A formula file is for Notepad and the host's editor: CR LF where the system's files have them. */
int run_formula(const FormulaCommandArgs &a, const std::string &pluginPath) {
  std::string err, text;
  LoadedPlugin p;
  if (!open_plugin(pluginPath, &p, &err)) return fail(err);
  bool ok = oxel_formula_command(a.formula, p.positions, &text, &err);
  // Closed before ok is tested, so success and failure share this one close; text is a string of
  // its own and is printed afterwards.
  oxel_plugin_close(&p);
  if (!ok) return fail(err);
  // An empty --out and "-" both mean standard output. Only a real path gets the system's line
  // ends: where oxel_os_crlf_text() is true, --out f.txt is written with CR LF and --out - is not.
  bool file = !a.out.empty() && a.out != "-";
  return print_out(text, form_of(a.encoding, file && oxel_os_crlf_text()),
                   a.out.empty() ? "-" : a.out);
}

// The options are bound to the fields of *a and to *pluginPath, which CLI11 fills during parse, so
// both must outlive the parsing. main does not keep the pointer returned here: run_formula is what
// it falls through to once the other five subcommands are ruled out.
CLI::App *add_formula(CLI::App &app, FormulaCommandArgs *a, std::string *pluginPath) {
  CLI::App *f = app.add_subcommand("formula", "print the host formula that calls the plug-in");
  FormulaArgs &formula = a->formula;
  f->add_option("--slot", formula.slot, "DLL slot the plug-in is bound to (default 1)")
      ->check(oxel_count_check("a DLL slot"));
  f->add_option("--style", formula.style,
                "wiring (default: every position as an output line), overlay (main chart: "
                "bands and icons), subchart (flags, signs and counts as rows of sticks, "
                "labelled), values (percentages as lines), screener (a condition, see --when)")
      ->check(CLI::IsMember({"wiring", "overlay", "subchart", "values", "screener"}));
  // The default differs by style, so the field is left as it is when the option is absent and the
  // help spells out each case.
  add_signals_option(f, &formula.signals,
                     "for wiring, subchart and values: names or tokens, live or all (default: "
                     "all for wiring, live for subchart, the percentages for values)");
  f->add_option("--when", formula.when,
                "for screener: a signal, or signals joined by and, or, not and parentheses, "
                "e.g. \"lowTurn and deaPositive\"");
  f->add_option("--within", formula.within,
                "for screener: true where the condition held on any of the last N bars "
                "(default 1: the last bar), as scan --within")
      ->check(oxel_count_check("a bar count"));
  f->add_option("--out", a->out,
                std::string("write the formula to this file (- for standard output, the "
                            "default)") +
                    (oxel_os_crlf_text() ? ", with CR LF line ends for Notepad" : ""));
  oxel_encoding_option(f, &a->encoding);
  add_plugin_option(f, pluginPath);
  return f;
}
