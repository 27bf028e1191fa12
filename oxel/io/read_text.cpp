/*
** read_text.cpp: bars from the host's text export (SH#600000.txt).
** GBK text: a title line (code, name, period, price adjustment), an
** optional blank line, a header line naming the columns in Chinese, rows
** separated by tabs, commas or runs of spaces, and a trailing source line.
** Intraday exports carry the time of day in a column of its own.
*/
#include "io/bars.h"
#include "io/readers.h"
#include "io/read_common.h"

#include <string>
#include <vector>

/* Splits at tabs, else at commas, else at runs of spaces; fields trimmed. */
static std::vector<std::string> split_fields(const std::string &line) {
  std::vector<std::string> fields;
  char sep = line.find('\t') != std::string::npos  ? '\t'
             : line.find(',') != std::string::npos ? ','
                                                   : ' ';
  size_t start = 0;
  for (;;) {
    if (sep == ' ') {
      start = line.find_first_not_of(' ', start);
      if (start == std::string::npos) break;
    }
    size_t end = line.find(sep, start);
    fields.push_back(oxel_trim(line.substr(start, end == std::string::npos ? end : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  while (!fields.empty() && fields.back().empty()) fields.pop_back();
  return fields;
}

static bool is_source_line(const std::string &line) {
  std::string t = oxel_trim(line);
  if (!t.empty() && t[0] == '#') t = oxel_trim(t.substr(1));
  return t.compare(0, 12, "数据来源") == 0;
}

static bool is_header_line(const std::string &line) {
  return line.find("开盘") != std::string::npos && line.find("收盘") != std::string::npos;
}

/* Maps the Chinese column names; false names the first missing one. */
static bool map_header(const std::vector<std::string> &fields, BarColumns *cols, std::string *why) {
  static const char *const names[6] = {"开盘", "最高", "最低", "收盘", "成交量", "成交额"};
  int dayCol = -1, timeCol = -1;
  for (size_t i = 0; i < fields.size(); i++) {
    int at = static_cast<int>(i);
    if (fields[i] == "日期" && dayCol < 0) dayCol = at;
    if (fields[i] == "时间" && timeCol < 0) timeCol = at;
    for (int k = 0; k < 6; k++)
      if (fields[i] == names[k] && cols->value[k] < 0) cols->value[k] = at;
  }
  /* 时间 alone heads the date column; after 日期 it is the time of day. */
  if (dayCol >= 0) {
    cols->date = dayCol, cols->dateName = "日期";
    if (timeCol >= 0) cols->time = timeCol, cols->timeName = "时间";
  } else if (timeCol >= 0) {
    cols->date = timeCol, cols->dateName = "时间";
  } else {
    *why = "header has no 日期 or 时间 column";
    return false;
  }
  return oxel_value_columns_found(cols, names, why);
}

/* The title "600000 浦发银行 日线 前复权" into the instrument fields. */
static void read_title(const std::string &name, const std::string &line, InstrumentBars *bars) {
  std::vector<std::string> t = split_fields(line);
  std::string fromName = oxel_code_from_filename(name);
  if (!t.empty()) {
    std::string market = fromName.size() > 7 ? fromName.substr(6) : "";
    bars->code = t[0] + market;
  }
  if (t.size() > 1) bars->name = t[1];
  if (t.size() > 2) bars->period = t[2];
  if (t.size() > 3) bars->adjustment = t[3];
  if (bars->code.empty()) bars->code = fromName;
}

bool oxel_read_text(const std::string &name, const std::string &bytes, InstrumentBars *out,
                    std::string *err) {
  std::string text;
  if (!oxel_text_utf8(bytes, false, &text)) {
    *err = oxel_text_fault(name, bytes);
    if (err->empty()) *err = name + ": not a text export (the text is neither GBK nor UTF-8)";
    return false;
  }
  std::vector<std::string> lines = oxel_split_lines(text);
  InstrumentBars bars;
  BarColumns cols;
  bool haveTitle = false, haveHeader = false;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string &line = lines[i];
    if (oxel_trim(line).empty()) continue;
    if (is_source_line(line)) break;
    if (!haveHeader && is_header_line(line)) {
      std::string why;
      if (!map_header(split_fields(line), &cols, &why)) {
        *err = name + ":" + std::to_string(i + 1) + ": " + why;
        return false;
      }
      haveHeader = true;
    } else if (!haveHeader && !haveTitle) {
      read_title(name, line, &bars);
      haveTitle = true;
    } else if (!haveHeader) {
      *err = name + ":" + std::to_string(i + 1) +
             ": expected the header line (日期 开盘 最高 最低 收盘 成交量 成交额)";
      return false;
    } else if (!oxel_add_row(name, i + 1, split_fields(line), cols, &bars, err)) {
      return false;
    }
  }
  if (!haveHeader) {
    *err = name + ": no header line (日期 开盘 最高 最低 收盘 成交量 成交额)";
    return false;
  }
  if (!oxel_check_rows(name, bars, err)) return false;
  if (!haveTitle) bars.code = oxel_code_from_filename(name);
  bars.source = name;
  bars.format = BarFormat::Text;
  bars.dateColumn = cols.time >= 0 || bars.dates.front().size() > 10 ? "datetime" : "date";
  *out = std::move(bars);
  return true;
}
