/*
** chart_browser_test.cpp: the chart page in a real browser. Headless
** Chromium opens the written page from disk; the page's own script reports
** what its chart series really hold (bars, markers, line points, panes) in
** <pre id="oxel-stats">, read back from the dumped DOM and compared with
** counts made from the input here; and `oxel chart` end to end against what
** `oxel run` gets from the plug-in. Screenshots go to the build folder.
** Skipped, saying so, only when no Chromium is installed.
*/
#include "support/files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "chart_fixture.h"
#include "../emulator/position_names.h"

using nlohmann::json;

#ifndef OXEL_CHART_ARTIFACTS
#define OXEL_CHART_ARTIFACTS "."
#endif

static std::string find_chromium() {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    for (const char *name : {"chromium", "chromium-browser"}) {
      std::string exe = (dir.empty() ? "." : dir) + "/" + name;
      if (access(exe.c_str(), X_OK) == 0) return exe;
    }
  return "";
}

static std::string shell_quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Browser {
  std::string exe;
  std::string profile;
};

/*
** Runs headless Chromium on a page with a fresh profile, no network chatter
** of its own, and --no-sandbox only when the sandbox cannot work (as root).
** `what` is "--dump-dom" (the DOM goes to stdout) or "--screenshot=...".
** Returns the exit status; stdout to out_file, stderr to log_file.
*/
static int run_chromium(const Browser &b, const std::string &page, const std::string &what,
                        const std::string &out_file, const std::string &log_file,
                        const std::string &hash = "", int width = 1400, int height = 900) {
  std::string cmd = "timeout 120 " + shell_quote(b.exe) +
                    " --headless --disable-gpu --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --disable-extensions"
                    " --hide-scrollbars --window-size=" +
                    std::to_string(width) + "," + std::to_string(height) +
                    " --virtual-time-budget=5000"
                    " --user-data-dir=" +
                    shell_quote(b.profile);
  if (geteuid() == 0) cmd += " --no-sandbox";
  cmd += " " + what + " " + shell_quote("file://" + page + hash) + " >" + shell_quote(out_file) +
         " 2>" + shell_quote(log_file) + " </dev/null";
  int rc = std::system(cmd.c_str());
  return rc == -1 ? -1 : WEXITSTATUS(rc);
}

