/*
** code_names.cpp: instrument names from a file of code,name lines.
*/
#include "io/code_names.h"

#include "io/codes.h"
#include "io/read_common.h"

static std::string trim(const std::string &s) {
  // For blank text both searches give npos, so testing a alone is enough, and b is then left
  // unused.
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

static std::string unquote(std::string s) {
  s = trim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  // Trimmed a second time because blanks may also stand inside the quotes; the first trim lets the
  // quotes be found at the ends.
  return trim(s);
}

/* A code as written in a names file: to the full form, or six bare digits. */
static bool name_key(const std::string &written, std::string *key, bool *bare) {
  std::string s = unquote(written);
  if (s.size() == 6 && oxel_six_digits(s, 0)) {
    *key = s, *bare = true;
    return true;
  }
  std::string full = s;
  // Turns sh600000 into 600000.sh. Whatever two characters lead are moved here; oxel_code_short
  // then refuses all but sh, sz and bj.
  if (s.size() == 8 && oxel_six_digits(s, 2)) full = s.substr(2) + "." + s.substr(0, 2);
  std::string shortForm = oxel_code_short(full);
  if (shortForm.empty()) return false;
  // The market letters become capitals so that sh600000 and 600000.sh share the key 600000.SH. A
  // non-empty short form has shown that full has nine characters, so indexes 7 and 8 exist.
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
  // Filled aside and assigned at the end, so a bad line leaves the caller's table as it was.
  NameTable out;
  std::vector<std::string> lines = oxel_split_lines(text);
  bool first = true;
  for (size_t i = 0; i < lines.size(); i++) {
    if (trim(lines[i]).empty()) continue;
    size_t comma = lines[i].find(',');
    std::string where = path + ":" + std::to_string(i + 1) + ": ", key;
    bool bare = false;
    bool isCode = comma != std::string::npos && name_key(lines[i].substr(0, comma), &key, &bare);
    // Only the first line that is not blank may pass as a header; after it, a line without a code
    // is an error.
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
    // The name is all that follows the first comma, further commas included. A code listed twice
    // keeps its last name.
    std::string name = unquote(lines[i].substr(comma + 1));
    (bare ? out.bare : out.full)[key] = name;
  }
  *t = out;
  return true;
}

std::string oxel_name_of(const NameTable &t, const std::string &code) {
  auto f = t.full.find(code);
  if (f != t.full.end()) return f->second;
  // A name given for the full code wins; only then is 600000.SH looked up as 600000.
  auto b = t.bare.find(code.substr(0, 6));
  return code.size() == 9 && b != t.bare.end() ? b->second : "";
}
