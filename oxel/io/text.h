/*
** text.h: the emulator's one text of numbers, dates and the volume unit.
** Every output (run's CSV, TSV and JSON, the scan's listing, the chart
** page, the summary) prints a value through the same functions, so a value
** reads the same wherever it is shown; the calendar arithmetic and the
** shares-to-lots rule are written here once for the periods, the chart
** and the Python binding.
*/
#ifndef OXEL_TEXT_H
#define OXEL_TEXT_H

#include "io/column.h"

#include <cstdint>
#include <string>

/* ------------------------------------------------------------ numbers */

/*
** The shortest text of v that reads back as the very same float (at most
** 24 characters at p; returns the end): "0.1", "1e-04", "nan", "-inf".
*/
char *oxel_put_float(char *p, float v);
/* The same for a double (at most 32 characters). */
char *oxel_put_double(char *p, double v);
/* A double that is exactly a float, as the plug-in's answers are, as that float; else as a double. */
char *oxel_put_number(char *p, double v);
std::string oxel_float_text(float v);
std::string oxel_double_text(double v);

/* -------------------------------------------------------------- dates */

/* Days from 1970-01-01 to y-m-d of the proleptic Gregorian calendar (any year). */
int64_t oxel_days_from_civil(int64_t y, int64_t m, int64_t d);

/* -------------------------------------------------------- volume unit */

/* The host counts volume in lots of this many shares. */
static const double kSharesPerLot = 100;

/* "shares", "lots" or "auto" as a unit; false for any other name. */
bool oxel_volume_unit_from_name(const std::string &name, VolumeUnit *unit);
/* What the file's values of column are divided by on the way to the host: kSharesPerLot or 1. */
double oxel_host_divisor(VolumeUnit unit, BarColumn column);

/* ------------------------------------------------------------- tables */

/*
** A delimited table, one row a line: CSV (comma; a field holding a comma
** or a quote is quoted, its quotes doubled) or TSV (tab). Text from files
** is made printable first (see oxel_printable), so a tab or a line end in
** a name cannot split a field.
*/
enum class TableKind { Csv, Tsv };

/* "csv" or "tsv" as a kind; false for any other name. */
bool oxel_table_kind_from_name(const std::string &name, TableKind *kind);
inline char oxel_table_sep(TableKind k) { return k == TableKind::Tsv ? '\t' : ','; }
/* Text from a file as one field of the table. */
std::string oxel_table_field(TableKind k, const std::string &text);

#endif
