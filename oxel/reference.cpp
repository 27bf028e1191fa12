/*
** reference.cpp: the signal reference, from the plug-in's position table.
** Every fact printed here comes from the table the plug-in exports; this
** file only lays it out.
*/
#include "reference.h"

#include "names.h"

#include <cstdio>

std::string oxel_value_kind_text(const PluginPosition &e) {
  switch (e.value) {
  case OXEL_VALUE_FLAG: return "flag 0/1";
  case OXEL_VALUE_SIGN: return "sign -1/0/1";
  case OXEL_VALUE_COUNT: return "count 0-" + std::to_string(e.countMax);
  case OXEL_VALUE_PRICE: return "price line";
  case OXEL_VALUE_PERCENT: return "percent";
  default: return "reserved, 0";
  }
}

bool oxel_value_fires(const PluginPosition &e) {
  return e.value == OXEL_VALUE_FLAG || e.value == OXEL_VALUE_SIGN || e.value == OXEL_VALUE_COUNT;
}

/* The direct set's signals are computed from the series the request passes. */
static bool uses_req(const PluginPosition &e) { return e.route == OXEL_ROUTE_DIRECT; }

static std::string warmup_text(const PluginPosition &e) {
  if (!oxel_position_live(e)) return "never";
  return e.warmup == 0 ? "bar 0" : "bar " + std::to_string(e.warmup);
}

/* What the warm-up means, in words: " (0 on the first bar)", " (0 on the first 46 bars)". */
static std::string warmup_words(const PluginPosition &e) {
  if (e.warmup == 0) return " (from the first bar on)";
  if (e.warmup == 1) return " (0 on the first bar)";
  return " (0 on the first " + std::to_string(e.warmup) + " bars)";
}

