/*
** printable.h: text from files made safe to show, and the UTF-8 character
** reader under it. Below the writers, the encoder and the number text, which
** all show text that came from a file.
*/
#ifndef OXEL_PRINTABLE_H
#define OXEL_PRINTABLE_H

#include <cstddef>
#include <cstdint>
#include <string>

/*
** Text from a file name or a file's content, safe to print on a terminal:
** control characters (C0, DEL, and C1 whether a raw byte or UTF-8 encoded)
** and bytes that are not UTF-8 are shown as \xNN (C1 in UTF-8 as \u0085 and
** so on, tab and line ends as \t, \n, \r); everything else is kept.
*/
std::string oxel_printable(const std::string &text);

/* Length of the UTF-8 character at s[i] (its code point in *cp); 0 when none starts there. */
size_t oxel_utf8_char(const std::string &s, size_t i, uint32_t *cp);

#endif
