/*
** codes.h: instrument codes as a screen uses them: shell-style patterns
** to pick instruments, the host's custom block files, names from a file of
** code,name lines, and the hint that a price jump is a split or dividend.
**
** A code is "600000.SH" as the readers give it; its short form "sh600000"
** is how the host names its files. Patterns match either form, case ignored.
*/
#ifndef OXEL_CODES_H
#define OXEL_CODES_H

#include "io/bars.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

/*
** Whether text matches a shell-style pattern: '*' any run of characters,
** '?' one character, [abc], [a-z] and [!abc] one of (or none of) a set;
** case ignored. A '[' without its ']' stands for itself.
*/
bool oxel_code_match(const std::string &pattern, const std::string &text);

/* "sh600000" for "600000.SH"; empty when the code is not of that form. */
std::string oxel_code_short(const std::string &code);

/* A comma-separated list of patterns; empty means every code. */
struct CodeFilter {
  std::vector<std::string> patterns;
};
/* False with a one-line message for an empty pattern ("sh60*,,sz00*"). */
bool oxel_code_filter_parse(const std::string &list, CodeFilter *f, std::string *err);
/* Whether a code (in either form) matches one of the patterns. */
bool oxel_code_filter_pass(const CodeFilter &f, const std::string &code);

/*
** The line of a host custom block file for a code: the market digit (0
** Shenzhen, 1 Shanghai, 2 Beijing) and the six digits, "1600000". False
** for a code without a market.
*/
bool oxel_block_entry(const std::string &code, std::string *entry);
/* The whole file: one entry per line, each ended by CR LF. */
std::string oxel_block_text(const std::vector<std::string> &entries);

/*
** Names by code from a CSV of code,name lines (UTF-8 or GBK, a header line
** allowed). Codes may be written 600000.SH, sh600000 or 600000; a bare
** six-digit code names that code on any market. False with a one-line
** message "path:line: ..." for a line without both fields or a code that is
** not one.
*/
struct NameTable {
  std::map<std::string, std::string> full; /* "600000.SH" */
  std::map<std::string, std::string> bare; /* "600000" */
};
bool oxel_names_read(const std::string &path, const std::string &bytes, NameTable *t,
                     std::string *err);
/* The name of a code, or empty. */
std::string oxel_name_of(const NameTable &t, const std::string &code);

/*
** The latest bar i (1 <= i < end) whose open is further than limit (a
** fraction: 0.35 for 35 %) from the previous bar's close, both positive;
** 0 when there is none. Daily files hold unadjusted prices, so such a jump
** is most likely a split or a dividend, not a market move. *count, when
** not null, receives how many there are before end.
*/
size_t oxel_price_jump(const InstrumentBars &bars, size_t end, double limit, size_t *count);

/* The jump beyond which a close-to-open move is taken for ex-rights. */
const double kExRightsJump = 0.35;

/*
** One line for `run` when the bars hold such a jump, naming the latest
** and saying how many there are; empty when there is none.
*/
std::string oxel_price_jump_warning(const InstrumentBars &bars);

#endif
