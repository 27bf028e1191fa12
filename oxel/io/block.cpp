/*
** block.cpp: the lines of the host's custom block files.
*/
#include "io/block.h"

#include "io/codes.h"

bool oxel_block_entry(const std::string &code, std::string *entry) {
  std::string s = oxel_code_short(code);
  if (s.empty()) return false;
  // The short form begins with sh, sz or bj, so its second letter alone tells the market:
  // 600000.SH becomes sh600000, then 1600000.
  const char *digit = s[1] == 'z' ? "0" : s[1] == 'h' ? "1" : "2";
  *entry = digit + s.substr(2);
  return true;
}

std::string oxel_block_text(const std::vector<std::string> &entries) {
  std::string out;
  for (const std::string &e : entries) out += e + "\r\n";
  return out;
}
