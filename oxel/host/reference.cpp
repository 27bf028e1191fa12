/*
** reference.cpp: the signal reference, from the plug-in's position table.
** Every fact printed here comes from the table the plug-in exports; this
** file only lays it out.
*/
#include "host/reference.h"

#include "host/names.h"
#include "io/write.h"

#include <algorithm>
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

static std::string table_en(const std::vector<PluginPosition> &table) {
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

static std::string describe_en(const PluginPosition &e) {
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

static std::string markdown_en(const std::vector<PluginPosition> &table) {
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

/* ---------------------------------------------------------------- Chinese */

std::string oxel_value_kind_zh(const PluginPosition &e) {
  switch (e.value) {
  case OXEL_VALUE_FLAG: return "标志 0/1";
  case OXEL_VALUE_SIGN: return "方向 -1/0/1";
  case OXEL_VALUE_COUNT: return "计数 0-" + std::to_string(e.countMax);
  case OXEL_VALUE_PRICE: return "价格线";
  case OXEL_VALUE_PERCENT: return "百分比";
  default: return "保留，恒为 0";
  }
}

/* The warm-up as a Chinese reader counts bars: from the first, not from 0. */
static std::string warmup_zh(const PluginPosition &e) {
  if (!oxel_position_live(e)) return "恒为 0";
  if (e.warmup == 0) return "自第一根起";
  if (e.warmup == 1) return "第一根恒为 0";
  return "前 " + std::to_string(e.warmup) + " 根恒为 0";
}

/* Closing punctuation stays on the line of what it closes. */
static bool closes(const std::string &ch) {
  static const char *const MARKS[] = {"，", "。", "、", "；", "：", "）", "”", "！",
                                      "？", ",",  ".",  ";",  ":",  ")",  "%"};
  for (const char *m : MARKS)
    if (ch == m) return true;
  return false;
}

std::string oxel_wrap_wide(const std::string &text, size_t width, size_t indent) {
  /* Units: a run of ASCII without spaces, or one other character; spaces only separate. */
  std::vector<std::string> units;
  std::vector<bool> spaced; /* a space before the unit */
  bool space = false;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ') {
      space = true, i++;
      continue;
    }
    size_t len = 1;
    if (c >= 0x80) {
      uint32_t cp = 0;
      len = oxel_utf8_char(text, i, &cp);
      if (len == 0) len = 1;
    } else {
      while (i + len < text.size() && text[i + len] != ' ' &&
             static_cast<unsigned char>(text[i + len]) < 0x80)
        len++;
    }
    std::string u = text.substr(i, len);
    i += len;
    if (!units.empty() && !space && closes(u)) {
      units.back() += u;
    } else {
      units.push_back(u);
      spaced.push_back(space);
    }
    space = false;
  }
  std::string out, line;
  size_t lineWidth = 0;
  for (size_t k = 0; k < units.size(); k++) {
    size_t room = width - (out.empty() ? 0 : indent);
    size_t w = oxel_text_width(units[k]) + (spaced[k] && !line.empty() ? 1 : 0);
    if (!line.empty() && lineWidth + w > room) {
      out += (out.empty() ? "" : std::string(indent, ' ')) + line + "\n";
      line.clear(), lineWidth = 0;
      w = oxel_text_width(units[k]);
    }
    if (spaced[k] && !line.empty()) line += " ";
    line += units[k];
    lineWidth += w;
  }
  if (!line.empty()) out += (out.empty() ? "" : std::string(indent, ' ')) + line + "\n";
  return out;
}

static std::string table_zh(const std::vector<PluginPosition> &table) {
  size_t width = 4, zh = 6;
  for (const PluginPosition &e : table) {
    width = std::max(width, e.name.size());
    zh = std::max(zh, oxel_text_width(e.nameZh));
  }
  auto row = [&](const std::string &pos, const std::string &token, const std::string &name,
                 const std::string &nameZh, const std::string &kind, const std::string &warmup,
                 const std::string &unit, const std::string &req, const std::string &reading) {
    return oxel_pad(pos, 5) + oxel_pad(token, 7) + oxel_pad(name, width + 2) +
           oxel_pad(nameZh, zh + 2) + oxel_pad(kind, 13) + oxel_pad(warmup, 16) +
           oxel_pad(unit, 8) + oxel_pad(req, 6) + reading + "\n";
  };
  std::string out = row("位置", "编号", "名称", "中文名", "类型", "预热", "量单位", "传入", "解读");
  for (const PluginPosition &e : table)
    out += row(std::to_string(e.position), std::to_string(e.token), e.name, e.nameZh,
               oxel_value_kind_zh(e), warmup_zh(e), e.volumeUnit ? "有关" : "-",
               uses_req(e) ? "是" : "-", e.readingZh);
  out += "\n名称：公式和文件里用的标识（不分大小写）；预热：序列因均线和窗口长度恒为 0 "
         "的开头几根K线；量单位：“有关”表示成交量按股还是按手会改变数值；传入：由公式传入的"
         "序列计算（公式中的 VOL，或 --req）。\n";
  return out;
}

static std::string describe_zh(const PluginPosition &e) {
  std::string out = e.name + " " + e.nameZh + "（位置 " + std::to_string(e.position) + "，编号 " +
                    std::to_string(e.token) + "）\n";
  out += "  类型：      " + oxel_value_kind_zh(e) + "\n";
  if (oxel_position_live(e)) {
    out += "  预热：      " + warmup_zh(e) + "\n";
    out += std::string("  成交量单位：") + (e.volumeUnit ? "有关（按股或按手数值不同）" : "无关") +
           "\n";
    out += std::string("  传入序列：  ") +
           (uses_req(e) ? "由公式传入的序列计算（生成的公式中为 VOL）" : "不使用") + "\n";
  }
  out += "  解读：      " + oxel_wrap_wide(e.readingZh, 78 - 14, 14);
  out += "\n定义（英文原文）：\n" + oxel_wrap(e.definition, 78, 0);
  return out;
}

static std::string host_functions_zh() {
  static const char *const ROWS[][3] = {
      {"EMA 系数 2/N（`highEma20`、`lowEma20`、MACD、过热）", "`EMA(X,N)`，系数 2/(N+1)",
       "`highEma20` 在舍入误差内即行情软件的 `EMA(H,19)`，而非 `EMA(H,20)`；`lowEma20` 同理为 "
       "`EMA(L,19)`"},
      {"MACD(12,26,9)（`deaPositive`、`activeUp`、`activeDown`）", "`MACD(12,26,9)`",
       "相当于行情软件的 MACD(11,25,8)：`deaPositive` 跟随该 DEA 的正负"},
      {"SMA 自第 0 根起算（KDJ(9,3,3) 与 D47 所用的 KDJ(47,3,3)）", "`SMA(X,N,M)`，自第 N 根起算",
       "基于 KDJ 的序列要在开头几十根之后才一致"},
      {"周期为 0 的 HHV、LLV、COUNT", "`HHV(X,0)` 等：“自第一根起”",
       "插件中 HHV/LLV 为缺失值（写作 0），COUNT 为 0"},
      {"开头几根的 REF", "`REF(X,1)`：开头几根取第一个值", "插件中为缺失值（写作 0）"},
      {"CROSS（用于拐头确认）", "`CROSS(A,B)`",
       "插件的 CROSS 有 1e-9 的容差（大于 1 时按相对值），先持平后上升也算交叉"},
  };
  std::string out = "| 插件 | 行情软件函数 | 二者关系 |\n|---|---|---|\n";
  for (const auto &r : ROWS) out += std::string("| ") + r[0] + " | " + r[1] + " | " + r[2] + " |\n";
  return out;
}

static std::string markdown_zh(const std::vector<PluginPosition> &table) {
  std::string out =
      "# 信号说明\n\n"
      "由 `oxel list --markdown --lang zh` 从插件的信号表生成，请勿手工修改。\n\n"
      "公式先调用两次送数函数，再用 `TDXDLLn(3, VOL, 编号, 0)` 取一个信号（`oxel formula` "
      "会生成完整公式）。"
      "每个序列每根K线一个值。标志在条件成立的K线上为 1，其余为 0；预热指序列因均线和窗口长度"
      "恒为 0 的开头几根K线。行情软件把缺失值读作 0。公式和文件里用英文名称（不分大小写），"
      "中文名只用于显示。\n\n"
      "| 位置 | 编号 | 名称 | 中文名 | 类型 | 预热 | 传入序列 | 解读 |\n"
      "|---|---|---|---|---|---|---|---|\n";
  for (const PluginPosition &e : table)
    out += "| " + std::to_string(e.position) + " | " + std::to_string(e.token) + " | " +
           (oxel_position_live(e) ? "[`" + e.name + "`](#" + e.name + ")" : "`" + e.name + "`") +
           " | " + e.nameZh + " | " + oxel_value_kind_zh(e) + " | " + warmup_zh(e) + " | " +
           (uses_req(e) ? "是" : "") + " | " + cell(e.readingZh) + " |\n";
  for (const PluginPosition &e : table) {
    if (!oxel_position_live(e)) continue;
    out += "\n## <a id=\"" + e.name + "\"></a>" + e.name + " " + e.nameZh + "\n\n";
    out += "位置 " + std::to_string(e.position) + "，编号 " + std::to_string(e.token) + "；" +
           oxel_value_kind_zh(e) + "；预热：" + warmup_zh(e) + "；" +
           (e.volumeUnit ? "数值随成交量单位（股或手）而变" : "与成交量单位无关") +
           (uses_req(e) ? "；由传入序列计算" : "") + "。\n\n";
    out += "**" + e.readingZh + "。**\n\n定义（英文原文）：" + e.definition + "\n";
  }
  out += "\n## 插件的序列不等于行情软件的同名函数\n\n"
         "有些信号用到的均线和窗口与行情软件自带的公式函数同名，但遵循插件自己的约定：\n\n" +
         host_functions_zh();
  return out;
}

std::string oxel_reference_table(const std::vector<PluginPosition> &table, Lang lang) {
  return lang == Lang::Zh ? table_zh(table) : table_en(table);
}

std::string oxel_describe_text(const PluginPosition &e, Lang lang) {
  return lang == Lang::Zh ? describe_zh(e) : describe_en(e);
}

std::string oxel_reference_markdown(const std::vector<PluginPosition> &table, Lang lang) {
  return lang == Lang::Zh ? markdown_zh(table) : markdown_en(table);
}
