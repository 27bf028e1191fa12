/*
** lang.cpp: choosing the language, and the widths of Chinese text in a
** fixed-width layout.
*/
#include "host/lang.h"

#include "io/os.h"
#include "io/write.h"

#include <cstdlib>

// Settles the output language and measures text in terminal columns instead of bytes. Padding
// rests on the width count, which decodes UTF-8 one character at a time and gives each code point
// one or two columns.
bool oxel_lang_choose(const std::string &option, Lang *lang, std::string *err) {
  std::string given = option;
  const char *env = getenv("OXEL_LANG");
  // An empty variable counts as unset, and a given option wins before the variable's value is
  // checked.
  if (given.empty() && env != nullptr && *env != '\0') {
    given = env;
    if (given != "zh" && given != "en") {
      *err = "OXEL_LANG is '" + given + "'; it takes zh or en";
      return false;
    }
  }
  if (given.empty()) given = oxel_os_ui_chinese() ? "zh" : "en";
  *lang = given == "zh" ? Lang::Zh : Lang::En;
  return true;
}

/* East Asian wide and full-width ranges (the ones Chinese text uses). */
static bool wide(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
         (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

size_t oxel_text_width(const std::string &text) {
  size_t w = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t len = oxel_utf8_char(text, i, &cp);
    // A byte that does not decode takes one column and one step; a step of zero would never end
    // the loop.
    if (len == 0) len = 1, cp = '?';
    w += wide(cp) ? 2 : 1;
    i += len;
  }
  return w;
}

std::string oxel_pad(const std::string &text, size_t width) {
  size_t w = oxel_text_width(text);
  // The comparison comes first because width - w is unsigned and would wrap for longer text, which
  // is returned uncut.
  return w >= width ? text : text + std::string(width - w, ' ');
}
