/*
** formula.cpp: host formulas that call the plug-in, in four styles.
*/
#include "host/formula.h"

#include "host/names.h"

// Writes formula texts that feed bars to the plug-in and then draw or test its signals. The
// command checks the style and the options that go with it, settles the signal list, and passes
// the picked positions, or the whole table for the overlay and the screener, to that style's
// writer. Each writer puts a header in braces and the two feed calls first, then adds its requests
// through one shared helper. On failure the message is in err and the text is left untouched.
static std::string fn_of(int slot) { return "TDXDLL" + std::to_string(slot); }

// A request carries only VOL, a token and 0, so the prices reach the plug-in through these two
// lines, which have to stand ahead of the requests.
static std::string feeds(int slot) {
  std::string fn = fn_of(slot);
  return "FEEDA:=" + fn + "(1, C, H, L);\nFEEDB:=" + fn + "(2, VOL, AMOUNT, O);\n";
}

// Ends without a semicolon so that callers can append a color or NODRAW.
static std::string request(const PluginPosition &p, int slot) {
  return fn_of(slot) + "(3, VOL, " + std::to_string(p.token) + ", 0)";
}

bool oxel_formula_style_from_name(const std::string &name, FormulaStyle *style) {
  static const struct {
    const char *name;
    FormulaStyle style;
  } STYLES[] = {{"wiring", FormulaStyle::Wiring},
                {"overlay", FormulaStyle::Overlay},
                {"subchart", FormulaStyle::Subchart},
                {"values", FormulaStyle::Values},
                {"screener", FormulaStyle::Screener}};
  for (const auto &s : STYLES)
    if (name == s.name) return *style = s.style, true;
  return false;
}

std::string oxel_formula_text(const std::vector<PluginPosition> &positions, int slot) {
  std::string out = "{oxel: bind the plug-in to DLL slot " + std::to_string(slot) +
                    "; generated from its position table}\n" + feeds(slot);
  // A single colon makes a named output of the host formula; the := used for feeds and variables
  // only stores a value.
  for (const PluginPosition &p : positions) out += p.name + ":" + request(p, slot) + ";\n";
  return out;
}

/* --------------------------------------------------------------- overlay */

/*
** What the overlay draws on the price axis. Icons 1 and 2 are the host's
** up and down arrows; the confirmations take marks of their own so that
** they stand apart from the turns they follow.
*/
static const struct {
  // Looked up in the position table when the overlay is written; if one name is missing, the whole
  // overlay fails.
  const char *name;
  const char *color; /* lines */
  bool top;          /* icons: above the bar at its high, else below at its low */
  int icon;          /* 0: a line */
} OVERLAY[] = {
    {"highEma20", "COLORMAGENTA", false, 0},
    {"lowEma20", "COLORCYAN", false, 0},
    {"highTurn", "", true, 2},
    {"highTurnConfirmed", "", true, 6},
    {"turnDownAboveConfirm", "", true, 8},
    {"repeatedHighTurnSignal", "", true, 4},
    {"lowTurn", "", false, 1},
};

bool oxel_formula_overlay(const std::vector<PluginPosition> &positions, int slot, std::string *text,
                          std::string *err) {
  // Collected apart because the table mixes lines and icons, while each DRAWICON names a variable
  // that must be defined before it.
  std::string lines, vars, icons;
  for (const auto &o : OVERLAY) {
    const PluginPosition *p = oxel_name_find(positions, o.name, err);
    if (p == nullptr) return false;
    if (o.icon == 0) {
      lines += p->name + ":" + request(*p, slot) + ", " + o.color + ";\n";
      continue;
    }
    vars += p->name + ":=" + request(*p, slot) + ";\n";
    // For lowTurn this gives DRAWICON(lowTurn, L, 1);
    icons +=
        "DRAWICON(" + p->name + ", " + (o.top ? "H" : "L") + ", " + std::to_string(o.icon) + ");\n";
  }
  *text = "{oxel overlay for DLL slot " + std::to_string(slot) +
          ": a main-chart formula. The bands as lines; tops as icons at the bar's high, "
          "bottoms at its low}\n" +
          feeds(slot) + lines + vars + icons;
  return true;
}

