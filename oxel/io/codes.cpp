/*
** codes.cpp: code patterns, block files, name tables and price jumps.
*/
#include "io/codes.h"
#include "io/read_common.h"

#include <cmath>
#include <cstdio>

static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

static std::string lower_text(std::string s) {
  for (char &c : s) c = lower(c);
  return s;
}

static bool six_digits(const std::string &s, size_t at) {
  if (at + 6 > s.size()) return false;
  for (size_t i = at; i < at + 6; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

/* ---------------------------------------------------------------- patterns */

/*
** A set "[...]" at p[i] (i at the '['); *end is the index after its ']'.
** False when there is no closing ']', so the '[' is taken literally.
*/
static bool set_matches(const std::string &p, size_t i, char c, bool *matched, size_t *end) {
  size_t j = i + 1;
  bool negate = j < p.size() && (p[j] == '!' || p[j] == '^');
  if (negate) j++;
  size_t first = j;
  bool hit = false;
  for (; j < p.size() && (p[j] != ']' || j == first); j++) {
    if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
      hit = hit || (lower(p[j]) <= c && c <= lower(p[j + 2]));
      j += 2;
    } else {
      hit = hit || lower(p[j]) == c;
    }
  }
  if (j >= p.size()) return false;
  *matched = hit != negate;
  *end = j + 1;
  return true;
}

/*
** Iterative matching with one backtrack point: on a mismatch after a '*',
** the star takes one more character. Linear in practice, never exponential.
*/
bool oxel_code_match(const std::string &pattern, const std::string &text) {
  size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    char c = lower(text[t]);
    bool set = false, hit = false;
    size_t next = p + 1;
    if (p < pattern.size() && pattern[p] == '[') set = set_matches(pattern, p, c, &hit, &next);
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++, starT = t;
      continue;
    }
    if (p < pattern.size() && (set ? hit : pattern[p] == '?' || lower(pattern[p]) == c)) {
      p = next, t++;
      continue;
    }
    if (starP == std::string::npos) return false;
    p = starP + 1, t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') p++;
  return p == pattern.size();
}

std::string oxel_code_short(const std::string &code) {
  if (code.size() != 9 || !six_digits(code, 0) || code[6] != '.') return "";
  std::string m = lower_text(code.substr(7));
  if (m != "sh" && m != "sz" && m != "bj") return "";
  return m + code.substr(0, 6);
}

bool oxel_code_filter_parse(const std::string &list, CodeFilter *f, std::string *err) {
  CodeFilter out;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string p = list.substr(start, comma == std::string::npos ? comma : comma - start);
    size_t a = p.find_first_not_of(" \t"), b = p.find_last_not_of(" \t");
    p = a == std::string::npos ? "" : p.substr(a, b - a + 1);
    if (p.empty()) {
      *err = "--codes: an empty pattern in '" + list + "' (patterns such as sh60*,sz00*)";
      return false;
    }
    out.patterns.push_back(p);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *f = out;
  return true;
}

bool oxel_code_filter_pass(const CodeFilter &f, const std::string &code) {
  if (f.patterns.empty()) return true;
  std::string shortForm = oxel_code_short(code);
  for (const std::string &p : f.patterns)
    if (oxel_code_match(p, code) || (!shortForm.empty() && oxel_code_match(p, shortForm)))
      return true;
  return false;
}

/* ------------------------------------------------------------- block files */

bool oxel_block_entry(const std::string &code, std::string *entry) {
  std::string s = oxel_code_short(code);
  if (s.empty()) return false;
  const char *digit = s[1] == 'z' ? "0" : s[1] == 'h' ? "1" : "2";
  *entry = digit + s.substr(2);
  return true;
}

std::string oxel_block_text(const std::vector<std::string> &entries) {
  std::string out;
  for (const std::string &e : entries) out += e + "\r\n";
  return out;
}

/* ------------------------------------------------------------------ names */

static std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

static std::string unquote(std::string s) {
  s = trim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return trim(s);
}

/* A code as written in a names file: to the full form, or six bare digits. */
static bool name_key(const std::string &written, std::string *key, bool *bare) {
  std::string s = unquote(written);
  if (s.size() == 6 && six_digits(s, 0)) {
    *key = s, *bare = true;
    return true;
  }
  std::string full = s;
  if (s.size() == 8 && six_digits(s, 2)) full = s.substr(2) + "." + s.substr(0, 2);
  std::string shortForm = oxel_code_short(full);
  if (shortForm.empty()) return false;
  for (size_t i = 7; i < 9; i++) full[i] = static_cast<char>(full[i] - (full[i] >= 'a' ? 32 : 0));
  *key = full, *bare = false;
  return true;
}

bool oxel_names_read(const std::string &path, const std::string &bytes, NameTable *t,
                     std::string *err) {
  std::string text;
  if (!oxel_text_utf8(bytes, false, &text)) {
    *err = path + ": neither UTF-8 nor GBK text";
    return false;
  }
  NameTable out;
  std::vector<std::string> lines = oxel_split_lines(text);
  bool first = true;
  for (size_t i = 0; i < lines.size(); i++) {
    if (trim(lines[i]).empty()) continue;
    size_t comma = lines[i].find(',');
    std::string where = path + ":" + std::to_string(i + 1) + ": ", key;
    bool bare = false;
    bool isCode = comma != std::string::npos && name_key(lines[i].substr(0, comma), &key, &bare);
    if (!isCode && first) { /* a header line */
      first = false;
      continue;
    }
    first = false;
    if (comma == std::string::npos) {
      *err = where + "expected code,name";
      return false;
    }
    if (!isCode) {
      *err = where + oxel_shown(trim(lines[i].substr(0, comma))) +
             " is not a code (600000.SH, sh600000 or 600000)";
      return false;
    }
    std::string name = unquote(lines[i].substr(comma + 1));
    (bare ? out.bare : out.full)[key] = name;
  }
  *t = out;
  return true;
}

std::string oxel_name_of(const NameTable &t, const std::string &code) {
  auto f = t.full.find(code);
  if (f != t.full.end()) return f->second;
  auto b = t.bare.find(code.substr(0, 6));
  return code.size() == 9 && b != t.bare.end() ? b->second : "";
}

/* ------------------------------------------------------------ price jumps */

static bool jump_at(const InstrumentBars &b, size_t i, double limit) {
  double prev = b.close[i - 1], open = b.open[i];
  return prev > 0 && open > 0 && std::fabs(open / prev - 1) > limit;
}

size_t oxel_price_jump(const InstrumentBars &bars, size_t end, double limit, size_t *count) {
  size_t latest = 0, n = 0;
  if (end > bars.open.size()) end = bars.open.size();
  for (size_t i = 1; i < end; i++)
    if (jump_at(bars, i, limit)) latest = i, n++;
  if (count) *count = n;
  return latest;
}

std::string oxel_price_jump_warning(const InstrumentBars &bars) {
  size_t count = 0, i = oxel_price_jump(bars, bars.open.size(), kExRightsJump, &count);
  if (i == 0) return "";
  char pct[32];
  snprintf(pct, sizeof pct, "%+.0f%%", (bars.open[i] / bars.close[i - 1] - 1) * 100);
  std::string more = count > 1 ? " (the latest of " + std::to_string(count) + ")" : "";
  return bars.source + ": the open of " + bars.dates[i] + " is " + pct + " from the close before" +
         more +
         ": likely ex-rights (split or dividend; the host's files are not adjusted), so "
         "signals near it may not be market moves";
}