static std::string unescape_html(std::string s) {
  const std::pair<const char *, const char *> ents[] = {{"&lt;", "<"},          {"&gt;", ">"},
                                                        {"&quot;", "\""},       {"&#39;", "'"},
                                                        {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
  for (const auto &e : ents)
    for (size_t at = s.find(e.first); at != std::string::npos; at = s.find(e.first, at + 1))
      s.replace(at, std::strlen(e.first), e.second);
  return s;
}

class ChartBrowser : public ::testing::Test {
protected:
  void SetUp() override {
    b_.exe = find_chromium();
    if (b_.exe.empty()) GTEST_SKIP() << "chromium is not installed (no chromium on PATH)";
    char tmpl[] = "/tmp/oxel-chromium-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    b_.profile = tmpl;
  }
  void TearDown() override {
    if (!b_.profile.empty()) std::system(("rm -rf " + shell_quote(b_.profile)).c_str());
  }

  /* Writes the page into the build folder, opens it, returns the page's stats. */
  json open_page(const ChartInput &in, const std::string &stem, std::string *dom,
                 const std::string &hash = "", int width = 1400) {
    std::string page = std::string(OXEL_CHART_ARTIFACTS) + "/" + stem + ".html", err;
    EXPECT_TRUE(oxel_chart_write(in, page, &err)) << err;
    return load(page, dom, hash, width);
  }

  /* Opens a written page (the address may ask for a view after '#'), returns its stats. */
  json load(const std::string &page, std::string *dom, const std::string &hash = "",
            int width = 1400, int height = 900) {
    std::string out = b_.profile + "/dom.html", log = b_.profile + "/chromium.log";
    int rc = run_chromium(b_, page, "--dump-dom", out, log, hash, width, height);
    *dom = read_file(out);
    EXPECT_EQ(rc, 0) << read_file(log);
    const std::string open = "<pre id=\"oxel-stats\" hidden=\"\">";
    size_t at = dom->find(open);
    size_t end = at == std::string::npos ? at : dom->find("</pre>", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "no stats in the dumped DOM; chromium said:\n" << read_file(log);
      return json();
    }
    std::string text = unescape_html(dom->substr(at + open.size(), end - at - open.size()));
    return json::parse(text, nullptr, false);
  }

  void screenshot(const std::string &stem, const std::string &hash = "",
                  const std::string &page_stem = "", int width = 1400, int height = 900) {
    std::string dir = OXEL_CHART_ARTIFACTS, png = dir + "/" + stem + ".png";
    std::remove(png.c_str());
    std::string log = b_.profile + "/shot.log";
    std::string page = dir + "/" + (page_stem.empty() ? stem : page_stem) + ".html";
    EXPECT_EQ(run_chromium(b_, page, "--screenshot=" + shell_quote(png), b_.profile + "/shot.out",
                           log, hash, width, height),
              0)
        << read_file(log);
    EXPECT_GT(read_file(png).size(), 10000u) << "screenshot " << png << " missing or blank";
  }

  Browser b_;
};

static void expect_drawn(const json &stats, const ChartExpect &e) {
  ASSERT_TRUE(stats.is_object()) << stats.dump();
  ASSERT_FALSE(stats.contains("error")) << stats["error"];
  EXPECT_EQ(stats["bars"], e.bars);
  EXPECT_EQ(stats["volume"], e.volume);
  EXPECT_EQ(stats["markers"], e.markers);
  for (const auto &m : e.markersByName)
    EXPECT_EQ(stats["markersByName"][m.first], m.second) << m.first;
  for (const auto &l : e.lines) EXPECT_EQ(stats["lines"][l.first], l.second) << l.first;
  for (const auto &r : e.rows) EXPECT_EQ(stats["rows"][r.first], r.second) << r.first;
  EXPECT_EQ(stats["rows"].size(), e.rows.size()) << stats["rows"].dump();
  EXPECT_EQ(stats["panes"], e.panes);
  EXPECT_EQ(stats["pwned"], false);
}

TEST_F(ChartBrowser, DrawsEveryBarMarkerLineAndPanel) {
  ChartInput in = sample_chart(160);
  ChartExpect e = expect_of(in);
  ASSERT_EQ(e.markersByName.size(), 6u);
  ASSERT_EQ(e.rows.size(), 1u) << "quiet3 is a flag: a row of the strip";
  ASSERT_EQ(e.panes, 4);
  std::string dom;
  json stats = open_page(in, "chart", &dom);
  expect_drawn(stats, e);
  EXPECT_EQ(stats["library"], "5.4.0");
  std::string title = stats.value("title", "");
  EXPECT_NE(title.find("600000 Sample Bank"), std::string::npos) << title;
  EXPECT_NE(title.find(in.dates.front()), std::string::npos) << title;
  EXPECT_NE(title.find(in.dates.back()), std::string::npos) << title;
  screenshot("chart");
}

/*
** Intraday bars draw, and offer the minute periods from their own step up:
** 1-minute bars all five, 5-minute bars 5 to 60, 3-minute bars "as given"
** then 5 to 60 (never a "1 min" button over bars of another step).
*/
TEST_F(ChartBrowser, IntradayBarsDraw) {
  struct Case {
    int step;
    std::vector<std::string> periods;
  } cases[] = {{1, {"1min", "5min", "15min", "30min", "60min"}},
               {5, {"5min", "15min", "30min", "60min"}},
               {3, {"given", "5min", "15min", "30min", "60min"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.step);
    ChartInput in = sample_chart(90);
    for (size_t i = 0; i < in.dates.size(); ++i) {
      size_t m = 9 * 60 + 31 + i * static_cast<size_t>(c.step);
      char buf[48];
      std::snprintf(buf, sizeof buf, "2024-06-%02zu %02zu:%02zu", 14 + m / (24 * 60), m / 60 % 24,
                    m % 60);
      in.dates[i] = buf;
    }
    in.series.pop_back();
    in.series.pop_back();
    std::string dom;
    json st = open_page(in, "chart-intraday", &dom);
    expect_drawn(st, expect_of(in));
    EXPECT_EQ(st["periods"], json(c.periods));
    EXPECT_EQ(st["period"], c.periods[0]);
  }
}

TEST_F(ChartBrowser, HostileNameAndDateStayText) {
  ChartInput in = sample_chart(80);
  const std::string name = "</script><script>window.pwned=1</script>";
  const std::string date = "2024-01-03</script><script>window.pwned=2</script>";
  in.name = name;
  in.dates[1] = date;
  std::string dom;
  json stats = open_page(in, "chart-hostile", &dom);
  expect_drawn(stats, expect_of(in));
  EXPECT_NE(stats.value("title", "").find(name), std::string::npos) << "the name is shown as text";
  EXPECT_EQ(dom.find("<script>window.pwned"), std::string::npos) << "no element was injected";
  screenshot("chart-hostile");
}

/* Weekday of "YYYY-MM-DD", 1 Monday to 7 Sunday, by the C library's calendar. */
static int weekday(const std::string &date) {
  struct tm tm = {};
  strptime(date.c_str(), "%Y-%m-%d", &tm);
  time_t t = timegm(&tm);
  gmtime_r(&t, &tm);
  return tm.tm_wday == 0 ? 7 : tm.tm_wday;
}

/* Bar ranges [first, last] of the weeks (Monday to Sunday) or months of daily dates. */
static std::vector<std::pair<size_t, size_t>> periods_of(const std::vector<std::string> &dates,
                                                         bool month) {
  std::vector<std::pair<size_t, size_t>> g;
  for (size_t i = 0; i < dates.size(); ++i) {
    /* The bars are consecutive days here, so a week starts where the weekday does not grow. */
    bool starts = i == 0 || (month ? dates[i].compare(0, 7, dates[i - 1], 0, 7) != 0
                                   : weekday(dates[i]) <= weekday(dates[i - 1]));
    if (starts)
      g.push_back({i, i});
    else
      g.back().second = i;
  }
  return g;
}

/*
** Clicks on the legend hide their series (and show it again), the strip
** carries a row per flag, and the period buttons turn the daily bars into
** weeks and months, each labelled by its last day. The address asks for the
** clicks (#period=...&hide=...), which the page makes on its own controls.
*/
TEST_F(ChartBrowser, LegendTogglesAndPeriodsSwitch) {
  ChartInput in = sample_chart(160);
  std::vector<double> active(in.dates.size());
  for (size_t i = 0; i < active.size(); ++i) active[i] = i % 11 == 4;
  add_series(&in, "activeUp", active);
  std::string dom;
  json day = open_page(in, "chart-periods", &dom, "#hide=highEma20,quiet3,lowTurn,volume");
  ChartExpect e = expect_of(in);
  e.markers -= e.markersByName["lowTurn"];
  e.markersByName["lowTurn"] = 0;
  expect_drawn(day, e);
  EXPECT_EQ(day["period"], "day");
  EXPECT_EQ(day["periods"], json({"day", "week", "month"}));
  EXPECT_EQ(day["rowOrder"], json({"quiet3", "activeUp"}));
  EXPECT_EQ(day["stripPane"], 2) << "under the prices and the volume";
  for (const char *off : {"highEma20", "quiet3", "lowTurn", "volume"})
    EXPECT_EQ(day["visible"][off], false) << off;
  for (const char *on : {"lowEma20", "activeUp", "highTurn", "reqChangePct", "candles"})
    EXPECT_EQ(day["visible"][on], true) << on;
  EXPECT_EQ(day["hiddenStyle"], json({"volume", "highEma20", "lowTurn", "quiet3"}));
  bool said = false;
  for (const auto &text : day["legend"])
    said = said || (text.get<std::string>().find("highEma20") != std::string::npos &&
                    text.get<std::string>().find("EMA(H,19)") != std::string::npos);
  EXPECT_TRUE(said) << "the legend says what highEma20 is: " << day["legend"].dump();
  // A second click shows the series again.
  json back = load(std::string(OXEL_CHART_ARTIFACTS) + "/chart-periods.html", &dom,
                   "#hide=lowTurn,lowTurn");
  EXPECT_EQ(back["visible"]["lowTurn"], true);
  EXPECT_EQ(back["markersByName"]["lowTurn"], expect_of(in).markersByName["lowTurn"]);

  struct Case {
    const char *period;
    bool month;
    const char *firstLabel; /* the last day of the first period */
  } cases[] = {{"week", false, "2024-01-07"}, {"month", true, "2024-01-31"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.period);
    json p = load(std::string(OXEL_CHART_ARTIFACTS) + "/chart-periods.html", &dom,
                  std::string("#period=") + c.period);
    auto g = periods_of(in.dates, c.month);
    ASSERT_GT(g.size(), 3u);
    EXPECT_EQ(p["period"], c.period);
    EXPECT_EQ(p["slots"], g.size());
    EXPECT_EQ(p["dates"][0], c.firstLabel);
    EXPECT_EQ(p["dates"][4], in.dates.back());
    for (size_t k = 0; k < 3; ++k) {
      double hi = -Inf;
      for (size_t i = g[k].first; i <= g[k].second; ++i) hi = std::fmax(hi, in.high[i]);
      EXPECT_EQ(p["firstHigh"][k].get<double>(), hi) << k;
      EXPECT_EQ(p["firstClose"][k].get<double>(), in.close[g[k].second]) << k;
    }
    int weeks_active = 0;
    for (const auto &r : g) {
      bool any = false;
      for (size_t i = r.first; i <= r.second; ++i) any = any || active[i] != 0;
      weeks_active += any;
    }
    EXPECT_EQ(p["rows"]["activeUp"], weeks_active);
  }
  screenshot("chart-periods-week", "#period=week", "chart-periods");
}

/*
** The whole history fits the width: all 8,000 daily or 26,000 one-minute
** bars in view at 1,600 pixels, after the "all bars" button.
*/
TEST_F(ChartBrowser, WholeHistoryFitsTheWidth) {
  struct Case {
    const char *stem;
    int bars;
    bool minutes;
  } cases[] = {{"chart-long-day", 8000, false}, {"chart-long-minute", 26000, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stem);
    ChartInput in = sample_chart(c.bars);
    if (c.minutes)
      for (int i = 0; i < c.bars; ++i) {
        int m = i % 240, day = i / 240;
        int at = m < 120 ? 9 * 60 + 31 + m : 13 * 60 + 1 + (m - 120);
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02d:%02d", at / 60, at % 60);
        in.dates[i] = day_text(day) + " " + buf;
      }
    std::string dom;
    json st = open_page(in, c.stem, &dom, "#view=all", 1600);
    ASSERT_TRUE(st.is_object() && st.contains("visibleRange")) << st.dump();
    EXPECT_EQ(st["bars"], c.bars - 1) << "bar 40 has no open";
    EXPECT_LE(st["visibleRange"][0].get<double>(), 0.0);
    EXPECT_GE(st["visibleRange"][1].get<double>(), c.bars - 1.0);
    EXPECT_GT(st["width"].get<double>(), 1400.0);
  }
  screenshot("chart-long-minute", "#view=all", "", 1600);
}

/* Eight extra signals: four flags share the strip, four values get panels, the prices keep half. */
TEST_F(ChartBrowser, EightExtrasLeaveThePricesHalf) {
  ChartInput in = sample_chart(300);
  in.series.resize(8);
  size_t n = in.dates.size();
  const char *flags[] = {"activeUp", "deaPositive", "quiet3", "upReqUp"};
  const char *values[] = {"reqChangePct", "biasSign", "overheatOrUpCount5", "myRatio"};
  for (int k = 0; k < 4; ++k) {
    std::vector<double> f(n), v(n);
    for (size_t i = 0; i < n; ++i) {
      f[i] = (i + k) % (5 + k) == 0;
      v[i] = k == 3 ? std::sin(static_cast<double>(i) / 7.0)
                    : static_cast<double>((i + k) % 3) - (k == 1);
    }
    add_series(&in, flags[k], f);
    add_series(&in, values[k], v);
  }
  std::string dom;
  json st = open_page(in, "chart-eight", &dom);
  ChartExpect e = expect_of(in);
  ASSERT_EQ(e.rows.size(), 4u);
  ASSERT_EQ(e.panes, 7);
  expect_drawn(st, e);
  ASSERT_EQ(st["paneHeights"].size(), 7u);
  /* The room under the header: the prices and the volume keep at least half of it. */
  double room = st["windowHeight"].get<double>() - st["chartTop"].get<double>();
  EXPECT_GE(st["priceBox"]["height"].get<double>() * 2, room - 2) << st["paneHeights"].dump();
  EXPECT_LT(st["paneHeights"][2].get<double>(), st["paneHeights"][0].get<double>() / 3)
      << "the strip is compact";
  screenshot("chart-eight");
}

/*
** The hover line prints every volume with thousands separators, small or
** large, and each marker has the same shape in the legend as on the chart.
*/
TEST_F(ChartBrowser, HoverSeparatesThousandsAndLegendShapesMatch) {
  struct Case {
    double volume;
    const char *text;
  } cases[] = {{15200, "V 15,200"}, {161400, "V 161,400"}, {950, "V 950"}, {2.5e7, "V 25,000,000"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ChartInput in = sample_chart(120);
    in.volume.back() = c.volume;
    std::string dom;
    json st = open_page(in, "chart-hover", &dom);
    ASSERT_TRUE(st.is_object() && st.contains("hover")) << st.dump();
    std::string line = st["hover"][0].get<std::string>();
    EXPECT_NE(line.find(std::string(c.text) + " "), std::string::npos) << line;
    for (const auto &m : st["markerShapes"].items())
      EXPECT_EQ(st["legendShapes"][m.key()], m.value()) << m.key();
    EXPECT_EQ(st["markerShapes"]["lowTurn"], "arrowUp");
  }
}

#if defined(OXEL_EXE) && defined(OXEL_DATA_DIR)
/*
** The command end to end: `oxel chart` on a bundled file must mark exactly
** the bars where the plug-in, asked by `oxel run` through the same export,
** answers non-zero, and draw every bar and band point the file gives.
*/
static std::vector<std::vector<std::string>> read_csv(const std::string &path) {
  std::vector<std::vector<std::string>> rows;
  std::stringstream text(read_file(path));
  std::string line;
  while (std::getline(text, line)) {
    std::vector<std::string> cells;
    std::stringstream cs(line);
    std::string cell;
    while (std::getline(cs, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

TEST_F(ChartBrowser, CommandMarksWhatThePluginAnswers) {
  const std::string data = std::string(OXEL_DATA_DIR) + "/000151.SZ.day.csv";
  const std::string page = std::string(OXEL_CHART_ARTIFACTS) + "/chart-command.html";
  const std::string csv = b_.profile + "/signals.csv", log = b_.profile + "/oxel.log";
  std::string names;
  for (const char *const *p = oxel_chart_price_series(); *p; ++p) names += std::string(*p) + ",";
  std::string run = shell_quote(OXEL_EXE) + " run " + shell_quote(data) + " --signals " + names +
                    "quiet3 --out " + shell_quote(csv) + " 2>" + shell_quote(log);
  ASSERT_EQ(std::system(run.c_str()), 0) << read_file(log);
  std::string chart = shell_quote(OXEL_EXE) + " chart " + shell_quote(data) +
                      " --signals quiet3 --out " + shell_quote(page) + " 2>" + shell_quote(log);
  ASSERT_EQ(std::system(chart.c_str()), 0) << read_file(log);

  std::vector<std::vector<std::string>> rows = read_csv(csv);
  ASSERT_GT(rows.size(), 100u);
  ChartExpect e;
  e.bars = e.volume = static_cast<int>(rows.size() - 1);
  e.panes = 3;
  for (size_t k = 1; k < rows[0].size(); ++k) {
    int fired = 0, finite = 0;
    for (size_t r = 1; r < rows.size(); ++r) {
      double v = std::strtod(rows[r][k].c_str(), nullptr);
      fired += v != 0 && !std::isnan(v);
      finite += std::isfinite(v);
    }
    if (is_marker(rows[0][k])) {
      e.markersByName[rows[0][k]] = fired;
      e.markers += fired;
    } else if (is_row(rows[0][k])) {
      e.rows[rows[0][k]] = fired;
    } else {
      e.lines[rows[0][k]] = finite;
    }
  }
  ASSERT_EQ(e.markersByName.size(), 6u);
  ASSERT_EQ(e.rows.size(), 1u);
  ASSERT_GT(e.markers, 0);

  std::string out = b_.profile + "/dom.html";
  ASSERT_EQ(run_chromium(b_, page, "--dump-dom", out, log), 0) << read_file(log);
  std::string dom = read_file(out);
  const std::string open = "<pre id=\"oxel-stats\" hidden=\"\">";
  size_t at = dom.find(open), end = dom.find("</pre>", at);
  ASSERT_NE(at, std::string::npos) << read_file(log);
  json st = json::parse(unescape_html(dom.substr(at + open.size(), end - at - open.size())));
  expect_drawn(st, e);
  // The legend carries the plug-in's own reading of each signal.
  bool said = false;
  for (const auto &text : st["legend"])
    said = said || (text.get<std::string>().find("highEma20") != std::string::npos &&
                    text.get<std::string>().find("EMA(H,19)") != std::string::npos);
  EXPECT_TRUE(said) << st["legend"].dump();
}

/*
** The page as `oxel chart` writes it by default (every signal but the reserved ones) in
** a laptop's and a small window: the legend is the names of what the price
** and volume panes draw, wrapped (never a row to scroll sideways; the strip
** rows and the panels are labelled in place), and the prices keep a fair part
** of the window; its toggle opens every entry with its reading (the address
** can ask: #legend=open), and a second click folds it back. Each entry
** carries its reading either way, as its text.
*/
TEST_F(ChartBrowser, DefaultLegendWrapsAndOpens) {
  const std::string data = std::string(OXEL_DATA_DIR) + "/600000.SH.day.csv";
  const std::string dir = OXEL_CHART_ARTIFACTS, page = dir + "/chart-legend.html";
  const std::string log = b_.profile + "/oxel.log";
  std::string chart = shell_quote(OXEL_EXE) + " chart " + shell_quote(data) + " --out " +
                      shell_quote(page) + " 2>" + shell_quote(log);
  ASSERT_EQ(std::system(chart.c_str()), 0) << read_file(log);
  /* The same page with one more click on the toggle after the page's own. */
  std::string text = read_file(page);
  size_t end = text.rfind("</body>");
  ASSERT_NE(end, std::string::npos);
  text.insert(end, "<script>document.getElementById('legend-toggle').click();</script>\n");
  const std::string again = dir + "/chart-legend-again.html";
  {
    std::ofstream f(again, std::ios::binary);
    f << text;
  }

  struct Size {
    int width, height;
  } sizes[] = {{1280, 800}, {800, 600}};
  for (const Size &z : sizes) {
    SCOPED_TRACE(std::to_string(z.width) + "x" + std::to_string(z.height));
    std::string dom;
    json closed = load(page, &dom, "", z.width, z.height);
    ASSERT_TRUE(closed.is_object() && closed.contains("chartTop")) << closed.dump();
    ASSERT_FALSE(closed.contains("error")) << closed["error"];
    /* Headless Chromium dumping the DOM keeps some of the window for itself: the page's
       own height is the one to measure against (and the smaller, so the stricter). */
    double height = closed["windowHeight"].get<double>();
    EXPECT_GT(height, 0.6 * z.height);
    EXPECT_LE(height, z.height);
    EXPECT_EQ(closed["legendOpen"], false);
    EXPECT_EQ(closed["readingsShown"], 0);
    EXPECT_EQ(closed["legendOverflow"], false) << "the names wrap";
    std::vector<std::string> priceItems = {"candles", "volume", "highEma20", "lowEma20"};
    for (const char *m : MARKER_NAMES) priceItems.push_back(m);
    std::sort(priceItems.begin() + 4, priceItems.end());
    std::vector<std::string> shownItems = closed["itemsShown"];
    std::sort(shownItems.begin() + 4, shownItems.end());
    EXPECT_EQ(shownItems, priceItems);
    EXPECT_GE(closed["priceBox"]["height"].get<double>(), 0.3 * height)
        << "the prices are pushed down";
    /* bars, volume and the signals, each entry its name and its reading */
    ASSERT_EQ(closed["legend"].size(), 2 + live_positions().size()) << closed["legend"].dump();
    bool said = false;
    for (const auto &t : closed["legend"])
      said = said || (t.get<std::string>().find("highEma20") != std::string::npos &&
                      t.get<std::string>().find("EMA(H,19)") != std::string::npos);
    EXPECT_TRUE(said) << closed["legend"].dump();

    json open = load(page, &dom, "#legend=open&hide=volume", z.width, z.height);
    ASSERT_TRUE(open.is_object() && open.contains("chartTop")) << open.dump();
    EXPECT_EQ(open["legendOpen"], true);
    EXPECT_EQ(open["readingsShown"], 1 + live_positions().size()) << "every entry but volume has a reading";
    EXPECT_EQ(open["itemsShown"].size(), 2 + live_positions().size());
    EXPECT_GT(open["legendHeight"].get<double>(), 4 * closed["legendHeight"].get<double>());
    EXPECT_GT(open["chartTop"].get<double>(), closed["chartTop"].get<double>());
    EXPECT_EQ(open["visible"]["volume"], false);
    EXPECT_EQ(open["hiddenStyle"], json({"volume"}));

    json folded = load(again, &dom, "#legend=open", z.width, z.height);
    ASSERT_TRUE(folded.is_object() && folded.contains("chartTop")) << folded.dump();
    EXPECT_EQ(folded["legendOpen"], false);
    EXPECT_EQ(folded["readingsShown"], 0);
    EXPECT_EQ(folded["chartTop"], closed["chartTop"]);
  }
  screenshot("chart-legend", "", "", 1280, 800);
  screenshot("chart-legend-open", "#legend=open", "chart-legend", 1280, 800);
  screenshot("chart-legend-small", "", "chart-legend", 800, 600);
}
/* Runs the emulator with these arguments (after env, e.g. "OXEL_LANG=zh "); stderr to a log. */
static void oxel_cmd(const Browser &b, const std::string &args, const std::string &env = "") {
  std::string log = b.profile + "/oxel.log";
  std::string cmd = env + shell_quote(OXEL_EXE) + " " + args + " 2>" + shell_quote(log);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << read_file(log);
}

/* Each signal's Chinese name, as `oxel list --long --lang zh` prints the table. */
static std::map<std::string, std::string> chinese_names(const Browser &b) {
  const std::string out = b.profile + "/names.txt";
  oxel_cmd(b, "list --long --lang zh >" + shell_quote(out));
  std::map<std::string, std::string> names;
  std::stringstream text(read_file(out));
  std::string line;
  std::getline(text, line); /* the heading */
  while (std::getline(text, line)) {
    std::stringstream ss(line);
    std::string pos, token, name, zh;
    if (ss >> pos >> token >> name >> zh && std::isdigit(static_cast<unsigned char>(pos[0])))
      names[name] = zh;
  }
  return names;
}

/* The names of the fired list "\u25C6 fired: a, b" or "\u25C6 本根信号：a、b". */
static std::set<std::string> fired_names(const std::string &line, bool zh) {
  const std::string colon = zh ? "\xEF\xBC\x9A" : ": ", sep = zh ? "\xE3\x80\x81" : ", ";
  std::set<std::string> got;
  size_t at = line.find(colon);
  if (at == std::string::npos) return got;
  for (at += colon.size();;) {
    size_t end = line.find(sep, at);
    got.insert(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return got;
    at = end + sep.size();
  }
}

/*
** The page as `oxel chart` writes it by default, at 1000x700 and 1600x1000:
** the document is no taller or wider than the window, the time axis and the
** lower box end inside it, the prices and volume keep half of the room under
** the header, and the lower panes that do not fit scroll in their box. Every
** one of the strip rows has its label, centred on the row where the chart
** draws its dots (found in the chart's own pixels), labels not overlapping.
** The hover lines and the legend wrap: nothing cut, nothing to scroll, and
** the fired list of the last bar is whole, as the plug-in answers it. All of
** it in English and in Chinese (#lang=zh): there the labels, the legend and
** the fired list give the table's Chinese names, and the tools their words.
*/
TEST_F(ChartBrowser, FitsTheWindowAndLabelsEveryRowOnIt) {
  const std::string data = std::string(OXEL_DATA_DIR) + "/600000.SH.day.csv";
  const std::string dir = OXEL_CHART_ARTIFACTS, page = dir + "/chart-fit-day.html";
  const std::string csv = b_.profile + "/live.csv";
  oxel_cmd(b_, "chart " + shell_quote(data) + " --out " + shell_quote(page));
  oxel_cmd(b_, "run " + shell_quote(data) + " --out " + shell_quote(csv));
  std::vector<std::vector<std::string>> rows = read_csv(csv);
  ASSERT_GT(rows.size(), 100u);
  std::vector<std::string> firedLast, stripNames;
  for (size_t k = 1; k < rows[0].size(); ++k) {
    const std::string &name = rows[0][k];
    if (is_row(name)) stripNames.push_back(name);
    double v = std::strtod(rows.back()[k].c_str(), nullptr);
    if ((is_marker(name) || is_row(name)) && v != 0 && !std::isnan(v)) firedLast.push_back(name);
  }
  ASSERT_EQ(stripNames.size(), std::size(STRIP_ROW_NAMES));
  ASSERT_FALSE(firedLast.empty());
  std::map<std::string, std::string> zhNames = chinese_names(b_);
  ASSERT_EQ(zhNames.size(), 36u);

  struct Size {
    int width, height;
  } sizes[] = {{1000, 700}, {1600, 1000}};
  for (const Size &z : sizes) {
    std::string size = std::to_string(z.width) + "x" + std::to_string(z.height);
    SCOPED_TRACE(size);
    for (bool zh : {false, true}) {
      SCOPED_TRACE(zh ? "zh" : "en");
      auto shown = [&](const std::string &name) { return zh ? zhNames[name] : name; };
      std::set<std::string> measuredRows;
      for (const char *view : {"", "view=all"}) {
        std::string hash = std::string(zh ? "#lang=zh&" : "#") + view;
        SCOPED_TRACE(hash);
        std::string dom;
        json st = load(page, &dom, hash, z.width, z.height);
        ASSERT_TRUE(st.is_object() && st.contains("stripRows")) << st.dump();
        double height = st["windowHeight"].get<double>(), width = st["windowWidth"].get<double>();
        EXPECT_LE(st["docHeight"].get<double>(), height) << "the page scrolls";
        EXPECT_LE(st["docWidth"].get<double>(), width) << "the page scrolls sideways";
        EXPECT_GT(st["timeAxis"]["bottom"].get<double>() - st["timeAxis"]["top"].get<double>(), 10);
        EXPECT_LE(st["timeAxis"]["bottom"].get<double>(), height) << "the time axis is off-screen";
        ASSERT_TRUE(st["lowerBox"].is_object());
        EXPECT_LE(st["lowerBox"]["bottom"].get<double>(), height + 0.5);
        EXPECT_GT(st["lowerBox"]["clientHeight"].get<double>(), 40) << "the lower panes show";
        EXPECT_GT(st["lowerBox"]["scrollHeight"], st["lowerBox"]["clientHeight"])
            << "three panels and the strip do not fit here: they scroll in their box";
        EXPECT_EQ(st["lowerBox"]["overflowY"], "auto");
        double room = height - st["chartTop"].get<double>();
        EXPECT_GE(st["priceBox"]["height"].get<double>(), room / 2 - 1);
        EXPECT_EQ(st["scaleWidths"][0], st["scaleWidths"][1]) << "both charts' bars line up";
        EXPECT_EQ(st["lowerRange"], st["visibleRange"]) << "both charts show the same bars";

        ASSERT_EQ(st["stripRows"].size(), stripNames.size());
        int measured = 0;
        for (size_t k = 0; k < stripNames.size(); ++k) {
          const json &r = st["stripRows"][k];
          SCOPED_TRACE(r["name"].get<std::string>());
          EXPECT_EQ(r["name"], stripNames[k]);
          EXPECT_EQ(r["text"], shown(stripNames[k]));
          EXPECT_EQ(r["shown"], true);
          if (k > 0) {
            EXPECT_LE(st["stripRows"][k - 1]["labelBottom"].get<double>(),
                      r["labelTop"].get<double>() + 0.5)
                << "labels overlap";
          }
          if (r["drawn"].is_null()) continue; /* no dot of this row in view */
          ++measured;
          measuredRows.insert(stripNames[k]);
          EXPECT_NEAR(r["label"].get<double>(), r["drawn"].get<double>(), 3.0)
              << "the label is off its row";
        }
        /* Over the whole history every row but the rarest has dots in view. */
        EXPECT_GE(measured, 8);

        EXPECT_EQ(st["legendOverflow"], false);
        EXPECT_EQ(st["hoverCut"], false) << st["hover"].dump();
        /* The last bar's fired list, whole: "\u25C6 fired: a, b, c" */
        std::string fired = st["hover"][1].get<std::string>();
        std::set<std::string> want;
        for (const std::string &name : firedLast) want.insert(shown(name));
        EXPECT_EQ(fired_names(fired, zh), want) << fired;

        /* The page's words in its language: the tools, and every entry's name, with the
         identifier in its tooltip (formulas and files name signals by it). */
        EXPECT_EQ(st["lang"], zh ? "zh" : "en");
        std::vector<std::string> tools = st["tools"];
        std::vector<std::string> first(tools.begin(), tools.begin() + 3);
        const std::vector<std::string> periodsZh = {"日线", "周线", "月线"},
                                       periodsEn = {"day", "week", "month"};
        EXPECT_EQ(first, zh ? periodsZh : periodsEn);
        EXPECT_EQ(tools.back(), zh ? "English" : "中文") << "the switch names the other language";
        ASSERT_EQ(st["legendNames"].size(), 2 + live_positions().size());
        for (const auto &item : st["legendNames"]) {
          std::string key = item[0], name = item[1], title = item[2];
          if (key == "candles" || key == "volume") {
            EXPECT_EQ(name, zh                 ? (key == "candles" ? "K线" : "成交量")
                            : key == "candles" ? "bars"
                                               : "volume");
            continue;
          }
          EXPECT_EQ(name, shown(key));
          EXPECT_NE(title.find(key), std::string::npos) << title;
        }
        /* Each panel's corner mark: its name, and its identifier beside a Chinese one. */
        ASSERT_EQ(st["panelMarks"].size() + 3, st["paneNames"].size());
        for (size_t k = 0; k < st["panelMarks"].size(); ++k) {
          std::string id = st["paneNames"][k + 3];
          EXPECT_EQ(st["panelMarks"][k], zh ? zhNames[id] + "  " + id : id);
        }
      }
      /* Between the latest bars and the whole history, every row was found where its label is. */
      EXPECT_EQ(measuredRows.size(), stripNames.size());
      screenshot(std::string("chart-day-") + (zh ? "zh-" : "") + size, zh ? "#lang=zh" : "",
                 "chart-fit-day", z.width, z.height);
    }
  }
}

/* The page with one click on its language switch once it is drawn and laid out (a second on). */
static std::string with_switch_clicked(const std::string &page, const std::string &stem) {
  std::string text = read_file(page);
  size_t end = text.rfind("</body>");
  if (end == std::string::npos) return "";
  text.insert(end, "<script>setTimeout(function () { document.getElementById('lang-switch').click(); "
                   "}, 1000);</script>\n");
  std::string path = std::string(OXEL_CHART_ARTIFACTS) + "/" + stem + ".html";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

/*
** The page opens in the language of --lang, else OXEL_LANG (an OXEL_LANG that
** is neither zh nor en is an error), and its switch flips it both ways in
** place, keeping the view (period, hidden entries, legend, bars in view):
** the switched page is the page asked for in that language directly, its
** labels on their rows, inside the window.
*/
TEST_F(ChartBrowser, LanguageSwitchFlipsBothWays) {
  const std::string data = std::string(OXEL_DATA_DIR) + "/000151.SZ.day.csv";
  const std::string dir = OXEL_CHART_ARTIFACTS;
  const std::string zhPage = dir + "/chart-lang-zh.html", enPage = dir + "/chart-lang-en.html";
  oxel_cmd(b_, "chart " + shell_quote(data) + " --out " + shell_quote(zhPage), "OXEL_LANG=zh ");
  oxel_cmd(b_, "chart " + shell_quote(data) + " --lang en --out " + shell_quote(enPage),
           "OXEL_LANG=zh ");
  std::string bad = "OXEL_LANG=fr " + shell_quote(OXEL_EXE) + " chart " + shell_quote(data) +
                    " --out " + shell_quote(dir + "/chart-lang-fr.html") + " 2>/dev/null";
  EXPECT_NE(std::system(bad.c_str()), 0) << "OXEL_LANG=fr is refused";
  std::map<std::string, std::string> zhNames = chinese_names(b_);

  const std::string view = "period=week&hide=volume,lowTurn&legend=open";
  struct Case {
    const std::string *page;
    const char *from, *to;
  } cases[] = {{&zhPage, "", "en"}, {&enPage, "", "zh"}, {&zhPage, "lang=en&", "zh"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(*c.page + " #" + c.from + " to " + c.to);
    bool zh = std::strcmp(c.to, "zh") == 0;
    std::string dom;
    json before = load(*c.page, &dom, std::string("#") + c.from + view, 1000, 700);
    ASSERT_TRUE(before.is_object() && before.contains("lang")) << before.dump();
    EXPECT_EQ(before["lang"], zh ? "en" : "zh");
    json after = load(with_switch_clicked(*c.page, "chart-lang-switched"), &dom,
                      std::string("#") + c.from + view, 1000, 700);
    json direct = load(*c.page, &dom, std::string("#lang=") + c.to + "&" + view, 1000, 700);
    ASSERT_TRUE(after.is_object() && after.contains("stripRows")) << after.dump();
    ASSERT_FALSE(after.contains("error")) << after["error"];
    EXPECT_EQ(after["lang"], c.to);
    for (const char *key : {"period", "visible", "legendOpen", "hiddenStyle", "markersByName",
                            "rows", "lines", "tools", "legend", "heading", "hover", "panelMarks"})
      EXPECT_EQ(after[key], direct[key]) << key;
    ASSERT_EQ(after["visibleRange"].size(), 2u);
    for (size_t k = 0; k < 2; ++k)
      EXPECT_NEAR(after["visibleRange"][k].get<double>(), direct["visibleRange"][k].get<double>(),
                  1e-6);
    EXPECT_EQ(after["period"], "week");
    EXPECT_EQ(after["visible"]["lowTurn"], false);
    EXPECT_EQ(after["legendOpen"], true);
    EXPECT_LE(after["docHeight"].get<double>(), after["windowHeight"].get<double>());
    EXPECT_EQ(after["tools"][1], zh ? "周线" : "week");
    for (const json &r : after["stripRows"]) {
      std::string name = r["name"];
      EXPECT_EQ(r["text"], zh ? zhNames[name] : name);
      if (!r["drawn"].is_null()) {
        EXPECT_NEAR(r["label"].get<double>(), r["drawn"].get<double>(), 3.0) << name;
      }
    }
  }
}

/*
** 1-minute bars offer 1, 5, 15, 30 and 60 minutes, made in the page: every
** bar of each (its label, open, high, low, close, volume) as `oxel run
** --period` makes them from the same file.
*/
TEST_F(ChartBrowser, MinutePeriodsAsTheCommandMakesThem) {
  const std::string data = std::string(OXEL_DATA_DIR) + "/600000.SH.1min.csv";
  const std::string dir = OXEL_CHART_ARTIFACTS, page = dir + "/chart-minute.html";
  const std::string bars_page = dir + "/chart-minute-bars.html";
  oxel_cmd(b_, "chart " + shell_quote(data) + " --out " + shell_quote(page));
  oxel_cmd(b_, "chart " + shell_quote(data) + " --signals none --out " + shell_quote(bars_page));
  for (const char *period : {"1min", "5min", "15min", "30min", "60min"}) {
    SCOPED_TRACE(period);
    const std::string csv = b_.profile + "/" + period + ".csv";
    oxel_cmd(b_, "run " + shell_quote(data) + " --period " + period +
                     " --values exact --signals highEma20 --out " + shell_quote(csv));
    std::vector<std::vector<std::string>> rows = read_csv(csv);
    ASSERT_GT(rows.size(), 50u);
    ASSERT_EQ(rows[0][1], "open");
    std::string dom;
    json st = load(bars_page, &dom, std::string("#stats=bars&period=") + period);
    ASSERT_TRUE(st.is_object() && st.contains("view")) << st.dump().substr(0, 2000);
    EXPECT_EQ(st["periods"], json({"1min", "5min", "15min", "30min", "60min"}));
    EXPECT_EQ(st["period"], period);
    const json &v = st["view"];
    ASSERT_EQ(v["dates"].size(), rows.size() - 1);
    const char *cols[] = {"open", "high", "low", "close", "volume"};
    int wrong = 0;
    for (size_t i = 1; i < rows.size() && wrong < 5; ++i) {
      bool same = v["dates"][i - 1] == rows[i][0];
      for (int c = 0; c < 5; ++c)
        same = same && v[cols[c]][i - 1].get<double>() == std::strtod(rows[i][c + 1].c_str(), nullptr);
      if (!same) {
        ++wrong;
        ADD_FAILURE() << "bar " << i << ": page " << v["dates"][i - 1] << " "
                      << v["open"][i - 1] << " " << v["high"][i - 1] << " " << v["low"][i - 1]
                      << " " << v["close"][i - 1] << " " << v["volume"][i - 1] << ", command "
                      << rows[i][0] << " " << rows[i][1] << " " << rows[i][2] << " " << rows[i][3]
                      << " " << rows[i][4] << " " << rows[i][5];
      }
    }
  }
  /* The signals' page: the 5-minute bars with their marks, in both windows. */
  std::string dom;
  json st = load(page, &dom, "#period=5min");
  ASSERT_TRUE(st.is_object() && st.contains("rows")) << st.dump();
  EXPECT_EQ(st["period"], "5min");
  EXPECT_GT(st["markers"].get<int>(), 0);
  for (const auto &r : st["rows"].items()) EXPECT_LE(r.value().get<int>(), 3216) << r.key();
  screenshot("chart-minute-5min-1000x700", "#period=5min", "chart-minute", 1000, 700);
  screenshot("chart-minute-5min-1600x1000", "#period=5min", "chart-minute", 1600, 1000);
  screenshot("chart-minute-zh-5min-1000x700", "#lang=zh&period=5min", "chart-minute", 1000, 700);
  screenshot("chart-minute-zh-5min-1600x1000", "#lang=zh&period=5min", "chart-minute", 1600, 1000);
}

/*
** Over twelve years of daily bars the price axis labels nothing below the
** lowest price in view (the volume has its own pane and scale), on the
** linear and on the logarithmic scale.
*/
TEST_F(ChartBrowser, PriceAxisLabelsNothingBelowTheLowestPrice) {
  const std::string data = std::string(OXEL_DATA_DIR) + "/600000.SH.day.csv";
  const std::string dir = OXEL_CHART_ARTIFACTS, page = dir + "/chart-axis.html";
  oxel_cmd(b_, "chart " + shell_quote(data) + " --out " + shell_quote(page));
  std::vector<std::vector<std::string>> rows = read_csv(data);
  ASSERT_EQ(rows[0][3], "low");
  double lowest = Inf;
  for (size_t i = 1; i < rows.size(); ++i)
    lowest = std::fmin(lowest, std::strtod(rows[i][3].c_str(), nullptr));
  struct Case {
    const char *hash;
    int mode;
  } cases[] = {{"#view=all", 0}, {"#view=all&scale=log", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hash);
    std::string dom;
    json st = load(page, &dom, c.hash, 1600, 1000);
    ASSERT_TRUE(st.is_object() && st.contains("priceLabels")) << st.dump();
    EXPECT_EQ(st["priceScaleMode"], c.mode);
    ASSERT_TRUE(st["lowestShown"].is_number());
    EXPECT_EQ(st["lowestShown"].get<double>(), lowest) << "every bar is in view";
    ASSERT_GE(st["priceLabels"].size(), 3u) << st["priceLabels"].dump();
    for (const auto &p : st["priceLabels"]) EXPECT_GE(p.get<double>(), lowest) << st["priceLabels"].dump();
    EXPECT_EQ(st["paneNames"][1], "volume");
  }
  screenshot("chart-axis-all", "#view=all", "chart-axis", 1600, 1000);
  screenshot("chart-axis-log", "#view=all&scale=log", "chart-axis", 1600, 1000);
}

/*
** "save picture" makes a PNG of the chart as shown: the header's lines, the
** price chart and the part of the lower panes in view, at the page's size,
** with the candles' own colours in it.
*/
TEST_F(ChartBrowser, SavePictureIsTheChartAsShown) {
  const std::string data = std::string(OXEL_DATA_DIR) + "/000151.SZ.day.csv";
  const std::string page = std::string(OXEL_CHART_ARTIFACTS) + "/chart-picture.html";
  oxel_cmd(b_, "chart " + shell_quote(data) + " --out " + shell_quote(page));
  std::string dom;
  json st = load(page, &dom, "#picture=1", 1000, 700);
  ASSERT_TRUE(st.is_object() && st.contains("picture")) << st.dump();
  const json &p = st["picture"];
  EXPECT_NEAR(p["width"].get<double>(), p["shown"]["width"].get<double>(), 1.0);
  EXPECT_NEAR(p["height"].get<double>(), p["shown"]["height"].get<double>(), 3.0);
  EXPECT_GT(p["upPixels"].get<int>(), 200) << "rising candles";
  EXPECT_GT(p["downPixels"].get<int>(), 200) << "falling candles";
  EXPECT_GT(p["otherPixels"].get<int>(), 2000) << "text, lines, dots";
  EXPECT_GT(p["png"].get<int>(), 10000);
}
#endif
