/*
** formula.h: host formulas that call the plug-in, generated from its
** position table, in four styles:
** - wiring:   both feeds, then every position as a plain output line;
** - overlay:  a main-chart formula: the two bands as lines, the turns and
**             confirmations as icons above the bar at its high (tops) or
**             below it at its low (bottoms); nothing else on the price axis;
** - subchart: a sub-window formula: flags and signs as sticks, one row each,
**             counts and ratios as lines, each with a color;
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

#include "expr.h"
#include "plugin.h"

#include <string>
#include <vector>

enum class FormulaStyle { Wiring, Overlay, Subchart, Screener };

/* "wiring", "overlay", "subchart", "screener"; false for anything else. */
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
** The subchart formula for the picked positions (price lines are left out:
** they belong on the price axis); false with a message when nothing is left.
*/
bool oxel_formula_subchart(const std::vector<const PluginPosition *> &picked, int slot,
                           std::string *text, std::string *err);

/*
** The screener formula for a condition over signal names and tokens
** (and, or, not, parentheses); false with a message for a condition that
** does not parse or names an unknown signal.
*/
bool oxel_formula_screener(const std::vector<PluginPosition> &positions, int slot,
                           const std::string &condition, std::string *text, std::string *err);

/* What `oxel formula` was asked for. */
struct FormulaArgs {
  int slot = 1;
  std::string style = "wiring";
  std::string signals; /* wiring: all by default; subchart: live */
  std::string when;    /* screener */
};

/* The text `oxel formula` prints; false with a one-line message. */
bool oxel_formula_command(const FormulaArgs &a, const std::vector<PluginPosition> &positions,
                          std::string *text, std::string *err);

#endif
