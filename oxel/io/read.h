/*
** read.h: a bar file of any supported format. The format is recognised
** from the content (and the host's minute files by name), and the reader of
** that format (readers.h) fills the bars.
*/
#ifndef OXEL_READ_H
#define OXEL_READ_H

#include "io/bars.h"
#include "io/os.h"

#include <string>

/* What the content of a file looks like; the file name is not consulted. */
BarFormat oxel_sniff_bars(const std::string &bytes);

/*
** The format of a file from its content and name: the host's minute files
** (*.lc1, *.lc5, any case) by name unless the content is plainly text,
** everything else by content.
*/
BarFormat oxel_bars_format(const std::string &name, const std::string &bytes);

/*
** Reads a bar file of any supported format. On failure returns false with a
** one-line message naming the file and the place (line, column or record).
** The name is used in messages and for the instrument code.
*/
bool oxel_read_bars(const std::string &path, InstrumentBars *out, std::string *err);
bool oxel_parse_bars(const std::string &name, const std::string &bytes, InstrumentBars *out,
                     std::string *err);

/*
** The bytes of a bar file into the caller's storage, kept from file to file
** (a worker reading file after file), with oxel_read_bars's messages when
** it cannot be read.
*/
bool oxel_read_bar_bytes(const std::string &path, OsFileBytes *bytes, std::string *err);

#endif
