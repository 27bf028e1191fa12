/*
** names.cpp: signal names and tokens as users type them.
*/
#include "host/names.h"

#include <algorithm>
#include <cctype>

// Turns typed words into pointers to entries of the caller's table. A list is split at commas and
// each word is looked up by token, then by name; only when both fail are near names gathered for
// the message. The pointers refer into the table passed in, so they hold only while that vector is
// alive and not reallocated.
static std::string lower(const std::string &s) {
  std::string r = s;
  for (char &c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

static std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool oxel_position_live(const PluginPosition &e) { return e.route != OXEL_ROUTE_RESERVED; }

/* Levenshtein distance: insertions, deletions and substitutions, one each. */
static size_t edits(const std::string &a, const std::string &b) {
  // One row serves the whole distance matrix: before its update row[j] is the cell above, row[j -
  // 1] is already the new cell to the left, and diag holds the cell above left, saved before it
  // was overwritten. "cat" against "cut" gives 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1] ? 1u : 0u)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::vector<std::string> oxel_name_nearest(const std::vector<PluginPosition> &table,
                                           const std::string &word, size_t most) {
  std::string w = lower(trim(word));
  /* A part of a name counts as nearer than any misspelling of a whole one. */
  size_t limit = std::max<size_t>(2, w.size() / 3);
  std::vector<std::pair<size_t, size_t>> scored; /* (score, index) */
  for (size_t i = 0; i < table.size(); i++) {
    std::string n = lower(table[i].name);
    if (w.size() >= 3 && n.find(w) != std::string::npos)
      scored.push_back({0, i});
    else {
      // The limit is 2 for words up to eight characters and 3 for nine to eleven, since the
      // division rounds down.
      size_t d = edits(w, n);
      if (d <= limit) scored.push_back({d, i});
    }
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto &x, const auto &y) { return x.first < y.first; });
  std::vector<std::string> names;
  for (size_t k = 0; k < scored.size() && k < most; k++)
    names.push_back(table[scored[k].second].name);
  return names;
}

static bool all_digits(const std::string &s) {
  // Nine digits at most keep the later std::stol within a 32-bit long.
  return !s.empty() && s.size() <= 9 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const PluginPosition *oxel_name_find(const std::vector<PluginPosition> &table,
                                     const std::string &word, std::string *err) {
  std::string w = trim(word);
  // Digits that match no token go on to the name search, as a name may consist of digits.
  if (all_digits(w)) {
    long token = std::stol(w);
    for (const PluginPosition &e : table)
      if (e.token == token) return &e;
  }
  std::string lw = lower(w);
  for (const PluginPosition &e : table)
    if (lower(e.name) == lw) return &e;
  std::vector<std::string> near = oxel_name_nearest(table, w, 3);
  if (w.empty())
    *err = "empty signal name";
  else if (near.empty())
    *err = "unknown signal '" + w + "'; `oxel list` shows the names";
  else {
    *err = "unknown signal '" + w + "'; did you mean ";
    for (size_t k = 0; k < near.size(); k++) *err += (k ? ", " : "") + near[k];
    *err += "?";
  }
  return nullptr;
}

bool oxel_names_pick(const std::vector<PluginPosition> &table, const std::string &spec,
                     std::vector<const PluginPosition *> *picked, std::string *err) {
  std::string s = lower(trim(spec));
  // Both words count only as the whole value; inside a list they are looked up as names.
  if (s == "all" || s == "live") {
    for (const PluginPosition &e : table)
      if (s == "all" || oxel_position_live(e)) picked->push_back(&e);
    return true;
  }
  size_t start = 0;
  for (;;) {
    size_t comma = spec.find(',', start);
    std::string word = spec.substr(start, comma == std::string::npos ? comma : comma - start);
    const PluginPosition *e = oxel_name_find(table, word, err);
    // An empty entry, as after a trailing comma, fails here too, and entries picked before it stay
    // in *picked.
    if (e == nullptr) return false;
    // Comparing pointers makes a name and its own token count as one entry.
    if (std::find(picked->begin(), picked->end(), e) == picked->end()) picked->push_back(e);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}
