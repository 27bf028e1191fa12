/*
** formula.cpp: the host formula text.
*/
#include "formula.h"

// Writes the two feed assignments and then one output line per position in the order given: name x
// with token 7 on slot 2 becomes x:TDXDLL2(3, VOL, 7, 0);
std::string oxel_formula_text(const std::vector<PluginPosition> &positions, int slot) {
  std::string fn = "TDXDLL" + std::to_string(slot);
  std::string out;
  out += "{oxel: bind the plug-in to DLL slot " + std::to_string(slot) +
         "; generated from its position table}\n";
  out += "FEEDA:=" + fn + "(1, C, H, L);\n";
  out += "FEEDB:=" + fn + "(2, VOL, AMOUNT, O);\n";
  for (const PluginPosition &p : positions)
    out += p.name + ":" + fn + "(3, VOL, " + std::to_string(p.token) + ", 0);\n";
  return out;
}
