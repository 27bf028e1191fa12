/*
** chart_test.cpp: the chart page as a file: the data block is valid JSON that
** carries every input string exactly and can never break out of its script
** element, numbers survive or become null, the axis times are right, bad
** input is refused, and a page is written whole or not at all.
*/
#include "support/files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "chart_fixture.h"

using nlohmann::json;

static const char HOSTILE_NAME[] = "</script><script>window.pwned=1</script>";
static const char HOSTILE_CODE[] = "<!--<script>&amp;\"'\\\xE2\x80\xA8\xE2\x80\xA9-->";
static const char HOSTILE_DATE[] = "2024-01-03</SCRIPT><script>window.pwned=2</script>";

static std::string render(const ChartInput &in) {
  std::string html, err;
  EXPECT_TRUE(oxel_chart_render(in, &html, &err)) << err;
  return html;
}

/* The text of the page's data element, exactly as written. */
static std::string data_block(const std::string &html) {
  const std::string open = "<script type=\"application/json\" id=\"oxel-data\">";
  size_t at = html.find(open);
  if (at == std::string::npos) return "";
  at += open.size();
  size_t end = html.find("</script>", at);
  return end == std::string::npos ? "" : html.substr(at, end - at);
}

static ChartInput hostile_chart() {
  ChartInput in = sample_chart(60);
  in.name = HOSTILE_NAME;
  in.code = HOSTILE_CODE;
  in.dates[1] = HOSTILE_DATE;
  return in;
}

TEST(ChartPage, PriceSeriesAreTheTwoBandsAndTheSixMarkers) {
  std::set<std::string> got, want;
  for (const char *const *p = oxel_chart_price_series(); *p; ++p) got.insert(*p);
  for (const char *b : BAND_NAMES) want.insert(b);
  for (const char *m : MARKER_NAMES) want.insert(m);
  EXPECT_EQ(got, want);
}

TEST(ChartPage, HostileStringsStayDataAndRoundTripExactly) {
  ChartInput in = hostile_chart();
  in.name += "\xFF\xFE"; // not UTF-8: must not throw, becomes U+FFFD
  std::string html = render(in);
  std::string block = data_block(html);
  ASSERT_FALSE(block.empty());
  for (const char *raw : {HOSTILE_NAME, "<script>window.pwned", "<!--<script>", "\xE2\x80\xA8"})
    EXPECT_EQ(html.find(raw), std::string::npos) << raw;
  EXPECT_EQ(block.find_first_of("<>&"), std::string::npos);

  json d = json::parse(block); // strict: no NaN, no stray control characters
  EXPECT_EQ(d["name"], std::string(HOSTILE_NAME) + "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(d["code"], HOSTILE_CODE);
  EXPECT_EQ(d["dates"][1], HOSTILE_DATE);
  EXPECT_EQ(d["dates"][0], "2024-01-02");
  EXPECT_TRUE(d["time"].is_null()) << "a date that is no date places bars by index";
}

TEST(ChartPage, LoadsNothingFromOutside) {
  std::string html = render(sample_chart(30));
  std::regex fetching("<(script|img|iframe|link|embed|object)[^>]*(src|href|data)\\s*=|@import",
                      std::regex::icase);
  EXPECT_FALSE(std::regex_search(html, fetching));
  EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none';"),
            std::string::npos);
  EXPECT_NE(html.find("@license"), std::string::npos) << "the library's licence notice is kept";
  EXPECT_NE(html.find("window.LightweightCharts="), std::string::npos) << "library inlined";
}

