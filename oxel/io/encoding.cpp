/*
** encoding.cpp: UTF-8 text into the form a file is written in. The GBK
** conversion is the system's (os_*.cpp); this file cuts the text at whole
** characters, adds the byte-order mark and the CRs, and places a failure.
*/
#include "io/encoding.h"

#include "io/os.h"
#include "io/printable.h"

#include <cstdio>

static const char *const NAMES[] = {"utf-8", "utf-8-bom", "gbk"};

bool oxel_encoding_from_name(const std::string &name, TextEncoding *e) {
  for (int k = 0; k < 3; k++)
    if (name == NAMES[k]) return *e = static_cast<TextEncoding>(k), true;
  return false;
}

std::vector<std::string> oxel_encoding_names() { return {NAMES[0], NAMES[1], NAMES[2]}; }

/* Moves e's place over text[from, to): rows at LF, columns in characters. */
static void advance(TextEncoder *e, const std::string &text, size_t from, size_t to) {
  for (size_t i = from; i < to; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n')
      e->row++, e->column = 1;
    else if ((c & 0xC0) != 0x80)
      e->column++;
  }
}

/* Where a UTF-8 text may be cut: before a character that its last bytes only begin. */
static size_t whole_characters(const std::string &text) {
  size_t n = text.size(), k = n;
  while (k > 0 && n - k < 4 && (static_cast<unsigned char>(text[k - 1]) & 0xC0) == 0x80) k--;
  if (k == 0) return n;
  unsigned char lead = static_cast<unsigned char>(text[k - 1]);
  size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return len > n - (k - 1) ? k - 1 : n;
}

static std::string place(const TextEncoder &e) {
  return "at row " + std::to_string(e.row) + ", column " + std::to_string(e.column);
}

/* Why the character at text[at] cannot be written in GBK. */
static std::string gbk_fault(const std::string &text, size_t at, const TextEncoder &e) {
  uint32_t cp = 0;
  size_t len = oxel_utf8_char(text, at, &cp);
  char what[64];
  if (len == 0) {
    snprintf(what, sizeof what, "the text is not UTF-8: byte 0x%02X ",
             static_cast<unsigned char>(text[at]));
    return what + place(e);
  }
  snprintf(what, sizeof what, "GBK has no character U+%04X", static_cast<unsigned>(cp));
  std::string shown = cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F)
                          ? " (" + text.substr(at, len) + ")"
                          : "";
  return what + shown + " " + place(e);
}

static void add_crs(TextEncoder *e, const std::string &in, std::string *out) {
  for (char c : in) {
    if (c == '\n' && !e->afterCr) *out += '\r';
    *out += c;
    e->afterCr = c == '\r';
  }
}

bool oxel_text_encode(TextEncoder *e, const char *p, size_t n, bool last, std::string *out) {
  if (!e->error.empty()) return false;
  if (!e->started && e->form.encoding == TextEncoding::Utf8Bom) *out += "\xEF\xBB\xBF";
  e->started = true;
  if (e->form.encoding != TextEncoding::Gbk) {
    if (!e->form.crlf) return out->append(p, n), true;
    add_crs(e, std::string(p, n), out);
    return true;
  }
  std::string text = e->carry + std::string(p, n);
  size_t cut = last ? text.size() : whole_characters(text);
  e->carry = text.substr(cut);
  text.resize(cut);
  std::string gbk;
  size_t bad = 0;
  if (!oxel_os_utf8_to_gbk(text, &gbk, &bad)) {
    advance(e, text, 0, bad);
    e->error = gbk_fault(text, bad, *e);
    return false;
  }
  advance(e, text, 0, text.size());
  /* GBK's trail bytes are never 0x0A or 0x0D: the CRs go in after the conversion. */
  if (e->form.crlf)
    add_crs(e, gbk, out);
  else
    out->append(gbk);
  return true;
}

bool oxel_text_encode_all(const std::string &text, const TextForm &form, std::string *out,
                          std::string *err) {
  TextEncoder e;
  e.form = form;
  out->clear();
  if (oxel_text_encode(&e, text.data(), text.size(), true, out)) return true;
  *err = e.error;
  out->clear();
  return false;
}
