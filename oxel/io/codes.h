/*
** codes.h: instrument codes as a screen uses them, and shell-style patterns
** to pick instruments.
**
** A code is "600000.SH" as the readers give it; its short form "sh600000"
** is how the host names its files. Patterns match either form, case ignored.
*/
#ifndef OXEL_CODES_H
#define OXEL_CODES_H

#include <cstddef>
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

/* Whether s holds six digits from at. */
bool oxel_six_digits(const std::string &s, size_t at);

#endif