std::string oxel_wrap(const std::string &text, size_t width, size_t indent) {
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    size_t room = width - (out.empty() ? 0 : indent);
    if (!line.empty() && line.size() + 1 + word.size() > room) {
      out += (out.empty() ? "" : std::string(indent, ' ')) + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  if (!line.empty()) out += (out.empty() ? "" : std::string(indent, ' ')) + line + "\n";
  return out;
}

std::string oxel_reference_table(const std::vector<PluginPosition> &table) {
  size_t width = 4;
  for (const PluginPosition &e : table) width = e.name.size() > width ? e.name.size() : width;
  std::string out;
  char line[512];
  snprintf(line, sizeof line, "%-3s %-5s  %-*s  %-11s  %-8s  %-6s  %-3s  %s\n", "pos", "token",
           static_cast<int>(width), "name", "kind", "warm-up", "volume", "req", "reading");
  out += line;
  for (const PluginPosition &e : table) {
    snprintf(line, sizeof line, "%-3d %-5d  %-*s  %-11s  %-8s  %-6s  %-3s  %s\n", e.position,
             e.token, static_cast<int>(width), e.name.c_str(), oxel_value_kind_text(e).c_str(),
             warmup_text(e).c_str(), e.volumeUnit ? "unit" : "-", uses_req(e) ? "yes" : "-",
             e.reading.c_str());
    out += line;
  }
  out += "\nwarm-up: the first bar (from 0) on which the series can be nonzero; volume: "
         "\"unit\" where shares or lots change the values; req: computed from the request "
         "series (the formula's VOL, or --req).\n";
  return out;
}

std::string oxel_describe_text(const PluginPosition &e) {
  std::string out = e.name + " (position " + std::to_string(e.position) + ", token " +
                    std::to_string(e.token) + ")\n";
  out += "  kind:        " + oxel_value_kind_text(e) + "\n";
  if (oxel_position_live(e)) {
    out += "  warm-up:     " + warmup_text(e) + warmup_words(e) + "\n";
    out += std::string("  volume unit: ") +
           (e.volumeUnit ? "changes the values (shares or lots)" : "does not matter") + "\n";
    out += std::string("  request:     ") +
           (uses_req(e) ? "computed from the request series (VOL in the generated formulas)"
                        : "not used") +
           "\n";
  }
  out += "  reading:     " + oxel_wrap(e.reading, 78 - 15, 15);
  out += "\n" + oxel_wrap(e.definition, 78, 0);
  return out;
}

/* Pipes in a Markdown table cell would end the cell. */
static std::string cell(const std::string &s) {
  std::string r;
  for (char c : s) r += c == '|' ? std::string("\\|") : std::string(1, c);
  return r;
}

std::string oxel_host_functions_markdown() {
  static const char *const ROWS[][3] = {
      {"EMA factor 2/N (`highEma20`, `lowEma20`, MACD, overheat)", "`EMA(X,N)`, factor 2/(N+1)",
       "`highEma20` is the host's `EMA(H,19)` to rounding, not `EMA(H,20)`; `lowEma20` likewise "
       "`EMA(L,19)`"},
      {"MACD(12,26,9) (`deaPositive`, `activeUp`, `activeDown`)", "`MACD(12,26,9)`",
       "it is the host's MACD(11,25,8): `deaPositive` follows the sign of that DEA"},
      {"SMA, seeded at bar 0 (the KDJ and the 47-bar stochastic)", "`SMA(X,N,M)`, seeded at bar N",
       "the KDJ-based series agree only after the first few dozen bars"},
      {"HHV, LLV, COUNT with period 0", "`HHV(X,0)` etc.: \"since the first bar\"",
       "in the plug-in NaN (written as 0) for HHV/LLV, 0 for COUNT"},
      {"REF on the first bars", "`REF(X,1)`: the first bars take the first value",
       "in the plug-in missing (written as 0)"},
      {"CROSS (inside the turn confirmations)", "`CROSS(A,B)`",
       "the plug-in's has a margin of 1e-9 (relative above 1) and counts a touch followed by a "
       "rise as a cross"},
  };
  std::string out = "| Plug-in | Host function | How they relate |\n|---|---|---|\n";
  for (const auto &r : ROWS) out += std::string("| ") + r[0] + " | " + r[1] + " | " + r[2] + " |\n";
  return out;
}

std::string oxel_reference_markdown(const std::vector<PluginPosition> &table) {
  std::string out =
      "# Signal reference\n\n"
      "Generated by `oxel list --markdown` from the plug-in's position table; do not edit.\n\n"
      "A formula asks for a signal with `TDXDLLn(3, VOL, TOKEN, 0)` after the two feed calls\n"
      "(`oxel formula` writes them). Every series has one value per bar. A flag is 1 on the\n"
      "bars where it holds and 0 elsewhere; the warm-up is the first bar, counted from 0, on\n"
      "which a series can be nonzero at all, by the length of its windows and averages. The\n"
      "host reads a missing value as 0.\n\n"
      "| Position | Token | Name | Kind | Warm-up | Request series | Reading |\n"
      "|---|---|---|---|---|---|---|\n";
  for (const PluginPosition &e : table)
    out += "| " + std::to_string(e.position) + " | " + std::to_string(e.token) + " | " +
           (oxel_position_live(e) ? "[`" + e.name + "`](#" + e.name + ")" : "`" + e.name + "`") +
           " | " + oxel_value_kind_text(e) + " | " + warmup_text(e) + " | " +
           (uses_req(e) ? "yes" : "") + " | " + cell(e.reading) + " |\n";
  for (const PluginPosition &e : table) {
    if (!oxel_position_live(e)) continue;
    out += "\n## <a id=\"" + e.name + "\"></a>" + e.name + "\n\n";
    out += "Position " + std::to_string(e.position) + ", token " + std::to_string(e.token) + "; " +
           oxel_value_kind_text(e) + "; warm-up " + warmup_text(e) + "; " +
           (e.volumeUnit ? "its values change with the unit of volume (shares or lots)"
                         : "the unit of volume does not matter") +
           (uses_req(e) ? "; computed from the request series" : "") + ".\n\n";
    out += "*" + e.reading + ".*\n\n" + e.definition + "\n";
  }
  out += "\n## The plug-in's series are not the host's functions\n\n"
         "Several signals are built from averages and windows named like the host's own formula\n"
         "functions, but they follow the plug-in's conventions, not the host's:\n\n" +
         oxel_host_functions_markdown();
  return out;
}
