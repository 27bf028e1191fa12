/*
** readers.h: the readers of one bar file format each, over the whole content
** of a file (read_csv.cpp, read_day.cpp, read_text.cpp). Each fills one
** InstrumentBars or returns false with a one-line message naming the file
** and the place; read.h picks the reader for a file.
*/
#ifndef OXEL_READERS_H
#define OXEL_READERS_H

#include "io/bars.h"

#include <cstddef>
#include <string>

bool oxel_read_csv(const std::string &name, const std::string &bytes, InstrumentBars *out,
                   std::string *err);
/* The same, its rows read in at most jobs slices on as many threads (1: in order, on this one). */
bool oxel_read_csv_jobs(const std::string &name, const std::string &bytes, size_t jobs,
                        InstrumentBars *out, std::string *err);
bool oxel_read_day(const std::string &name, const std::string &bytes, InstrumentBars *out,
                   std::string *err);
bool oxel_read_text(const std::string &name, const std::string &bytes, InstrumentBars *out,
                    std::string *err);
/* format is Lc1 or Lc5; the records are the same. */
bool oxel_read_minutes(const std::string &name, const std::string &bytes, BarFormat format,
                       InstrumentBars *out, std::string *err);

#endif
