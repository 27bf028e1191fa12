/*
** price_bars.h: an instrument's bars as columns of doubles, oldest first,
** and the one reader of the bundled CSV files (the .csv files of data/: a date or
** datetime column, then open, high, low, close, volume and amount).
**
** The numbers are read by a parser of this library's own, exact for the
** files' numbers (at most 15 significant digits, no exponent), so that
** every build, Windows' C library included, gets the same bits as a
** correctly rounding strtod gives.
*/
#ifndef OXEL_SUPPORT_PRICE_BARS_H
#define OXEL_SUPPORT_PRICE_BARS_H

#include <string>
#include <vector>

struct PriceBars {
  std::vector<std::string> time; /* the first column's text, when read from a file */
  std::vector<double> open, high, low, close, volume, amount;
  int n() const { return (int)close.size(); }
};

/* Reads a CSV file of that layout; false with *err set when it cannot. */
bool read_price_bars(const std::string &path, PriceBars *out, std::string *err);

/* The path of a bundled file: "600000.SH.day.csv" in the tree's data/. */
std::string bundled_path(const std::string &file);

/* The bars of a bundled file; throws std::runtime_error when it cannot be read. */
PriceBars bundled_bars(const std::string &file);

#endif
