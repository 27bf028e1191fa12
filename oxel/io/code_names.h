/*
** code_names.h: instrument names from a file of code,name lines, for bar
** files that do not carry a name.
*/
#ifndef OXEL_CODE_NAMES_H
#define OXEL_CODE_NAMES_H

#include <map>
#include <string>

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

#endif
