/*
** write_exact_test.cpp: the CSV and JSON writers with exact (double)
** series: the bars' columns beside the signals, each double by its
** shortest text that reads back as the same double, missing values as an
** empty cell or null.
*/
#include "io/write.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

InstrumentBars two_bars() {
  InstrumentBars b;
  b.source = "t.csv";
  b.code = "600000.SH";
  b.dates.push_back("2024-01-02");
  b.dates.push_back("2024-01-03");
  b.open = {10.1, 10.2}, b.high = {10.5, 10.6}, b.low = {9.9, 10.0};
  b.close = {10.3, 0.1 + 0.2}, b.volume = {1200, 1300}, b.amount = {12000.5, 13000};
  return b;
}

std::vector<SignalSeries> exact_series() {
  SignalSeries a, s;
  a.name = "highEma20", a.position = 1, a.token = 81001;
  a.exact = {10.5, 10.51};
  s.name = "reqChangePct", s.position = 29, s.token = 81029;
  s.exact = {std::numeric_limits<double>::quiet_NaN(), -1.0 / 3};
  return {a, s};
}

TEST(WriteExact, CsvCarriesTheBarsAndShortestDoubles) {
  std::string text = oxel_csv_text(two_bars(), exact_series());
  /* Worked by hand: 0.1 + 0.2 is 0.30000000000000004 in double, -1/3 is
     -0.3333333333333333 (16 threes), and the first change is missing. */
  EXPECT_EQ(text,
            "date,open,high,low,close,volume,amount,highEma20,reqChangePct\n"
            "2024-01-02,10.1,10.5,9.9,10.3,1200,12000.5,10.5,\n"
            "2024-01-03,10.2,10.6,10,0.30000000000000004,1300,13000,10.51,-0.3333333333333333\n");
}

TEST(WriteExact, JsonGivesNullForMissingValues) {
  InstrumentBars b = two_bars();
  HostFeed feed;
  feed.volumeUnit = VolumeUnit::Lots;
  auto doc = nlohmann::json::parse(oxel_json_text(b, feed, exact_series()));
  EXPECT_EQ(doc["values"], "exact");
  EXPECT_EQ(doc["columns"]["close"][1].get<double>(), 0.1 + 0.2);
  EXPECT_EQ(doc["columns"]["amount"][0].get<double>(), 12000.5);
  EXPECT_TRUE(doc["signals"]["reqChangePct"][0].is_null());
  EXPECT_EQ(doc["signals"]["reqChangePct"][1].get<double>(), -1.0 / 3);
  EXPECT_EQ(doc["signals"]["highEma20"][1].get<double>(), 10.51);
  /* Host values keep the layout they had: no columns, no "values". */
  std::vector<SignalSeries> host(1);
  host[0].name = "quiet3", host[0].values = {0.0f, 1.0f};
  auto plain = nlohmann::json::parse(oxel_json_text(b, feed, host));
  EXPECT_FALSE(plain.contains("columns"));
  EXPECT_FALSE(plain.contains("values"));
}

} // namespace