/* -------------------------------------------------------------- subchart */

/* Standard colors, taken in turn; none is the window's usual background. */
static const char *const COLORS[] = {"COLORRED",    "COLORGREEN",     "COLORBLUE",   "COLORMAGENTA",
                                     "COLORCYAN",   "COLORBROWN",     "COLORLIRED",  "COLORLIGREEN",
                                     "COLORLIBLUE", "COLORLIMAGENTA", "COLORLICYAN", "COLORGRAY"};
// Colors are picked modulo this count, so a thirteenth signal starts again at COLORRED.
static const size_t COLOR_COUNT = sizeof COLORS / sizeof COLORS[0];

/* The kinds drawn as a row of the subchart: one band of height 1 each. */
static bool is_row(const PluginPosition &p) {
  // Kinds not listed here get no row; the caller names the percentages among them in the header.
  return p.value == OXEL_VALUE_FLAG || p.value == OXEL_VALUE_SIGN || p.value == OXEL_VALUE_ZERO ||
         p.value == OXEL_VALUE_COUNT;
}

/* A bound in a row: two decimals are enough for rows 0.15 high. */
static std::string at(int row, int hundredths) {
  // Whole hundredths keep the digits exact: row 3 with 15 is 315, written 3.15, and row 2 with 5
  // is 205, written 2.05 with its zero kept.
  int v = row * 100 + hundredths;
  std::string s =
      std::to_string(v / 100) + "." + std::to_string(v % 100 / 10) + std::to_string(v % 10);
  return s;
}

/* A multiple of 1/100 as the language writes it: 0.14. */
static std::string hundredths(int h) { return at(0, h); }

/*
** One row at height base (the band base + 0.15 to base + 0.85): its
** request as a named output that is not drawn, so that the host's title
** line shows its value under its name in its color; the sticks; and its
** name written at the row on the last bar.
*/
static std::string subchart_row(const PluginPosition &p, int slot, int base, const char *color) {
  // This line comes first because the sticks below refer to the output by its name.
  std::string out = p.name + ":" + request(p, slot) + ", NODRAW, " + color + ";\n";
  std::string label = p.name;
  if (p.value == OXEL_VALUE_SIGN) {
    // A sign uses half the band from its middle: in the row at base 2, a positive value runs from
    // 2.50 to 2.85 and a negative one from 2.15 to 2.50.
    out += "STICKLINE(" + p.name + ">0, " + at(base, 50) + ", " + at(base, 85) +
           ", 6, 0), COLORRED;\n";
    out += "STICKLINE(" + p.name + "<0, " + at(base, 15) + ", " + at(base, 50) +
           ", 6, 0), COLORGREEN;\n";
    label += " +1 red, -1 green";
  } else if (p.value == OXEL_VALUE_COUNT && p.countMax > 0) {
    /* A count fills its band in proportion: countMax reaches the top. */
    int per = 70 / p.countMax;
    // The step is rounded down to whole hundredths, so a count up to countMax stays within the
    // band: a countMax of 5 gives 0.14 a unit and a top of 0.85, while 4 gives 0.17 and a top of
    // 0.83.
    out += "STICKLINE(" + p.name + ">0, " + at(base, 15) + ", " + at(base, 15) + "+" + p.name +
           "*" + hundredths(per) + ", 6, 0), " + color + ";\n";
    label += " 0-" + std::to_string(p.countMax) + " as stick height";
  } else {
    // The value itself is the condition, so any nonzero value draws the full stick. A count
    // without a positive countMax also ends up here, as there is nothing to scale by.
    out += "STICKLINE(" + p.name + ", " + at(base, 15) + ", " + at(base, 85) + ", 6, 0), " + color +
           ";\n";
  }
  // Bound to the last bar so that the label appears once and not on every bar.
  out += "DRAWTEXT(ISLASTBAR, " + at(base, 50) + ", '" + label + "'), " + color + ";\n";
  return out;
}

