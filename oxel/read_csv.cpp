/*
** read_csv.cpp: bars from a CSV file.
** The header names the columns (date or datetime, open, high, low, close,
** volume, amount, in any order, case and surrounding quotes ignored); other
** columns are ignored. Every row must give every one of those a value.
*/
#include "bars.h"
#include "read_common.h"

#include <string>
#include <vector>

static std::string lower_trim(const std::string &s) {
  std::string t = oxel_trim(s);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  for (char &c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

/* Appends the field line[from, to), spaces and tabs at both ends dropped. */
static void add_trimmed(const std::string &line, size_t from, size_t to,
                        std::vector<std::string> *fields, size_t *count) {
  while (from < to && (line[from] == ' ' || line[from] == '\t' || line[from] == '\r')) from++;
  while (to > from && (line[to - 1] == ' ' || line[to - 1] == '\t' || line[to - 1] == '\r')) to--;
  if (*count == fields->size()) fields->emplace_back();
  (*fields)[(*count)++].assign(line, from, to - from);
}

/*
** The fields of a line, trimmed, into fields (its strings reused from line
** to line). A field may be quoted ("2024-01-02", "1,5" keeps its comma, ""
** is a quote); the quotes are dropped.
*/
static void split_commas(const std::string &line, std::vector<std::string> *fields) {
  size_t count = 0;
  if (line.find('"') == std::string::npos) {
    size_t start = 0;
    for (;;) {
      size_t comma = line.find(',', start);
      add_trimmed(line, start, comma == std::string::npos ? line.size() : comma, fields, &count);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    fields->resize(count);
    return;
  }
  std::string f;
  bool quoted = false;
  for (size_t i = 0; i <= line.size(); i++) {
    char c = i < line.size() ? line[i] : ',';
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      f += '"', i++;
    } else if (c == '"' && (quoted || f.find_first_not_of(" \t") == std::string::npos)) {
      quoted = !quoted;
      if (quoted) f.clear();
    } else if ((c == ',' && !quoted) || i == line.size()) {
      add_trimmed(f, 0, f.size(), fields, &count);
      f.clear();
    } else {
      f += c;
    }
  }
  fields->resize(count);
}

/* Finds the required columns in the header; false names the first missing one. */
static bool map_header(const std::vector<std::string> &fields, BarColumns *cols, std::string *why) {
  static const char *const names[6] = {"open", "high", "low", "close", "volume", "amount"};
  for (size_t i = 0; i < fields.size(); i++) {
    std::string f = lower_trim(fields[i]);
    if ((f == "date" || f == "datetime") && cols->date < 0) {
      cols->date = static_cast<int>(i);
      cols->dateName = f;
    }
    for (int k = 0; k < 6; k++)
      if (f == names[k] && cols->value[k] < 0) cols->value[k] = static_cast<int>(i);
  }
  if (cols->date < 0) {
    *why = "header has no date or datetime column";
    return false;
  }
  return oxel_value_columns_found(cols, names, why);
}

bool oxel_read_csv(const std::string &name, const std::string &bytes, InstrumentBars *out,
                   std::string *err) {
  size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  /* Lines end at '\n' (a '\r' before it dropped), or at '\r' alone where no '\n' is. */
  char sep =
      bytes.find('\n') == std::string::npos && bytes.find('\r') != std::string::npos ? '\r' : '\n';
  InstrumentBars bars;
  BarColumns cols;
  bool haveHeader = false;
  std::string line;
  std::vector<std::string> fields;
  for (size_t i = 0; start < bytes.size(); i++) {
    size_t end = bytes.find(sep, start);
    if (end == std::string::npos) end = bytes.size();
    line.assign(bytes, start, end - start);
    start = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    split_commas(line, &fields);
    if (!haveHeader) {
      std::string why;
      if (!map_header(fields, &cols, &why)) {
        *err = name + ":" + std::to_string(i + 1) + ": " + why;
        return false;
      }
      bars.dateColumn = cols.dateName;
      haveHeader = true;
      continue;
    }
    if (!oxel_add_row(name, i + 1, fields, cols, &bars, err)) return false;
  }
  if (!haveHeader) {
    *err = name + ": no header line";
    return false;
  }
  if (!oxel_check_rows(name, bars, err)) return false;
  bars.source = name;
  bars.format = BarFormat::Csv;
  bars.code = oxel_code_from_filename(name);
  *out = std::move(bars);
  return true;
}
