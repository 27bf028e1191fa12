/*
** encoding.h: the form of the text the emulator writes: its encoding
** (UTF-8, UTF-8 with a byte-order mark for Excel and old Notepad, or GBK,
** the code page of a Chinese Windows) and its line ends (LF, or CR LF for
** Notepad). Every text is made in UTF-8 with LF line ends; an encoder turns
** it into the form asked for, piece by piece as it is written, and keeps
** where it is (row and column) so that a character GBK cannot hold is named
** with its place.
*/
#ifndef OXEL_ENCODING_H
#define OXEL_ENCODING_H

#include <cstdint>
#include <string>
#include <vector>

enum class TextEncoding { Utf8, Utf8Bom, Gbk };

struct TextForm {
  TextEncoding encoding = TextEncoding::Utf8;
  bool crlf = false;
};

/* "utf-8", "utf-8-bom", "gbk"; false for anything else. */
bool oxel_encoding_from_name(const std::string &name, TextEncoding *e);
/* The names above, in that order. */
std::vector<std::string> oxel_encoding_names();

/* Whether text in this form is written as it is made (UTF-8, LF). */
inline bool oxel_form_is_plain(const TextForm &f) {
  return f.encoding == TextEncoding::Utf8 && !f.crlf;
}

/* The state of one text being encoded. */
struct TextEncoder {
  TextForm form;
  bool started = false; /* the byte-order mark is out */
  bool afterCr = false; /* the last character given was CR: its LF needs no other */
  std::string carry;    /* a UTF-8 character cut at the end of the last piece */
  uint64_t row = 1;     /* where the next character is, from 1 */
  uint64_t column = 1;
  std::string error; /* the first failure: "GBK has no character U+20AC (€) at row 3, column 14" */
};

/*
** Appends the encoded form of the next n bytes of the text to *out; last:
** nothing follows (a character cut at the end is then an error). False with
** e->error set on the first character that cannot be encoded; nothing more
** is encoded after that.
*/
bool oxel_text_encode(TextEncoder *e, const char *p, size_t n, bool last, std::string *out);

/* A whole text in form; false with a message (as TextEncoder::error). */
bool oxel_text_encode_all(const std::string &text, const TextForm &form, std::string *out,
                          std::string *err);

#endif
