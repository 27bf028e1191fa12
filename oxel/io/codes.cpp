/*
** codes.cpp: instrument codes and the shell-style patterns that pick them.
*/
#include "io/codes.h"

static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

static std::string lower_text(std::string s) {
  for (char &c : s) c = lower(c);
  return s;
}

bool oxel_six_digits(const std::string &s, size_t at) {
  // Characters after the six are not looked at, so callers check the length themselves.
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
  // A ']' in first place is a member, not the end: []a] matches ']' or 'a'.
  for (; j < p.size() && (p[j] != ']' || j == first); j++) {
    // A '-' just before the closing ']' makes no range, so [a-] matches 'a' or '-'.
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
    // c is already lower case, as set_matches expects. For an unclosed '[' set stays false and
    // next stays p + 1, so the test below compares the '[' as a plain character.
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
    // Resumes just after the latest star with one more character given to it. For *01 on 6001 the
    // star takes 6, then 60, after which 01 matches the rest.
    p = starP + 1, t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') p++;
  // Text is used up here, so any pattern left other than stars means no match.
  return p == pattern.size();
}

std::string oxel_code_short(const std::string &code) {
  // The length is tested first, which makes the index 6 and the two market letters after it valid.
  if (code.size() != 9 || !oxel_six_digits(code, 0) || code[6] != '.') return "";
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
    // An empty list also ends here, as one empty pattern; the filter that passes every code is a
    // CodeFilter with no patterns.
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
  // Lets sh60* pick 600000.SH, which it does not match as written. A code already given as
  // sh600000 yields an empty short form and is matched only as it stands.
  std::string shortForm = oxel_code_short(code);
  for (const std::string &p : f.patterns)
    if (oxel_code_match(p, code) || (!shortForm.empty() && oxel_code_match(p, shortForm)))
      return true;
  return false;
}
