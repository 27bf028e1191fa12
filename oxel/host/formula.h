/*
** formula.h: host formulas that call the plug-in, generated from its
** position table, in four styles:
** - wiring:   both feeds, then every position as a plain output line;
** - overlay:  a main-chart formula: the two bands as lines, the turns and
**             confirmations as icons above the bar at its high (tops) or
**             below it at its low (bottoms); nothing else on the price axis;
** - subchart: a sub-window formula: flags, signs and counts as sticks, one
**             row each, named at the last bar and in the title line;
** - values:   a sub-window formula: percentages (and counts, if asked for)
**             as lines on an axis of their own;
** - screener: a condition for the host's stock screener, true on the bars
**             where a condition over signals holds (the screener reads the
**             last bar).
** Every style requests only the positions it draws, through variables
** named after the signals, and uses only the formula language's standard
** drawing and color functions. The texts depend on nothing but the
** arguments.
*/
#ifndef OXEL_FORMULA_H
#define OXEL_FORMULA_H

#include "host/expr.h"
#include "host/plugin.h"

#include <string>
#include <vector>

enum class FormulaStyle { Wiring, Overlay, Subchart, Values, Screener };

/* "wiring", "overlay", "subchart", "values", "screener"; false for anything else. */
bool oxel_formula_style_from_name(const std::string &name, FormulaStyle *style);

/*
** The wiring formula for DLL slot `slot`: the two feed calls (function 1
** with C, H, L; function 2 with VOL, AMOUNT, O), then one output line
** "name:TDXDLLn(3, VOL, token, 0);" per position, in position order.
*/
std::string oxel_formula_text(const std::vector<PluginPosition> &positions, int slot);

/* The overlay formula; false with a message when the table lacks a series it draws. */
bool oxel_formula_overlay(const std::vector<PluginPosition> &positions, int slot, std::string *text,
                          std::string *err);

/*
** The subchart formula for the picked positions: flags, signs and counts
** (a count as a stick of its height in the row). Price lines and
** percentages are left out (their scales are not the rows'); false with a
** message when nothing is left.
*/
bool oxel_formula_subchart(const std::vector<const PluginPosition *> &picked, int slot,
                           std::string *text, std::string *err);

/* The values formula: the picked percentages and counts as lines; false for another kind. */
bool oxel_formula_values(const std::vector<const PluginPosition *> &picked, int slot,
                         std::string *text, std::string *err);

/*
** The screener formula for a condition over signal names and tokens
** (and, or, not, parentheses), true where it held on any of the last
** `within` bars; false with a message for a condition that does not parse
** or names an unknown signal.
*/
bool oxel_formula_screener(const std::vector<PluginPosition> &positions, int slot,
                           const std::string &condition, int within, std::string *text,
                           std::string *err);

/* What `oxel formula` was asked for. */
struct FormulaArgs {
  int slot = 1;
  std::string style = "wiring";
  std::string signals; /* wiring: all by default; subchart: live */
  std::string when;    /* screener */
  int within = 1;      /* screener: the last bars the condition may have held on */
};

/* The text `oxel formula` prints; false with a one-line message. */
bool oxel_formula_command(const FormulaArgs &a, const std::vector<PluginPosition> &positions,
                          std::string *text, std::string *err);

#endif