bool oxel_formula_subchart(const std::vector<const PluginPosition *> &picked, int slot,
                           std::string *text, std::string *err) {
  // Holds pointers to the caller's positions, which must outlive this call.
  std::vector<const PluginPosition *> rows;
  std::string elsewhere;
  for (const PluginPosition *p : picked) {
    if (is_row(*p))
      rows.push_back(p);
    else if (p->value == OXEL_VALUE_PERCENT)
      elsewhere += (elsewhere.empty() ? "" : ", ") + p->name;
  }
  // Mixed picks are fine as long as one row remains; only a pick without any row is an error.
  if (rows.empty()) {
    *err = "the subchart draws flags, signs and counts as rows; price lines belong on the price "
           "axis (--style overlay) and percentages on an axis of their own (--style values)";
    return false;
  }
  std::string draw;
  // Three signals get the bases 2, 1 and 0, so the first one given ends up on top.
  int n = static_cast<int>(rows.size());
  /* Row r (0 at the top) is the band from n-1-r + 0.15 to n-1-r + 0.85. */
  for (int r = 0; r < n; r++)
    draw += subchart_row(*rows[static_cast<size_t>(r)], slot, n - 1 - r,
                         COLORS[static_cast<size_t>(r) % COLOR_COUNT]);
  *text = "{oxel subchart for DLL slot " + std::to_string(slot) +
          ": a sub-window formula. One row per signal from the top in the order given, named "
          "at the last bar; the title line shows each value. Flags as sticks, signs up or down, "
          "counts as sticks as high as the count" +
          (elsewhere.empty()
               ? ""
               : "; not drawn here (a scale of their own: --style values): " + elsewhere) +
          "}\n" + feeds(slot) + draw;
  return true;
}

/* ---------------------------------------------------------------- values */

bool oxel_formula_values(const std::vector<const PluginPosition *> &picked, int slot,
                         std::string *text, std::string *err) {
  std::string lines;
  size_t k = 0;
  for (const PluginPosition *p : picked) {
    // One unsuitable signal refuses the whole list here, whereas the subchart leaves it out and
    // draws the rest.
    if (p->value != OXEL_VALUE_PERCENT && p->value != OXEL_VALUE_COUNT) {
      *err = p->name + " is not a percentage or a count: flags go in --style subchart, price "
                       "lines in --style overlay";
      return false;
    }
    lines += p->name + ":" + request(*p, slot) + ", " + COLORS[k++ % COLOR_COUNT] + ";\n";
  }
  // Reached only with an empty pick, since an unsuitable signal has already returned above.
  if (lines.empty()) {
    *err = "the values style draws percentages and counts; name them with --signals";
    return false;
  }
  *text = "{oxel values for DLL slot " + std::to_string(slot) +
          ": a sub-window formula. Percentages and counts as lines on their own axis, with the "
          "zero line}\n" +
          feeds(slot) + lines + "ZERO:0, COLORGRAY, DOTLINE;\n";
  return true;
}

/* -------------------------------------------------------------- screener */

bool oxel_formula_screener(const std::vector<PluginPosition> &positions, int slot,
                           const std::string &condition, int within, std::string *text,
                           std::string *err) {
  Expr expr;
  // Lets a condition name signals the way the position table does; the reason for a failed lookup
  // goes to why, and binding puts the column in front of it.
  auto lookup = [&](const std::string &word, int32_t *position, std::string *why) {
    const PluginPosition *p = oxel_name_find(positions, word, why);
    if (p) *position = p->position;
    return p != nullptr;
  };
  // Binding runs only after a successful parse, and whichever step fails has filled err, which is
  // then prefixed with the option's name.
  if (!oxel_expr_parse(condition, &expr, err) || !oxel_expr_bind(&expr, lookup, err)) {
    *err = "--when: " + *err;
    return false;
  }
  std::string vars;
  for (int32_t position : oxel_expr_positions(expr)) {
    // Positions count from 1 and serve directly as an index, so the table must hold position k at
    // index k - 1.
    const PluginPosition &p = positions[static_cast<size_t>(position - 1)];
    vars += p.name + ":=" + request(p, slot) + ";\n";
  }
  // Writes the table's name whatever the user typed, so a token in the condition comes out as the
  // variable defined above.
  auto leaf = [&](const ExprWord &w) {
    return positions[static_cast<size_t>(w.position - 1)].name;
  };
  // The host's not is written as a call: not a and b becomes NOT(a) AND b.
  ExprSyntax host;
  host.andOp = " AND ";
  host.orOp = " OR ";
  host.notOpen = "NOT(";
  host.notClose = ")";
  std::string cond = oxel_expr_render(expr, leaf, host);
  // The same tree in the condition's own syntax, for the header that people read.
  std::string plain = oxel_expr_render(expr, leaf, ExprSyntax());
  std::string bars = std::to_string(within);
  /* EXIST(X, N): X held on the bar or on one of the N - 1 before, as scan --within counts. */
  if (within > 1) cond = "EXIST(" + cond + ", " + bars + ")";
  *text =
      "{oxel screener for DLL slot " + std::to_string(slot) + ": selects where " + plain +
      (within > 1 ? " held on any of the last " + bars + " bars}\n" : " holds on the last bar}\n") +
      feeds(slot) + vars + cond + ";\n";
  return true;
}

