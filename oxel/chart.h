/*
** chart.h: the chart writer of the emulator.
** Turns bars and the plug-in's signal series into one self-contained HTML
** page (candles, volume, bands, signal markers, a strip of rows for the
** extra flags, a panel per other extra signal) that opens offline: the charting library is inlined, nothing is fetched.
*/
#ifndef OXEL_CHART_H
#define OXEL_CHART_H

#include <string>
#include <vector>

/* One named series, one value per bar; NaN is a missing value. */
struct ChartSeries {
  std::string name;
  std::vector<double> values;
};

/*
** What one chart shows. Every vector has one entry per bar, index 0 the
** oldest. Dates are "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" (seconds and '/'
** separators are accepted too); any other text is still shown as the bar's
** label, the bars are then merely placed in file order.
**
** Series whose names are in oxel_chart_price_series() are drawn on the
** price pane (bands as lines, flags as markers where they are true, that is
** neither NaN nor zero); every other 0/1 flag gets a row of the strip of
** marks under the prices, and every other series a panel of its own below.
** The page can show the daily bars as weeks or months, made in the page.
*/
struct ChartInput {
  std::string code;
  std::string name;
  std::vector<std::string> dates;
  std::vector<double> open, high, low, close, volume;
  std::vector<ChartSeries> series;
};

/*
** The series the chart draws on the price pane, in legend order, ended by a
** null pointer: the caller asks the plug-in for these (plus any extra
** signals it wants in panels).
*/
const char *const *oxel_chart_price_series();

/*
** Renders the page into *html. Returns false with a one-line reason in *err
** (when err is not null) for input that cannot be charted: no bars, vectors
** of unequal length, a series without a name or named twice.
*/
bool oxel_chart_render(const ChartInput &in, std::string *html, std::string *err);

/*
** Renders the page and writes it to path through a temporary file beside it
** that is renamed over path only once it is complete, so a failure never
** leaves a half-written page (nor touches an existing one).
*/
bool oxel_chart_write(const ChartInput &in, const std::string &path, std::string *err);

#endif
