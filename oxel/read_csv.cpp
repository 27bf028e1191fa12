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

/*
** The fields of a line. A field may be quoted ("2024-01-02", "1,5" keeps its
** comma, "" is a quote); the quotes are dropped, the spaces outside kept
** for the trim.
*/
static std::vector<std::string> split_commas(const std::string &line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"', i++;
    } else if (c == '"' && (quoted || oxel_trim(fields.back()).empty())) {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

/* Finds the required columns in the header; false names the first missing one. */
static bool map_header(const std::vector<std::string> &fields, BarColumns *cols,
                       std::string *why) {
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

bool oxel_read_csv(const std::string &name, const std::string &bytes, Bars *out,
                   std::string *err) {
  std::string text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
  std::vector<std::string> lines = oxel_split_lines(text);
  Bars bars;
  BarColumns cols;
  bool haveHeader = false;
  for (size_t i = 0; i < lines.size(); i++) {
    if (oxel_trim(lines[i]).empty()) continue;
    std::vector<std::string> fields = split_commas(lines[i]);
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
    for (std::string &f : fields) f = oxel_trim(f);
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
