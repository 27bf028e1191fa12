/*
** gbk_table.cpp: the GBK form the emulator writes for every character of
** the Basic Multilingual Plane and a few beyond it, one line each:
** "U+4E2D d6d0", or "U+20AC -" where it writes none. The Linux build (iconv)
** and the Windows build (code page 936) must print the same table, so that
** --encoding gbk gives the same bytes, and the same errors, on both.
*/
#include "io/os.h"

#include <cstdio>
#include <string>

static std::string utf8_of(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

int main(int argc, char **argv) {
  oxel_os_start(&argc, &argv); /* binary standard output on Windows */
  std::string table;
  char line[32];
  for (uint32_t cp = 1; cp < 0x10010; cp++) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string gbk;
    size_t bad = 0;
    bool ok = oxel_os_utf8_to_gbk(utf8_of(cp), &gbk, &bad);
    snprintf(line, sizeof line, "U+%04X ", static_cast<unsigned>(cp));
    table += line;
    if (!ok) table += "-";
    for (unsigned char c : gbk) snprintf(line, sizeof line, "%02x", c), table += line;
    table += "\n";
  }
  fwrite(table.data(), 1, table.size(), stdout);
  return fflush(stdout) == 0 ? 0 : 1;
}
