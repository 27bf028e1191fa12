/*
** read_common.cpp: row checks shared by the text readers.
*/
#include "io/read_common.h"

// Checks one row of text fields and turns it into a stamp and six doubles, stopping at the first
// fault with a message that starts "name:line: ". oxel_add_row passes the last stored stamp to
// oxel_parse_row, which reads the date first, then its order, then the six values, and the bar is
// appended only when all of them pass. The column indexes and names must be filled in beforehand,
// the value names by oxel_value_columns_found.
std::string oxel_trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string oxel_shown(const std::string &text) {
  /* Cut at 40 bytes, but not inside a UTF-8 character. */
  size_t limit = text.size();
  if (limit > 40) {
    // text[limit] is the first byte dropped, so while it is a continuation byte the cut moves back
    // to that character's lead byte. With 14 three-byte characters (42 bytes), byte 40 is inside
    // the one starting at 39, so 39 bytes are kept.
    limit = 40;
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) limit--;
  }
  std::string s;
  for (size_t i = 0; i < limit; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // One byte in, one byte out; bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole.
    s += c < 0x20 || c == 0x7F ? '?' : text[i];
  }
  if (limit < text.size()) s += "...";
  return "'" + s + "'";
}

/* The place of a row, made into text only when a message needs it. */
struct Where {
  // Held by reference, so a Where must not outlive the name it was built from.
  const std::string &name;
  size_t line;
};

static std::string operator+(const Where &w, const char *text) {
  return w.name + ":" + std::to_string(w.line) + ": " + text;
}

/* The field of a column, or false naming the column when there is none. */
static bool field_of(const std::vector<std::string> &fields, int index, const std::string &column,
                     const Where &where, std::string *value, std::string *err) {
  // Covers both a column the header never had (-1) and a row too short to reach it.
  if (index < 0 || static_cast<size_t>(index) >= fields.size()) {
    *err = where + "column " + column + " is missing";
    return false;
  }
  *value = fields[static_cast<size_t>(index)];
  if (value->empty()) {
    *err = where + "column " + column + " is empty";
    return false;
  }
  return true;
}

static bool read_date(const Where &where, const std::vector<std::string> &fields,
                      const BarColumns &cols, std::string *date, std::string *err) {
  std::string text, time;
  if (!field_of(fields, cols.date, cols.dateName, where, &text, err)) return false;
  if (cols.time >= 0) {
    std::string t;
    if (!field_of(fields, cols.time, cols.timeName, where, &t, err)) return false;
    if (!oxel_parse_time(t, &time)) {
      *err = where + "column " + cols.timeName + ": " + oxel_shown(t) + " is not a time (HH:MM)";
      return false;
    }
  }
  if (!oxel_parse_date(text, date)) {
    *err = where + "column " + cols.dateName + ": " + oxel_shown(text) +
           " is not a date (YYYY-MM-DD, optionally with a time HH:MM)";
    return false;
  }
  if (!time.empty()) {
    // Ten characters is a bare YYYY-MM-DD; any other length is taken to hold a time already, and a
    // second one is refused.
    if (date->size() != 10) {
      *err = where + "column " + cols.dateName + ": " + oxel_shown(text) + " already holds a time";
      return false;
    }
    *date += " " + time;
  }
  return true;
}

bool oxel_parse_row(const std::string &name, size_t line, const std::vector<std::string> &fields,
                    const BarColumns &cols, const int64_t *previous, int64_t *stamp, double v[6],
                    std::string *err) {
  Where where{name, line};
  std::string date;
  if (!read_date(where, fields, cols, &date, err)) return false;
  /* Stamps are ordered as the texts are: compare them, not the texts. */
  *stamp = -1;
  bool normal = oxel_stamp_of(date, stamp);
  // Strictly later, so a repeated date fails as well as an earlier one. When no stamp could be
  // made from the date, the previous stamp is turned into text and the texts are compared.
  if (previous != nullptr && !(normal ? *previous < *stamp : oxel_stamp_text(*previous) < date)) {
    *err = where + "date " + date + " is not after the previous bar's " +
           oxel_stamp_text(*previous) + " (bars must be oldest first, one per date)";
    return false;
  }
  for (int k = 0; k < 6; k++) {
    std::string text;
    if (!field_of(fields, cols.value[k], cols.valueName[k], where, &text, err)) return false;
    // Values go straight into v, so after a failure at column k the earlier entries are already
    // overwritten, as is *stamp.
    if (!oxel_parse_number(text, &v[k])) {
      *err = where + "column " + cols.valueName[k] + ": " + oxel_shown(text) + " is not a number";
      return false;
    }
  }
  return true;
}

bool oxel_add_row(const std::string &name, size_t line, const std::vector<std::string> &fields,
                  const BarColumns &cols, InstrumentBars *bars, std::string *err) {
  int64_t stamp;
  double v[6];
  // Points into the stamps vector, so it is used only before the push_back below, which may move
  // the storage.
  const int64_t *previous = bars->dates.empty() ? nullptr : &bars->dates.stamps.back();
  if (!oxel_parse_row(name, line, fields, cols, previous, &stamp, v, err)) return false;
  bars->dates.stamps.push_back(stamp);
  bars->open.push_back(v[0]);
  bars->high.push_back(v[1]);
  bars->low.push_back(v[2]);
  bars->close.push_back(v[3]);
  bars->volume.push_back(v[4]);
  bars->amount.push_back(v[5]);
  return true;
}

bool oxel_check_rows(const std::string &name, const InstrumentBars &bars, std::string *err) {
  if (!bars.dates.empty()) return true;
  *err = name + ": no bars (the file has a header but no rows)";
  return false;
}

bool oxel_value_columns_found(BarColumns *cols, const char *const names[6], std::string *why) {
  for (int k = 0; k < 6; k++) {
    // Stored before the test, so on failure the names after the missing column stay unset.
    cols->valueName[k] = names[k];
    if (cols->value[k] < 0) {
      *why = std::string("header has no ") + names[k] + " column";
      return false;
    }
  }
  return true;
}
