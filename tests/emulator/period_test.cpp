/*
** period_test.cpp: bars of longer periods from the bundled 1-minute and
** daily bars, checked against bars worked out from the files' rows, at
** the edges that matter: the first period of a session, the midday break,
** a week with a holiday, a month's last trading day.
*/
#include "io/period.h"
#include "io/read.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

const std::string kDir = OXEL_DATA_DIR;

InstrumentBars read(const std::string &file) {
  InstrumentBars b;
  std::string err;
  EXPECT_TRUE(oxel_read_bars(kDir + "/" + file, &b, &err)) << err;
  return b;
}

InstrumentBars make(const InstrumentBars &in, Period p) {
  InstrumentBars out;
  std::string err;
  EXPECT_TRUE(oxel_period_apply(in, p, &out, &err)) << err;
  return out;
}

struct Want {
  const char *file;
  Period period;
  const char *label;
  double open, high, low, close, volume, amount;
};

/*
** Each row summed by hand (with awk over the rows named) from the bundled
** files: first open, highest high, lowest low, last close, summed volume
** and amount, labelled by the last row's time.
*/
const Want kWanted[] = {
    /* rows 09:31-09:35 of 2024-06-14: the session's first five minutes */
    {"600000.SH.1min.csv", Period::Min5, "2024-06-14 09:35", 8.1, 8.14, 8.06, 8.08, 1844700,
     14938764.5},
    /* 11:01-11:30: the last half hour before the break ends at 11:30 */
    {"600000.SH.1min.csv", Period::Min30, "2024-06-14 11:30", 8.02, 8.06, 7.99, 8.03, 3267600,
     26202049.93},
    /* 13:01-13:30: the afternoon starts a period of its own */
    {"600000.SH.1min.csv", Period::Min30, "2024-06-14 13:30", 8.04, 8.13, 8.02, 8.12, 4589600,
     37077595.19},
    /* 10:31-11:30 and 13:01-14:00: hours counted from each session's start */
    {"600000.SH.1min.csv", Period::Min60, "2024-06-14 11:30", 8.06, 8.06, 7.99, 8.03, 8362700,
     67041484.68},
    {"600000.SH.1min.csv", Period::Min60, "2024-06-14 14:00", 8.04, 8.13, 8.02, 8.11, 9029700,
     73123956.19},
    /* all 240 minutes of 2024-06-14, labelled by the date */
    {"600000.SH.1min.csv", Period::Day, "2024-06-14", 8.1, 8.18, 7.99, 8.14, 44463000,
     359834401.88},
    /* 2023-06-19 to 21: the Dragon Boat holiday closes the week on Wednesday */
    {"600000.SH.day.csv", Period::Week, "2023-06-21", 7.41, 7.42, 7.27, 7.27, 57908196, 424555417},
    /* 2023-05-04 and 05: the May Day holiday takes the week's first three days */
    {"600000.SH.day.csv", Period::Week, "2023-05-05", 7.48, 7.9, 7.35, 7.76, 143857730, 1104672854},
    /* the 20 trading days of June 2023, the last on Friday the 30th */
    {"600000.SH.day.csv", Period::Month, "2023-06-30", 7.33, 7.6, 7.14, 7.24, 446886784,
     3290060121},
};

TEST(Period, BarsWorkedOutFromTheFiles) {
  for (const Want &w : kWanted) {
    SCOPED_TRACE(std::string(oxel_period_name(w.period)) + " " + w.label);
    InstrumentBars out = make(read(w.file), w.period);
    size_t i = 0;
    while (i < out.dates.size() && out.dates[i] != w.label) i++;
    ASSERT_LT(i, out.dates.size());
    EXPECT_EQ(out.open[i], w.open);
    EXPECT_EQ(out.high[i], w.high);
    EXPECT_EQ(out.low[i], w.low);
    EXPECT_EQ(out.close[i], w.close);
    EXPECT_EQ(out.volume[i], w.volume);
    EXPECT_NEAR(out.amount[i], w.amount, 1e-6 * w.amount); /* sums of decimals */
  }
}

