/*
** write.h: the emulator's outputs: signals as CSV or JSON, the summary, and
** the output stream they go to (standard output, a device written through,
** or a file that is either replaced whole or left as it was).
*/
#ifndef OXEL_WRITE_H
#define OXEL_WRITE_H

#include "io/bars.h"
#include "io/encoding.h"
#include "io/feed.h"
#include "io/os.h"
#include "io/printable.h"
#include "io/text.h"

#include <cstdint>
#include <string>
#include <vector>

/* One signal as the plug-in answered it: n floats, index 0 the oldest bar. */
struct SignalSeries {
  std::string name;
  int32_t position = 0;
  int32_t token = 0;
  std::vector<float> values;
  int32_t kind = 0; /* the position's OxelValueKind: events are counted, levels shown */
  /* --values exact: the series in double, NaN kept; empty for the host's values. */
  std::vector<double> exact{};
  /*
  ** A series of flags only (every value +0 or 1) may be kept as one bit per
  ** bar instead (bar i in bit i % 8 of byte i / 8, flagBars bars), values
  ** then empty: see oxel_signal_pack. Read through at().
  */
  std::vector<uint8_t> flags{};
  size_t flagBars = 0;

  size_t size() const { return flags.empty() ? values.size() : flagBars; }
  int flag(size_t i) const { return (flags[i >> 3] >> (i & 7)) & 1; }
  float at(size_t i) const { return flags.empty() ? values[i] : flag(i) ? 1.0f : 0.0f; }
};

/* Keeps s as flags when every value is +0 or 1 (the same bits come back from at()). */
void oxel_signal_pack(SignalSeries *s);
/* Sets the values of s (empty before) to values, as flags when they are (as oxel_signal_pack). */
void oxel_signal_keep(SignalSeries *s, const std::vector<float> &values);
/*
** The same without a copy: values that are not flags are taken (*values is
** then empty); flags leave *values as it was, for the caller to reuse.
*/
void oxel_signal_take(SignalSeries *s, std::vector<float> *values);

/* ------------------------------------------------------------ the output */

/*
** Where the bytes of one output go. Writes are buffered and the first
** failure is kept (later bytes are dropped), so writers need not check each
** call: oxel_out_close reports it. Kinds:
**  - standard output ("-"): written as it comes, never closed;
**  - a FIFO or a device: opened and written through, nothing replaced;
**  - a regular file (or a name not yet taken): written to a temporary file
**    beside it, renamed over it on close; a symbolic link is followed, so
**    the file it points to is replaced and the link stays. The new file
**    keeps the permission bits of the one it replaces;
**  - memory: everything collects in buf (for texts and tests).
** A temporary is removed on failure and on SIGINT, SIGTERM or SIGHUP.
*/
struct OutFile {
  std::string name; /* for messages: the path as given, or "standard output" */
  OsOutput sys;
  bool memory = false;
  bool isStdout = false;
  int error = 0; /* the error number of the first failed write, 0 while none */
  std::string buf;
  /* The text's form (oxel_out_form); plain: written as it is made. */
  TextEncoder text{};
  bool plain = true;
};

/* Opens path for writing ("-": standard output). False with a one-line message. */
bool oxel_out_open(const std::string &path, OutFile *o, std::string *err);
/* An output that keeps everything in o->buf. */
void oxel_out_memory(OutFile *o);

/*
** Writes the output's text in form (set before anything is put). A text
** that cannot be written in it (a character GBK has no form for) fails the
** output at close with the character and its place, and nothing is
** written: a file is left as it was, and standard output or a device gets
** the text only once all of it is encoded.
*/
void oxel_out_form(OutFile *o, const TextForm &form);

/* Writes what the buffer holds now (writers call oxel_out_put only). */
void oxel_out_flush(OutFile *o);
inline void oxel_out_put(OutFile *o, const char *p, size_t n) {
  o->buf.append(p, n);
  if (!o->memory && o->buf.size() >= (1u << 16)) oxel_out_flush(o);
}
inline void oxel_out_put(OutFile *o, const std::string &s) { oxel_out_put(o, s.data(), s.size()); }
/* Writes a large block straight through, after what the buffer holds. */
void oxel_out_put_large(OutFile *o, const char *p, size_t n);

/*
** Finishes the output: the rest written, a file flushed to disk and renamed
** over its target. False with a one-line message naming the output (for
** standard output: "cannot write to standard output: ...") when anything
** failed; a temporary is then removed and an existing target left as it was.
*/
bool oxel_out_close(OutFile *o, std::string *err);
/* Gives the output up: a temporary is removed, an existing target kept. */
void oxel_out_abandon(OutFile *o);

/*
** False with a one-line message when out names the same file as one of the
** inputs (the same device and inode, so links and other spellings of the
** path count), which writing would destroy. "-" and a path that names
** nothing yet are never an input.
*/
bool oxel_out_not_an_input(const std::string &out, const std::vector<std::string> &inputs,
                           std::string *err);

/* Writes content to path as one output (see OutFile). False with a one-line message. */
bool oxel_write_file(const std::string &path, const std::string &content, std::string *err);

/* ------------------------------------------------------------ the texts */

/*
** CSV: a header "date" (or "datetime", as the input) and one column per
** signal, then one row per bar; every value printed by its shortest text
** that reads back as the very same float (0 and 1 as such; nan, inf).
** Exact series (SignalSeries::exact) add the bars' open, high, low, close,
** volume and amount columns after the date, as the file gives them, and
** print each double by its shortest text that reads back as that double, a
** missing value as an empty cell.
*/
void oxel_csv_write(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                    OutFile *o);
/* The same, its rows formatted on at most jobs threads (the text is the same). */
void oxel_csv_write_jobs(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                         size_t jobs, OutFile *o);
std::string oxel_csv_text(const InstrumentBars &bars, const std::vector<SignalSeries> &signals);
/*
** The one table writer behind the CSV and the TSV (run's and the scan's):
** the same rows, the fields parted by the kind's separator.
*/
void oxel_table_write(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                      TableKind kind, OutFile *o);
void oxel_table_write_jobs(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                           TableKind kind, size_t jobs, OutFile *o);

/*
** JSON: {"instrument": {code, name, source, format}, "bars", "dateColumn",
** "volumeUnit", "req", "dates": [...], "positions": {name: {position, token}},
** "signals": {name: [values...]}} with names in the order given. Values are
** printed as in the CSV (read as a float, each is the float the host got);
** a non-finite value is null. Strings
** are UTF-8 with control characters escaped; bytes that are not UTF-8 (a
** file name can be anything) become U+FFFD. Exact series add "values":
** "exact" and "columns": {open, high, low, close, volume, amount} (the bars
** as the file gives them) and give the doubles, a missing value as null.
*/
void oxel_json_write(const InstrumentBars &bars, const HostFeed &feed,
                     const std::vector<SignalSeries> &signals, OutFile *o);
std::string oxel_json_text(const InstrumentBars &bars, const HostFeed &feed,
                           const std::vector<SignalSeries> &signals);

/*
** The report without --out: instrument, bar count, date range, volume
** unit, and per signal: for flags, signs and counts, how many bars fired (a
** value other than zero) and the date of the latest one; for price lines
** and ratios, the latest value and its date. Text from the file is made
** printable.
*/
std::string oxel_summary_text(const InstrumentBars &bars, const HostFeed &feed,
                              const std::vector<SignalSeries> &signals);

#endif
