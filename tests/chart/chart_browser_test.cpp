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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
  ASSERT_EQ(e.panes, 3);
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

TEST_F(ChartBrowser, IntradayBarsDraw) {
  ChartInput in = sample_chart(90);
  for (size_t i = 0; i < in.dates.size(); ++i) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "2024-06-14 %02zu:%02zu", 9 + i / 60, i % 60);
    in.dates[i] = buf;
  }
  in.series.pop_back();
  in.series.pop_back();
  std::string dom;
  expect_drawn(open_page(in, "chart-intraday", &dom), expect_of(in));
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
  EXPECT_EQ(day["stripPane"], 1);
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
  ASSERT_EQ(e.panes, 6);
  expect_drawn(st, e);
  ASSERT_EQ(st["paneHeights"].size(), 6u);
  double total = 0;
  for (const auto &h : st["paneHeights"]) total += h.get<double>();
  EXPECT_GE(st["paneHeights"][0].get<double>() * 2, total) << st["paneHeights"].dump();
  EXPECT_LT(st["paneHeights"][1].get<double>(), st["paneHeights"][0].get<double>() / 3)
      << "the strip is compact";
  screenshot("chart-eight");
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
  e.panes = 2;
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
** The page as `oxel chart` writes it by default (every signal but the
** reserved ones) in a laptop's and a small window: the legend is one row of names, so the
** prices begin in the top quarter of the window; its toggle opens every entry
** with its reading (the address can ask: #legend=open), and a second click
** folds it back. Each entry carries its reading either way, as its text.
*/
TEST_F(ChartBrowser, DefaultLegendIsOneRowThatOpens) {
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
    EXPECT_LE(closed["chartTop"].get<double>(), 0.25 * height) << "the prices are pushed down";
    EXPECT_LE(closed["legendHeight"].get<double>(), 40.0) << "the legend is one row";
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
#endif
