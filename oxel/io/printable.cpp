/*
** printable.cpp: text from files made safe to show: UTF-8 characters, and
** control characters escaped so that no file name or field can move the
** cursor, erase a line or forge one.
*/
#include "io/printable.h"

#include <cstdio>

/* Length of the UTF-8 character at s[i] and its code point; 0 when there is none. */
size_t oxel_utf8_char(const std::string &s, size_t i, uint32_t *cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80                 ? 1
               : c >= 0xC2 && c <= 0xDF ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
  if (len == 0 || i + len > s.size()) return 0;
  uint32_t v = len == 1 ? c : len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
  for (size_t k = 1; k < len; k++) {
    unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    v = (v << 6) | (t & 0x3Fu);
  }
  bool overlong = (len == 3 && v < 0x800) || (len == 4 && v < 0x10000);
  if (overlong || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

std::string oxel_printable(const std::string &s) {
  std::string t;
  t.reserve(s.size());
  char esc[12];
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t len = oxel_utf8_char(s, i, &cp);
    if (len == 0) { /* a byte that is not UTF-8, C1 bytes among them */
      snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(s[i]));
      t += esc;
      i++;
      continue;
    }
    if (cp == '\t')
      t += "\\t";
    else if (cp == '\n')
      t += "\\n";
    else if (cp == '\r')
      t += "\\r";
    else if (cp < 0x20 || cp == 0x7F)
      snprintf(esc, sizeof esc, "\\x%02x", cp), t += esc;
    else if (cp >= 0x80 && cp <= 0x9F)
      snprintf(esc, sizeof esc, "\\u%04x", cp), t += esc;
    else
      t.append(s, i, len);
    i += len;
  }
  return t;
}