TEST(ChartPage, NumbersBecomeJsonOrNull) {
  ChartInput in = sample_chart(30);
  in.close[3] = Inf;
  in.volume[4] = -Inf;
  in.high[5] = 10.13;                                  // a double: kept to the last bit
  in.series[0].values[25] = static_cast<float>(10.13); // a float: shortest float text
  in.series[0].values[26] = -Inf;
  in.series[2].values[7] = -Inf; // a flag: true, drawn as 1
  in.series[2].values[8] = NaN;  // a flag: false
  json d = json::parse(data_block(render(in)));
  EXPECT_TRUE(d["close"][3].is_null());
  EXPECT_TRUE(d["volume"][4].is_null());
  EXPECT_EQ(d["high"][5].get<double>(), 10.13);
  EXPECT_EQ(d["close"][10].get<double>(), in.close[10]);
  const json &band = d["series"][0];
  ASSERT_EQ(band["name"], "highEma20");
  EXPECT_TRUE(band["values"][0].is_null()) << "warm-up NaN";
  EXPECT_TRUE(band["values"][26].is_null());
  EXPECT_EQ(band["values"][25].get<double>(), 10.13);
  const json &flag = d["series"][2];
  ASSERT_EQ(flag["name"], MARKER_NAMES[0]);
  EXPECT_EQ(flag["values"][7], 1);
  EXPECT_EQ(flag["values"][8], 0);
  EXPECT_EQ(flag["role"], "marker");
  EXPECT_EQ(d["series"][8]["role"], "panel");
}

/*
** Where each series is drawn, by its kind of value: price lines as bands,
** the six turns as markers on the candles, every other flag in the strip
** (even where a value is not 0 or 1), counts, signs and percentages in
** panels, a series of no known kind by its values; the legend text is the
** reading the series came with.
*/
TEST(ChartPage, EachSeriesGetsItsPlaceAndReading) {
  struct Case {
    const char *name;
    std::vector<double> values;
    const char *role;
    const char *reading;
  } cases[] = {
      {"highEma20", {10.5, 10.6, 10.7, 10.8}, "band", "EMA of the highs"},
      {"lowEma20", {9.5, 9.6, 9.7, 9.8}, "band", ""},
      {"highTurn", {0, 1, 0, 0}, "marker", "a top candidate"},
      {"quiet3", {0, 2, NaN, 1}, "row", "quiet <bars> & \"more\""},
      {"deaPositive", {1, 1, 1, 1}, "row", "DEA above zero"},
      {"overheatOrUpCount5", {0, 1, 1, 0}, "panel", "0 to 5"},
      {"biasSign", {-1, 0, 1, 0}, "panel", ""},
      {"reqChangePct", {0, 1, 0, 1}, "panel", "percent"},
      {"myFlag", {0, 1, NaN, 0}, "row", ""},
      {"myCount", {0, 1, 2, 3}, "panel", ""},
  };
  ChartInput in = sample_chart(4);
  in.series.clear();
  for (const Case &c : cases) add_series(&in, c.name, c.values, c.reading);
  json d = json::parse(data_block(render(in)));
  ASSERT_EQ(d["series"].size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case &c = cases[k];
    const json &s = d["series"][k];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s["name"], c.name);
    EXPECT_EQ(s["role"], c.role);
    EXPECT_EQ(s["label"], c.reading);
    if (std::string(c.role) == "row" || std::string(c.role) == "marker")
      for (size_t i = 0; i < c.values.size(); ++i)
        EXPECT_EQ(s["values"][i], c.values[i] != 0 && !std::isnan(c.values[i]) ? 1 : 0) << i;
    else
      EXPECT_EQ(s["values"][0].get<double>(), c.values[0]);
  }
  // A turn that is not a flag of the table is no marker: the kind decides, not the name.
  in.series.clear();
  in.series.push_back(ChartSeries{"highTurn", {0, 1, 2, 3}, OXEL_VALUE_COUNT, ""});
  d = json::parse(data_block(render(in)));
  EXPECT_EQ(d["series"][0]["role"], "panel");
  EXPECT_FALSE(d["series"][0].contains("shape"));
  // The Chinese name and reading ride along as data; the page opens in en or zh, nothing else.
  in.series.clear();
  in.series.push_back(
      ChartSeries{"lowTurn", {0, 1, 0, 0}, OXEL_VALUE_FLAG, "a low", "低位拐头", "D47 <20> 时"});
  for (const char *lang : {"zh", "en", "fr"}) {
    SCOPED_TRACE(lang);
    in.lang = lang;
    std::string block = data_block(render(in));
    EXPECT_EQ(block.find_first_of("<>&"), std::string::npos);
    d = json::parse(block);
    EXPECT_EQ(d["lang"], std::string(lang) == "zh" ? "zh" : "en");
    EXPECT_EQ(d["series"][0]["nameZh"], "低位拐头");
    EXPECT_EQ(d["series"][0]["labelZh"], "D47 <20> 时");
    EXPECT_EQ(d["series"][0]["label"], "a low");
  }
}

