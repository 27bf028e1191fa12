/*
** formula.h: the host formula that wires the plug-in into a chart,
** generated from the plug-in's position table.
*/
#ifndef OXEL_FORMULA_H
#define OXEL_FORMULA_H

#include "plugin.h"

#include <string>
#include <vector>

/*
** The formula text for DLL slot `slot`: the two feed calls (function 1 with
** C, H, L; function 2 with VOL, AMOUNT, O), then one output line
** "name:TDXDLLn(3, VOL, token, 0);" per position, in position order. The
** text depends on nothing but its arguments.
*/
std::string oxel_formula_text(const std::vector<PluginPosition> &positions, int slot);

#endif
