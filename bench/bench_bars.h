/*
** bench_bars.h: the benchmarks' bars. The bundled daily sample again and
** again up to n bars, each copy's prices (and amounts) scaled so that it
** opens where the one before closed.
*/
#ifndef OXEL_BENCH_BARS_H
#define OXEL_BENCH_BARS_H

#include "support/price_bars.h" /* the reader of the bundled bars, shared with the tests */

#include <cstdio>
#include <string>
#include <vector>

struct BenchBars {
  std::vector<double> c, h, l, o, v, a;
};

/* The sample's columns; volume divided by volumeDivisor (100 gives the lots
   a host's formula passes, 1 the file's shares). */
inline BenchBars bench_load_daily(double volumeDivisor) {
  PriceBars d = bundled_bars("600000.SH.day.csv");
  BenchBars k{d.close, d.high, d.low, d.open, d.volume, d.amount};
  if (volumeDivisor != 1)
    for (double &v : k.v) v /= volumeDivisor;
  return k;
}

/* n bars from src, repeated and scaled as said above. */
inline BenchBars bench_bars(const BenchBars &src, size_t n) {
  BenchBars k;
  double scale = 1;
  for (size_t i = 0; k.c.size() < n; i++) {
    size_t j = i % src.c.size();
    if (j == 0 && i > 0) scale *= src.c.back() / src.c.front();
    k.c.push_back(src.c[j] * scale);
    k.h.push_back(src.h[j] * scale);
    k.l.push_back(src.l[j] * scale);
    k.o.push_back(src.o[j] * scale);
    k.v.push_back(src.v[j]);
    k.a.push_back(src.a[j] * scale);
  }
  return k;
}

/*
** The bars as a CSV file would hold them, one a day from 1900-01-01: prices
** to the cent, volume and amount whole, as in the bundled file.
*/
inline std::string bench_csv_text(const BenchBars &k) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::string text = "date,open,high,low,close,volume,amount\n";
  int y = 1900, m = 1, d = 1;
  char row[160];
  for (size_t i = 0; i < k.c.size(); i++) {
    snprintf(row, sizeof row, "%04d-%02d-%02d,%.2f,%.2f,%.2f,%.2f,%.0f,%.0f\n", y, m, d, k.o[i],
             k.h[i], k.l[i], k.c[i], k.v[i], k.a[i]);
    text += row;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (++d > days[m - 1] + (m == 2 && leap)) d = 1, m++;
    if (m > 12) m = 1, y++;
  }
  return text;
}

#endif