TEST(ChartPage, AxisTimesFromDates) {
  struct Case {
    std::vector<std::string> dates;
    std::vector<long long> time; // empty: bars placed by index
    bool intraday;
  };
  // Seconds since 1970 worked out independently (calendar.timegm).
  const Case cases[] = {
      {{"2024-01-02", "2024-01-03"}, {1704153600, 1704240000}, false},
      {{"2024/01/02"}, {1704153600}, false},
      {{"2024-06-14 09:31", "2024-06-14 09:32"}, {1718357460, 1718357520}, true},
      {{"2000-02-29 23:59:59"}, {951868799}, true},
      {{"2024-06-14T09:31"}, {1718357460}, true},
      {{"2024-02-30"}, {}, false},
      {{"2023-02-29"}, {}, false},
      {{"2024-01-03", "2024-01-02"}, {}, false},
      {{"2024-01-02", "2024-01-02"}, {}, false},
      {{"2024-06-14 24:00"}, {}, false},
      {{"1969-12-31"}, {}, false},
      {{"2024-01-02x"}, {}, false},
      {{"2024-1-2"}, {}, false},
      {{""}, {}, false},
  };
  for (const Case &c : cases) {
    ChartInput in = sample_chart(static_cast<int>(c.dates.size()));
    in.series.clear();
    in.dates = c.dates;
    json d = json::parse(data_block(render(in)));
    if (c.time.empty()) {
      EXPECT_TRUE(d["time"].is_null()) << c.dates[0];
    } else {
      EXPECT_EQ(d["time"].get<std::vector<long long>>(), c.time) << c.dates[0];
      EXPECT_EQ(d["intraday"].get<bool>(), c.intraday) << c.dates[0];
    }
  }
}

TEST(ChartPage, RefusesInputItCannotChart) {
  struct Case {
    const char *what;
    void (*spoil)(ChartInput *);
  };
  const Case cases[] = {
      {"no bars", [](ChartInput *in) { *in = ChartInput(); }},
      {"short column", [](ChartInput *in) { in->volume.pop_back(); }},
      {"long column", [](ChartInput *in) { in->open.push_back(1); }},
      {"short series", [](ChartInput *in) { in->series[3].values.pop_back(); }},
      {"unnamed series", [](ChartInput *in) { in->series[9].name.clear(); }},
      {"series twice", [](ChartInput *in) { in->series[9].name = in->series[1].name; }},
  };
  for (const Case &c : cases) {
    ChartInput in = sample_chart(20);
    c.spoil(&in);
    std::string html = "untouched", err;
    EXPECT_FALSE(oxel_chart_render(in, &html, &err)) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
    EXPECT_EQ(err.find('\n'), std::string::npos) << c.what;
  }
}

static std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ChartWrite, WritesWholePageOrLeavesEverythingAsItWas) {
  char tmpl[] = "/tmp/oxel-chart-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, path = dir + "/chart.html";
  { std::ofstream(path) << "old page"; }
  std::string err;

  ChartInput bad = sample_chart(20);
  bad.close.pop_back();
  EXPECT_FALSE(oxel_chart_write(bad, path, &err));
  EXPECT_EQ(read_file(path), "old page");

  EXPECT_FALSE(oxel_chart_write(sample_chart(20), dir + "/missing/chart.html", &err));
  EXPECT_NE(err.find(dir + "/missing/chart.html"), std::string::npos) << err;

  std::string subdir = dir + "/a-directory";
  ASSERT_EQ(mkdir(subdir.c_str(), 0755), 0);
  EXPECT_FALSE(oxel_chart_write(sample_chart(20), subdir, &err)) << "rename over a directory";
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"a-directory", "chart.html"}))
      << "no temporary file left behind";

  ChartInput good = sample_chart(20);
  ASSERT_TRUE(oxel_chart_write(good, path, &err)) << err;
  EXPECT_EQ(read_file(path), render(good));
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"a-directory", "chart.html"}));

  rmdir(subdir.c_str());
  unlink(path.c_str());
  rmdir(dir.c_str());
}
