/*
** chart.h: the chart writer of the emulator.
** Turns bars and the plug-in's signal series into one self-contained HTML
** page (candles, volume, bands, signal markers, a strip of rows for the
** extra flags, a panel per other extra signal) that opens offline: the charting library is inlined, nothing is fetched.
*/
#ifndef OXEL_CHART_H
#define OXEL_CHART_H

#include <cstdint>
#include <string>
#include <vector>

#include "oxel.h"

/*
** One named series, one value per bar; NaN is a missing value. kind and
** reading come from the plug-in's position table: the kind of value decides
** where the series is drawn, the reading is its legend text. nameZh and
** readingZh are the table's Chinese display name and reading (empty: the page
** shows the identifier and the English reading in Chinese too).
*/
struct ChartSeries {
  std::string name;
  std::vector<double> values;
  int32_t kind = OXEL_VALUE_ZERO; /* an OxelValueKind; ZERO: judged by the values */
  std::string reading{};
  std::string nameZh{}, readingZh{};
};

/*
** What one chart shows. Every vector has one entry per bar, index 0 the
** oldest. Dates are "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" (seconds and '/'
** separators are accepted too); any other text is still shown as the bar's
** label, the bars are then merely placed in file order.
**
** Price lines are drawn on the price pane as bands, and the flags named in
** oxel_chart_price_series() as markers on the candles where they are true
** (neither NaN nor zero); every other flag gets a row of the strip of marks
** under the prices, and every count, sign or percentage a panel of its own
** below. A series of kind OXEL_VALUE_ZERO is a row when it only ever holds
** 0 and 1, else a panel.
** The page can show daily bars as weeks or months, and 1-minute bars as 5 to
** 60 minutes (the sessions of --period), made in the page.
** The page carries both languages and switches between them in place.
*/
struct ChartInput {
  std::string lang = "en"; /* the page's language when the address asks for none: "en" or "zh" */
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
