/*
** chart_browser_test.cpp: the chart page in a real browser. Headless
** Chromium opens the written page from disk; the page's own script reports
** what its chart series really hold (bars, markers, line points, panes) in
** <pre id="oxel-stats">, read back from the dumped DOM and compared with
** counts made from the input here; and `oxel chart` end to end against what
** `oxel run` gets from the plug-in. Screenshots go to the build folder.
** Skipped, saying so, only when no Chromium is installed.
*/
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

static std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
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
                        const std::string &out_file, const std::string &log_file) {
  std::string cmd = "timeout 120 " + shell_quote(b.exe) +
                    " --headless --disable-gpu --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --disable-extensions"
                    " --hide-scrollbars --window-size=1400,900 --virtual-time-budget=5000"
                    " --user-data-dir=" + shell_quote(b.profile);
  if (geteuid() == 0) cmd += " --no-sandbox";
  cmd += " " + what + " " + shell_quote("file://" + page) + " >" + shell_quote(out_file) + " 2>" +
         shell_quote(log_file) + " </dev/null";
  int rc = std::system(cmd.c_str());
  return rc == -1 ? -1 : WEXITSTATUS(rc);
}

static std::string unescape_html(std::string s) {
  const std::pair<const char *, const char *> ents[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", "\xC2\xA0"},
      {"&amp;", "&"}};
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
  json open_page(const ChartInput &in, const std::string &stem, std::string *dom) {
    std::string page = std::string(OXEL_CHART_ARTIFACTS) + "/" + stem + ".html", err;
    EXPECT_TRUE(oxel_chart_write(in, page, &err)) << err;
    std::string out = b_.profile + "/dom.html", log = b_.profile + "/chromium.log";
    int rc = run_chromium(b_, page, "--dump-dom", out, log);
    *dom = slurp(out);
    EXPECT_EQ(rc, 0) << slurp(log);
    const std::string open = "<pre id=\"oxel-stats\" hidden=\"\">";
    size_t at = dom->find(open);
    size_t end = at == std::string::npos ? at : dom->find("</pre>", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "no stats in the dumped DOM; chromium said:\n" << slurp(log);
      return json();
    }
    std::string text = unescape_html(dom->substr(at + open.size(), end - at - open.size()));
    return json::parse(text, nullptr, false);
  }

  void screenshot(const std::string &stem) {
    std::string dir = OXEL_CHART_ARTIFACTS, png = dir + "/" + stem + ".png";
    std::remove(png.c_str());
    std::string log = b_.profile + "/shot.log";
    EXPECT_EQ(run_chromium(b_, dir + "/" + stem + ".html", "--screenshot=" + shell_quote(png),
                           b_.profile + "/shot.out", log),
              0)
        << slurp(log);
    EXPECT_GT(slurp(png).size(), 10000u) << "screenshot " << png << " missing or blank";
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
  EXPECT_EQ(stats["panes"], e.panes);
  EXPECT_EQ(stats["pwned"], false);
}

TEST_F(ChartBrowser, DrawsEveryBarMarkerLineAndPanel) {
  ChartInput in = sample_chart(160);
  ChartExpect e = expect_of(in);
  ASSERT_EQ(e.markersByName.size(), 6u);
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

#if defined(OXEL_EXE) && defined(OXEL_DATA_DIR)
/*
** The command end to end: `oxel chart` on a bundled file must mark exactly
** the bars where the plug-in, asked by `oxel run` through the same export,
** answers non-zero, and draw every bar and band point the file gives.
*/
static std::vector<std::vector<std::string>> read_csv(const std::string &path) {
  std::vector<std::vector<std::string>> rows;
  std::stringstream text(slurp(path));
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
  ASSERT_EQ(std::system(run.c_str()), 0) << slurp(log);
  std::string chart = shell_quote(OXEL_EXE) + " chart " + shell_quote(data) +
                      " --signals quiet3 --out " + shell_quote(page) + " 2>" + shell_quote(log);
  ASSERT_EQ(std::system(chart.c_str()), 0) << slurp(log);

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
    } else {
      e.lines[rows[0][k]] = finite;
    }
  }
  ASSERT_EQ(e.markersByName.size(), 6u);
  ASSERT_GT(e.markers, 0);

  std::string out = b_.profile + "/dom.html";
  ASSERT_EQ(run_chromium(b_, page, "--dump-dom", out, log), 0) << slurp(log);
  std::string dom = slurp(out);
  const std::string open = "<pre id=\"oxel-stats\" hidden=\"\">";
  size_t at = dom.find(open), end = dom.find("</pre>", at);
  ASSERT_NE(at, std::string::npos) << slurp(log);
  expect_drawn(json::parse(unescape_html(dom.substr(at + open.size(), end - at - open.size()))), e);
}
#endif
