/*
** bench_bars.h: the benchmarks' bars. The bundled daily sample again and
** again up to n bars, forward, then backward, then forward again, so that
** every copy joins the one before at the same bar and the prices stay
** those of the file however many bars are asked for (a copy scaled to
** continue the last close would compound the file's fall, and long series
** would sink towards zero).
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

/* The bar of src (of m bars) at step i of the tiling: 0, 1, ..., m - 1,
   m - 2, ..., 1, 0, 1, ...; the turning bars are not repeated. */
inline size_t bench_tile_index(size_t i, size_t m) {
  if (m < 2) return 0;
  const size_t p = i % (2 * (m - 1));
  return p < m ? p : 2 * (m - 1) - p;
}

/* n bars from src, tiled as said above. */
inline BenchBars bench_bars(const BenchBars &src, size_t n) {
  BenchBars k;
  for (size_t i = 0; i < n; i++) {
    const size_t j = bench_tile_index(i, src.c.size());
    k.c.push_back(src.c[j]);
    k.h.push_back(src.h[j]);
    k.l.push_back(src.l[j]);
    k.o.push_back(src.o[j]);
    k.v.push_back(src.v[j]);
    k.a.push_back(src.a[j]);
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