/* ------------------------------------------------------------- the command */

/* The values style's signals by default: the live percentages, by name. */
static std::string values_default(const std::vector<PluginPosition> &positions) {
  // Joined by commas so that the result can stand in for a --signals value.
  std::string names;
  for (const PluginPosition &p : positions)
    if (p.value == OXEL_VALUE_PERCENT) names += (names.empty() ? "" : ",") + p.name;
  return names;
}

bool oxel_formula_command(const FormulaArgs &a, const std::vector<PluginPosition> &positions,
                          std::string *text, std::string *err) {
  FormulaStyle style;
  if (!oxel_formula_style_from_name(a.style, &style)) {
    *err = "unknown formula style '" + a.style +
           "'; one of wiring, overlay, subchart, values, screener";
    return false;
  }
  // Options that do not fit the style are refused rather than ignored. --within is judged by its
  // value, so giving 1 passes with any style; if both options are wrong, the message names --when.
  if (style != FormulaStyle::Screener && (!a.when.empty() || a.within != 1)) {
    *err = std::string(a.when.empty() ? "--within" : "--when") + " is for --style screener";
    return false;
  }
  if ((style == FormulaStyle::Overlay || style == FormulaStyle::Screener) && !a.signals.empty()) {
    *err = std::string("--signals is for --style wiring, subchart and values") +
           (style == FormulaStyle::Screener ? "; the screener takes --when" : "");
    return false;
  }
  std::vector<const PluginPosition *> picked;
  // A list given by the user wins over the style's default.
  std::string spec = !a.signals.empty()              ? a.signals
                     : style == FormulaStyle::Wiring ? "all"
                     : style == FormulaStyle::Values ? values_default(positions)
                                                     : "live";
  switch (style) {
  case FormulaStyle::Wiring: {
    if (!oxel_names_pick(positions, spec, &picked, err)) return false;
    // The pick yields pointers into the table, while the wiring writer takes a vector of
    // positions, hence the copies.
    std::vector<PluginPosition> chosen;
    for (const PluginPosition *p : picked) chosen.push_back(*p);
    *text = oxel_formula_text(chosen, a.slot);
    return true;
  }
  case FormulaStyle::Overlay: return oxel_formula_overlay(positions, a.slot, text, err);
  case FormulaStyle::Subchart:
    // A failed pick stops here with its own message in err, and the writer is not called.
    return oxel_names_pick(positions, spec, &picked, err) &&
           oxel_formula_subchart(picked, a.slot, text, err);
  case FormulaStyle::Values:
    return oxel_names_pick(positions, spec, &picked, err) &&
           oxel_formula_values(picked, a.slot, text, err);
  case FormulaStyle::Screener:
    // Caught before parsing so that the message can show an example. A condition of blanks alone
    // gets past this test and is refused by the parser as empty.
    if (a.when.empty()) {
      *err = "--style screener needs --when, e.g. --when \"lowTurn and deaPositive\"";
      return false;
    }
    return oxel_formula_screener(positions, a.slot, a.when, a.within, text, err);
  }
  return false;
}