/* Whole days of 240 minutes: 48, 16, 8 and 4 bars a day, none inside the break. */
TEST(Period, MinutePeriodsTileEachSession) {
  InstrumentBars in = read("600000.SH.1min.csv");
  ASSERT_EQ(in.dates.size() % 240, 0u);
  size_t days = in.dates.size() / 240;
  struct {
    Period p;
    size_t perDay;
    const char *firstAfternoon;
  } cases[] = {{Period::Min5, 48, "13:05"},
               {Period::Min15, 16, "13:15"},
               {Period::Min30, 8, "13:30"},
               {Period::Min60, 4, "14:00"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(oxel_period_name(c.p));
    InstrumentBars out = make(in, c.p);
    ASSERT_EQ(out.dates.size(), days * c.perDay);
    EXPECT_EQ(out.dateColumn, "datetime");
    for (size_t i = 0; i < out.dates.size(); i++) {
      std::string t = out.dates[i].substr(11);
      ASSERT_FALSE(t > "11:30" && t < "13:01") << out.dates[i];
    }
    EXPECT_EQ(out.dates[c.perDay / 2].substr(11), c.firstAfternoon);
    EXPECT_EQ(out.dates.back().substr(11), "15:00");
  }
  /* Volume is neither lost nor counted twice. */
  double sum = 0, outSum = 0;
  for (double v : in.volume) sum += v;
  for (double v : make(in, Period::Min60).volume) outSum += v;
  EXPECT_EQ(outSum, sum);
}

InstrumentBars tiny(const std::vector<std::string> &stamps) {
  InstrumentBars b;
  b.source = "tiny.csv";
  b.dateColumn = "datetime";
  for (size_t i = 0; i < stamps.size(); i++) {
    double x = static_cast<double>(i + 1);
    b.dates.push_back(stamps[i]);
    b.open.push_back(x), b.high.push_back(x + 0.5), b.low.push_back(x - 0.5);
    b.close.push_back(x + 0.25), b.volume.push_back(100 * x), b.amount.push_back(1000 * x);
  }
  return b;
}

/*
** Bars stamped outside the sessions' minutes: the opening auction (09:25,
** 09:30) joins the first period, a stamp past 11:30 the morning's last, a
** 13:00 stamp the afternoon's first, and seconds end in the next minute.
*/
TEST(Period, StampsAtTheSessionsEdges) {
  InstrumentBars in =
      tiny({"2024-01-02 09:25", "2024-01-02 09:30", "2024-01-02 09:31:30", "2024-01-02 09:35",
            "2024-01-02 09:35:01", "2024-01-02 11:30", "2024-01-02 11:31", "2024-01-02 13:00",
            "2024-01-02 13:01", "2024-01-03 09:31"});
  InstrumentBars out = make(in, Period::Min5);
  /* Groups worked by hand: bars 1-4 | 5 | 6-7 | 8-9 | 10. */
  ASSERT_EQ(out.dates.text(),
            (std::vector<std::string>{"2024-01-02 09:35", "2024-01-02 09:35:01", "2024-01-02 11:31",
                                      "2024-01-02 13:01", "2024-01-03 09:31"}));
  EXPECT_EQ(out.open, (std::vector<double>{1, 5, 6, 8, 10}));
  EXPECT_EQ(out.close, (std::vector<double>{4.25, 5.25, 7.25, 9.25, 10.25}));
  EXPECT_EQ(out.high, (std::vector<double>{4.5, 5.5, 7.5, 9.5, 10.5}));
  EXPECT_EQ(out.low, (std::vector<double>{0.5, 4.5, 5.5, 7.5, 9.5}));
  EXPECT_EQ(out.volume, (std::vector<double>{1000, 500, 1300, 1700, 1000}));

  /* A missing high or low gives way to the others' values. */
  in = tiny({"2024-01-02 09:31", "2024-01-02 09:32"});
  in.high[0] = NAN, in.low[1] = NAN;
  out = make(in, Period::Min5);
  EXPECT_EQ(out.high, (std::vector<double>{2.5}));
  EXPECT_EQ(out.low, (std::vector<double>{0.5}));
}

TEST(Period, NamesAndRefusals) {
  for (const char *n : {"1min", "5min", "15min", "30min", "60min", "day", "week", "month"}) {
    Period p;
    ASSERT_TRUE(oxel_period_from_name(n, &p)) << n;
    EXPECT_STREQ(oxel_period_name(p), n);
  }
  Period p;
  EXPECT_FALSE(oxel_period_from_name("2min", &p));
  EXPECT_FALSE(oxel_period_from_name("Day", &p));

  InstrumentBars daily = read("600000.SH.day.csv"), out;
  std::string err;
  EXPECT_FALSE(oxel_period_apply(daily, Period::Min5, &out, &err));
  EXPECT_NE(err.find("600000.SH.day.csv"), std::string::npos) << err;
  EXPECT_NE(err.find("5min"), std::string::npos) << err;
  /* day on daily bars, 1min on minute bars: as they are. */
  InstrumentBars same = make(daily, Period::Day);
  EXPECT_EQ(same.dates, daily.dates);
  EXPECT_EQ(same.close, daily.close);
  /* 2011-04-29 is a Friday: the first week has that one bar. */
  InstrumentBars weeks = make(daily, Period::Week);
  EXPECT_EQ(weeks.dates.front(), "2011-04-29");
  EXPECT_EQ(weeks.dates[1].substr(0, 8), "2011-05-");
}

} // namespace
