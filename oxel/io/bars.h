/*
** bars.h: the emulator's bars and what the readers share to fill them.
** One Bars record whatever the file was (CSV, the host's daily .day file or
** the host's text export), and the readers' helpers: dates, numbers, text
** and codes from file names. The readers of one format each are in
** readers.h; reading a file of any format, the sniffer and the dispatch
** over the readers, in read.h.
*/
#ifndef OXEL_BARS_H
#define OXEL_BARS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* Day: the host's daily .day file; Lc1, Lc5: its 1- and 5-minute files. */
enum class BarFormat { Unknown, Csv, Day, Text, Lc1, Lc5 };

/*
** The dates of bars, kept as integers and written out only when asked for,
** since a scan reads millions of them and prints a few. A stamp is
** YYYYMMDDhhmmss * 4 + kind, where kind 0 is a date alone, 1 a date with
** HH:MM and 2 with HH:MM:SS; stamps are ordered as the texts are.
*/
struct BarDates {
  std::vector<int64_t> stamps;

  size_t size() const { return stamps.size(); }
  bool empty() const { return stamps.empty(); }
  void clear() { stamps.clear(); }
  /* The text "YYYY-MM-DD[ HH:MM[:SS]]" of bar i (const: set() changes one). */
  const std::string operator[](size_t i) const;
  const std::string front() const { return (*this)[0]; }
  const std::string back() const { return (*this)[stamps.size() - 1]; }
  /* Appends or sets a date in the normal form that oxel_parse_date gives. */
  void push_back(const std::string &normal);
  void set(size_t i, const std::string &normal);
  std::vector<std::string> text() const;
  bool operator==(const BarDates &o) const { return stamps == o.stamps; }
};

/* The stamp of a date and time of day, and its text. */
inline int64_t oxel_stamp(int y, int m, int d, int hh, int mm, int ss, int kind) {
  int64_t day = (int64_t(y) * 100 + m) * 100 + d;
  return ((day * 1000000 + hh * 10000 + mm * 100 + ss) << 2) | kind;
}
std::string oxel_stamp_text(int64_t stamp);
/* Writes the text of a stamp at p (at most 19 characters); returns the end. */
char *oxel_put_stamp(char *p, int64_t stamp);
/* False for text that is not in the normal form of oxel_parse_date. */
bool oxel_stamp_of(const std::string &normal, int64_t *stamp);
/*
** The stamp of a date written in the forms files mostly hold, without
** making a string: YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD, alone or with a space
** or 'T' and HH:MM or HH:MM:SS after it. The stamp of what oxel_parse_date
** makes of the text; false for other forms (which oxel_parse_date may still
** take) and for impossible dates and times.
*/
bool oxel_stamp_of_date(const char *p, size_t n, int64_t *stamp);

/*
** Bars of one instrument, index 0 the oldest. Every column has one value per
** date. Dates are normalised to "YYYY-MM-DD", with " HH:MM" (or
** " HH:MM:SS") for intraday bars, and strictly increasing. Prices and amount
** are as in the file; volume is in the file's unit (the feed decides what
** the host would have passed, see feed.h).
*/
struct InstrumentBars {
  std::string source; /* the path it was read from */
  BarFormat format = BarFormat::Unknown;
  std::string code;   /* "600000.SH" when known, else empty */
  std::string name;   /* instrument name (UTF-8) when the file has one */
  std::string period; /* text export title: period and price adjustment */
  std::string adjustment;
  std::string dateColumn = "date"; /* "date" or "datetime", as the input */
  BarDates dates;
  std::vector<double> open, high, low, close, volume, amount;
};

/* Short lower-case name of a format: "csv", "day", "text", "lc1", "lc5", "unknown". */
const char *oxel_format_name(BarFormat f);

/* ---------------------------------------------------- helpers of the readers */

/*
** Instrument code from a file name: sh600000.day, SH#600000.txt and
** 600000.SH.day.csv all give "600000.SH". Empty when the name says nothing.
*/
std::string oxel_code_from_filename(const std::string &path);

/*
** A date (YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD), optionally followed by a
** space or 'T' and a time (HH:MM, HH:MM:SS or HHMM), normalised as in Bars.
** False for anything else, including impossible dates such as 2023-02-30.
*/
bool oxel_parse_date(const std::string &text, std::string *norm);
/*
** The date part alone (YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD at the start of
** text), normalised to YYYY-MM-DD; *used is how many characters it took.
*/
bool oxel_parse_day(const std::string &text, std::string *norm, size_t *used);
/* A time of day alone (HH:MM, HH:MM:SS or HHMM), normalised to HH:MM[:SS]. */
bool oxel_parse_time(const std::string &text, std::string *norm);

/*
** A decimal number: optional sign, digits with an optional fraction,
** optional exponent; nothing else (no "nan", "inf", hex or trailing text).
** A value beyond the double range is refused too.
*/
bool oxel_parse_number(const std::string &text, double *v);
bool oxel_parse_number(const char *p, size_t n, double *v);

/*
** The text of a file as UTF-8: kept as it is when it already is valid UTF-8
** (a leading byte-order mark is dropped), otherwise decoded from GBK. With
** partial set, an incomplete character at the very end is dropped instead of
** being an error (for looking at the head of a file). False when the bytes
** are neither UTF-8 nor GBK.
*/
bool oxel_text_utf8(const std::string &bytes, bool partial, std::string *out);

/* s with the ASCII capitals made small, every other byte kept. */
std::string oxel_lower_ascii(std::string s);

/*
** Splits text into lines at '\n', dropping a '\r' before it; text with no
** '\n' but a '\r' (old Mac line ends) at each '\r'.
*/
std::vector<std::string> oxel_split_lines(const std::string &text);

/*
** For bytes that are no text the readers take: "name:LINE: byte B (0xNN)
** ..." naming the first NUL byte or the first byte that is neither UTF-8 nor
** GBK; empty when no such byte is found.
*/
std::string oxel_text_fault(const std::string &name, const std::string &bytes);

#endif
