/*
** scan_test.cpp: the market scan against the plug-in's own answers.
**
** A small market of .day files (and one CSV) is generated from the bundled
** daily bars: cut at different ends, prices scaled, volume and amount
** wobbled, so that the instruments' last bars differ. For every file the
** plug-in path is the real `oxel run` (RegisterTdxFunc, FeedA, FeedB,
** GetSig), and the scan must give the very same floats for every position
** and list exactly the instruments that those floats say fired.
*/
#include "io/parallel.h"
#include "scan/scan.h"
#include "scan_support.h"
#include "support/same_bits.h"

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pty.h>
#include <thread>

namespace {

const std::string kExe = OXEL_EXE, kPlugin = OXEL_PLUGIN_PATH, kData = OXEL_DATA_DIR;

/* The input options that `scan` shares with `run`, as arguments and as options. */
struct Setting {
  std::vector<std::string> args;
  VolumeUnit unit;
  BarColumn req;
};
const Setting kSettings[] = {
    {{}, VolumeUnit::Auto, BarColumn::Volume},
    {{"--req", "close"}, VolumeUnit::Auto, BarColumn::Close},
    {{"--volume-unit", "lots", "--req", "amount"}, VolumeUnit::Lots, BarColumn::Amount},
};
const size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

std::string label(const Setting &s) {
  std::string l;
  for (const std::string &a : s.args) l += (l.empty() ? "" : " ") + a;
  return l.empty() ? "defaults" : l;
}

struct Instrument {
  std::string path, code;
  std::vector<std::string> dates;
  std::vector<double> closes; /* as the file holds them */
  /* [setting][p - 1]: what `oxel run` got for position p */
  std::vector<std::vector<float>> answers[kSettingCount];
};

/* A stretch of real bars, prices scaled and kept in hundredths. */
struct Variant {
  std::string rel, code;
  const PriceBars *src;
  size_t first, count;
  double scale, wobble;
  size_t hugeVolumeAt = 0; /* CSV only: bar this far from the end gets volume 1e41 */
};

std::vector<DayRecord> records_of(const Variant &v) {
  std::vector<DayRecord> recs;
  auto cents = [&](double x) { return static_cast<int32_t>(std::llround(x * 100 * v.scale)); };
  for (size_t i = v.first; i < v.first + v.count; i++) {
    const PriceBars &b = *v.src;
    /* volume and amount move together, so the volume still reads as shares */
    double f = 1 - v.wobble * std::fabs(std::sin(0.7 * static_cast<double>(i)));
    recs.push_back({day_date(b.time[i]), cents(b.open[i]), cents(b.high[i]), cents(b.low[i]),
                    cents(b.close[i]), static_cast<float>(b.amount[i] * v.scale * f),
                    static_cast<int32_t>(std::llround(b.volume[i] * f))});
  }
  return recs;
}

/*
** The same bars as CSV. A volume of 1e41 is beyond the float range: the host
** gets an infinity, and the request series' percent change turns NaN on the
** bar after it, which the output conversion must write as 0.
*/
std::string csv_bytes(const std::vector<DayRecord> &recs, const Variant &v) {
  std::string out = "date,open,high,low,close,volume,amount\n";
  char line[256];
  for (size_t i = 0; i < recs.size(); i++) {
    const DayRecord &r = recs[i];
    std::string volume = std::to_string(r.volume);
    if (v.hugeVolumeAt && i == recs.size() - v.hugeVolumeAt) volume = "1e41";
    snprintf(line, sizeof line, "%s,%.2f,%.2f,%.2f,%.2f,%s,%.2f\n",
             v.src->time[v.first + i].c_str(), r.open / 100.0, r.high / 100.0, r.low / 100.0,
             r.close / 100.0, volume.c_str(), static_cast<double>(r.amount));
    out += line;
  }
  return out;
}

class ScanTest : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static std::string root, scratch, broken;
  static std::vector<Instrument> market;
  static LoadedPlugin plugin;
  static ScanApi api;

  static const Instrument *find(const std::string &path) {
    for (const Instrument &m : market)
      if (m.path == path) return &m;
    return nullptr;
  }
  static int32_t position_of(const std::string &name) {
    const PluginPosition *e = oxel_plugin_find(plugin, name);
    return e ? e->position : 0;
  }
  static Outcome oxel(std::vector<std::string> args) {
    args.insert(args.begin(), kExe);
    args.push_back("--plugin");
    args.push_back(kPlugin);
    return run_program(args, scratch);
  }
};

std::string ScanTest::root, ScanTest::scratch, ScanTest::broken;
std::vector<Instrument> ScanTest::market;
LoadedPlugin ScanTest::plugin;
ScanApi ScanTest::api;

/* The plug-in path for one file: every position, through `oxel run`. */
void plugin_answers(const LoadedPlugin &p, const std::string &scratch, const Setting &setting,
                    Instrument *m, std::vector<std::vector<float>> *answers) {
  std::string csv = scratch + "/run.csv";
  std::vector<std::string> argv = {kExe,    "run", m->path,    "--signals", "all",
                                   "--out", csv,   "--plugin", kPlugin};
  argv.insert(argv.end(), setting.args.begin(), setting.args.end());
  Outcome r = run_program(argv, scratch);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = lines_of(read_file(csv));
  ASSERT_EQ(lines.size(), m->dates.size() + 1);
  std::vector<std::string> header = split_on(lines[0], ',');
  ASSERT_EQ(header.size(), 1u + OXEL_POSITION_COUNT);
  for (int k = 0; k < OXEL_POSITION_COUNT; k++) ASSERT_EQ(header[k + 1u], p.positions[k].name);
  answers->assign(OXEL_POSITION_COUNT, std::vector<float>());
  for (size_t i = 1; i < lines.size(); i++) {
    std::vector<std::string> f = split_on(lines[i], ',');
    ASSERT_EQ(f[0], m->dates[i - 1]);
    for (int k = 0; k < OXEL_POSITION_COUNT; k++)
      (*answers)[k].push_back(strtof(f.at(k + 1u).c_str(), nullptr));
  }
}

void ScanTest::SetUpTestSuite() {
  std::string err;
  ASSERT_TRUE(oxel_plugin_open(kPlugin, &plugin, &err)) << err;
  ASSERT_TRUE(oxel_scan_bind(plugin, &api, &err)) << err;
  scratch = make_temp_dir("oxel_scan");
  root = scratch + "/vipdoc";
  static const PriceBars sh = bundled_bars("600000.SH.day.csv"),
                         sz = bundled_bars("000151.SZ.day.csv");
  std::vector<Variant> vs = {
      {"sh/lday/sh600000.day", "600000.SH", &sh, 0, sh.close.size(), 1, 0},
      {"sz/lday/sz000151.day", "000151.SZ", &sz, 0, sz.close.size(), 1, 0},
      {"sz/lday/sz000152.day", "000152.SZ", &sz, 0, 500, 0.9, 0.3},
      {"sz/lday/sz000153.day", "000153.SZ", &sz, 100, 480, 1.3, 0.1},
      {"sh/lday/sh600010.day", "600010.SH", &sh, 7, 1, 1, 0},
      {"csv/601000.SH.day.csv", "601000.SH", &sh, 0, 2500, 1.1, 0.2},
      {"csv/601001.SH.day.csv", "601001.SH", &sz, 0, sz.close.size(), 1, 0, 3}};
  for (size_t k = 1; k <= 9; k++) {
    char name[64], code[16];
    snprintf(name, sizeof name, "sh/lday/sh60000%zu.day", k);
    snprintf(code, sizeof code, "60000%zu.SH", k);
    size_t first = k > 6 ? 300 * (k - 6) : 0;
    vs.push_back(
        {name, code, &sh, first, sh.close.size() - first - 173 * k, 1 + 0.05 * double(k), 0.25});
  }
  for (const Variant &v : vs) {
    std::string path = root + "/" + v.rel;
    make_dirs(path.substr(0, path.find_last_of('/')));
    std::vector<DayRecord> recs = records_of(v);
    bool csv = v.rel.find(".csv") != std::string::npos;
    write_file(path, csv ? csv_bytes(recs, v) : day_bytes(recs));
    Instrument m{path, v.code, {}, {}, {}};
    for (size_t i = 0; i < recs.size(); i++) {
      m.dates.push_back(v.src->time[v.first + i]);
      m.closes.push_back(recs[i].close / 100.0);
    }
    for (size_t k = 0; k < kSettingCount; k++)
      plugin_answers(plugin, scratch, kSettings[k], &m, &m.answers[k]);
    market.push_back(m);
  }
  /* a record and a half: unreadable; and a file the walk must not take */
  broken = root + "/sh/lday/sh600999.day";
  write_file(broken, day_bytes(records_of(vs[0])).substr(0, 48));
  write_file(root + "/sh/lday/notes.md", "not bars");
}

void ScanTest::TearDownTestSuite() {
  oxel_plugin_close(&plugin);
  if (!scratch.empty()) remove_tree(scratch);
}

/* ------------------------------------------------------------------------ */

/* The whole series of every position, for every file and input setting. */
TEST_F(ScanTest, EverySeriesEqualsThePluginPath) {
  std::vector<std::string> files, errors;
  oxel_scan_files({root}, &files, &errors);
  ASSERT_TRUE(errors.empty());
  ASSERT_EQ(files.size(), market.size() + 1);
  int lively = 0; /* positions that fire somewhere, so the comparison says something */
  for (size_t k = 0; k < kSettingCount; k++) {
    for (int32_t p = 1; p <= OXEL_POSITION_COUNT; p++) {
      SCOPED_TRACE(label(kSettings[k]) + ", position " + std::to_string(p));
      ScanOptions o;
      o.position = p;
      o.unit = kSettings[k].unit;
      o.req = kSettings[k].req;
      o.jobs = 4;
      o.keepSeries = true;
      std::vector<ScanEntry> entries;
      oxel_scan_run(api, files, o, &entries);
      ASSERT_EQ(entries.size(), files.size());
      bool fires = false;
      for (const ScanEntry &e : entries) {
        if (e.path == broken) {
          EXPECT_NE(e.error.find(broken), std::string::npos) << e.error;
          continue;
        }
        const Instrument *m = find(e.path);
        ASSERT_NE(m, nullptr) << e.path;
        ASSERT_EQ(e.error, "");
        EXPECT_EQ(e.code, m->code);
        const std::vector<float> &want = m->answers[k][p - 1];
        ASSERT_EQ(e.series.size(), want.size());
        /* got: the scan; want: the plug-in */
        EXPECT_TRUE(same_bits(m->code, e.series, want));
        for (float v : want) fires = fires || v != 0.0f;
      }
      lively += fires;
    }
  }
  EXPECT_GE(lively, 25 * static_cast<int>(kSettingCount));
  /* the infinite volume reached the request series: its percent change is
     infinite, then NaN, which both paths must write as 0 */
  const std::vector<float> &pct =
      find(root + "/csv/601001.SH.day.csv")->answers[0][position_of("reqChangePct") - 1];
  EXPECT_TRUE(std::isinf(pct[pct.size() - 3]));
  EXPECT_EQ(pct[pct.size() - 2], 0.0f);
}

/* The listing the plug-in's outputs call for: latest firing in the last K bars. */
struct Hit {
  std::string code, date;
  double close;
  float value;
  bool operator<(const Hit &o) const { return code < o.code; }
};

std::vector<Hit> expected_listing(const std::vector<Instrument> &market, size_t setting, int32_t p,
                                  size_t K) {
  std::vector<Hit> hits;
  for (const Instrument &m : market) {
    const std::vector<float> &s = m.answers[setting][p - 1];
    for (size_t i = s.size(); i > s.size() - std::min(K, s.size()); i--)
      if (s[i - 1] != 0.0f) {
        hits.push_back({m.code, m.dates[i - 1], m.closes[i - 1], s[i - 1]});
        break;
      }
  }
  std::sort(hits.begin(), hits.end());
  return hits;
}

TEST_F(ScanTest, ListingIsWhatThePluginPathSays) {
  struct Case {
    const char *signal;
    size_t within, setting;
  } cases[] = {{"lowTurn", 5, 0},     {"highTurn", 120, 0},  {"activeUp", 1, 2},
               {"downReqDown", 3, 0}, {"downReqDown", 3, 1}, {"lowNoReqFirst", 40, 1},
               {"reqChangePct", 1, 2}};
  for (const Case &c : cases) {
    const Setting &setting = kSettings[c.setting];
    SCOPED_TRACE(std::string(c.signal) + " within " + std::to_string(c.within) + ", " +
                 label(setting));
    std::vector<Hit> want = expected_listing(market, c.setting, position_of(c.signal), c.within);
    /* a case where everything or nothing fires would not tell much */
    EXPECT_GT(want.size(), 0u);
    EXPECT_LT(want.size(), market.size());
    std::vector<std::string> args = {
        "scan", root, "--signal", c.signal, "--within", std::to_string(c.within), "--jobs", "3"};
    args.insert(args.end(), setting.args.begin(), setting.args.end());
    Outcome r = oxel(args);
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> got = lines_of(r.out);
    ASSERT_EQ(got.size(), want.size() + 1) << r.out;
    EXPECT_EQ(got[0], std::string("code\tname\tperiod\tdate\tclose\t") + c.signal + "\texRights");
    for (size_t i = 0; i < want.size(); i++) {
      std::vector<std::string> f = split_on(got[i + 1], '\t');
      ASSERT_EQ(f.size(), 7u) << got[i + 1];
      EXPECT_EQ(f[0], want[i].code);
      EXPECT_EQ(f[1], ""); /* .day files carry no name */
      EXPECT_EQ(f[2], "day");
      EXPECT_EQ(f[3], want[i].date);
      EXPECT_EQ(strtod(f[4].c_str(), nullptr), want[i].close) << got[i + 1];
      EXPECT_EQ(strtof(f[5].c_str(), nullptr), want[i].value) << got[i + 1];
    }
    /* the broken file, once, at the end; no progress bar off a terminal */
    std::vector<std::string> err = lines_of(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_NE(err[0].find(broken), std::string::npos) << err[0];
    EXPECT_NE(err[0].find("truncated"), std::string::npos) << err[0];
    EXPECT_EQ(err[1],
              "oxel: 1 of " + std::to_string(market.size() + 1) + " files could not be read");
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    args[7] = "1";
    EXPECT_EQ(oxel(args).out, r.out);
  }
}

TEST_F(ScanTest, ExitStatusAndReports) {
  std::string empty = scratch + "/empty";
  make_dirs(empty);
  std::string a = root + "/sz/lday/sz000153.day", b = root + "/sh/lday/sh600002.day";
  /* amount = 10 x volume x close: neither shares nor lots; said, but not a failure */
  std::string odd = scratch + "/600111.SH.day.csv";
  write_file(odd, "date,open,high,low,close,volume,amount\n2023-01-03,10,11,9,10,1000,100000\n"
                  "2023-01-04,10,12,10,11,2000,220000\n");
  struct Case {
    std::vector<std::string> args;
    int status;           /* -1: a usage error of the command line, anything but 0 and 2 */
    std::string out, err; /* out: how it starts; err: a part of it ("" for none at all) */
  } cases[] = {
      /* highEma20 is never zero: every instrument fires on its last bar */
      {{"scan", b, a, "--signal", "highEma20"}, 0, "000153.SZ\t", ""},
      {{"scan", root + "/sz", "--signal", "highEma20", "--within", "1"}, 0, "000151.SZ\t", ""},
      {{"scan", a, scratch + "/missing.day", "--signal", "highEma20"},
       2,
       "000153.SZ\t",
       "missing.day: cannot open"},
      {{"scan", empty, "--signal", "highEma20"}, 2, "", "empty: no bar files"},
      {{"scan", odd, "--signal", "highEma20"},
       0,
       "600111.SH\t\tday\t2023-01-04\t11\t",
       "600111.SH.day.csv: cannot tell whether volume counts shares or lots"},
      {{"scan", a, "--signal", "noSuchSignal"}, 1, "", "unknown signal 'noSuchSignal'"},
      {{"scan", a, "--signal", "highEma20", "--within", "0"}, -1, "", "--within"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[3]);
    Outcome r = oxel(c.args);
    if (c.status < 0)
      EXPECT_TRUE(r.status != 0 && r.status != 2) << r.status;
    else
      EXPECT_EQ(r.status, c.status) << r.err;
    std::string body = r.out.substr(r.out.find('\n') + 1); /* after the header */
    EXPECT_EQ(body.rfind(c.out, 0), 0u) << r.out;
    if (c.err.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  Outcome two = oxel({"scan", b, a, "--signal", "highEma20"});
  std::vector<std::string> lines = lines_of(two.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].rfind("600002.SH\t", 0), 0u); /* sorted by code, not by argument */
  Outcome help = oxel({"scan", "--help"});
  EXPECT_NE(help.out.find("Exit status: 0 when every file was read, 2 when some could not be"),
            std::string::npos)
      << help.out;
}

TEST_F(ScanTest, FolderWalk) {
  std::string d = scratch + "/walk";
  make_dirs(d + "/sub/deeper");
  for (const char *n :
       {"b.day", "A.CSV", "c.TXT", "x.md", "noext", "sub/e.day", "sub/deeper/f.txt"})
    write_file(d + "/" + n, "");
  ASSERT_EQ(symlink(d.c_str(), (d + "/sub/loop").c_str()), 0);
  ASSERT_EQ(symlink((d + "/nowhere").c_str(), (d + "/dangling.day").c_str()), 0);
  ASSERT_EQ(symlink((d + "/b.day").c_str(), (d + "/sub/same.day").c_str()), 0);
  std::vector<std::string> files, errors;
  oxel_scan_files({d, d + "/b.day", d + "/x.md"}, &files, &errors);
  /* every file once, in name order; a file named on its own is taken whatever its name */
  std::vector<std::string> want = {
      d + "/A.CSV",     d + "/b.day", d + "/c.TXT", d + "/dangling.day", d + "/sub/deeper/f.txt",
      d + "/sub/e.day", d + "/x.md"};
  EXPECT_EQ(files, want);
  EXPECT_TRUE(errors.empty());
}

/*
** A FIFO or a device named as a bar file inside a folder is never opened
** (a FIFO without a writer would block the scan, /dev/zero never end): it
** is listed and counted with the files that could not be read.
*/
TEST_F(ScanTest, FifosAndDevicesInAFolderAreReportedNotOpened) {
  std::string d = scratch + "/special";
  make_dirs(d);
  write_file(d + "/sz000153.day", read_file(root + "/sz/lday/sz000153.day"));
  ASSERT_EQ(mkfifo((d + "/sh600009.day").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((d + "/notes.md").c_str(), 0600), 0); /* no bar-file name: not looked at */
  ASSERT_EQ(symlink("/dev/zero", (d + "/sz000009.day").c_str()), 0);
  std::vector<std::string> files, errors;
  EXPECT_EQ(oxel_scan_files({d}, &files, &errors), 2u);
  EXPECT_EQ(files, std::vector<std::string>{d + "/sz000153.day"});
  const std::string kNot = ": not a regular file (a FIFO, socket or device); skipped";
  EXPECT_EQ(errors,
            (std::vector<std::string>{d + "/sh600009.day" + kNot, d + "/sz000009.day" + kNot}));
  Outcome r = oxel({"scan", d, "--signal", "highEma20"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(lines_of(r.out).size(), 2u) << r.out;
  EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{"oxel: " + d + "/sh600009.day" + kNot,
                                                       "oxel: " + d + "/sz000009.day" + kNot,
                                                       "oxel: 2 of 3 files could not be read"}));
}

/* A folder named twice, or inside another named one: each file once, no false alarm. */
TEST_F(ScanTest, OverlappingFoldersScanEachFileOnce) {
  std::string d = scratch + "/overlap";
  make_dirs(d + "/sub");
  write_file(d + "/sub/a.day", "");
  write_file(d + "/b.day", "");
  const struct {
    std::vector<std::string> paths;
    std::vector<std::string> want;
  } cases[] = {
      {{d, d}, {d + "/b.day", d + "/sub/a.day"}},
      {{d, d + "/sub"}, {d + "/b.day", d + "/sub/a.day"}},
      {{d + "/sub", d}, {d + "/sub/a.day", d + "/b.day"}},
      {{d + "/sub", d + "/sub/", d + "/sub/a.day"}, {d + "/sub/a.day"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.paths[0] + " " + c.paths[1]);
    std::vector<std::string> files, errors;
    oxel_scan_files(c.paths, &files, &errors);
    EXPECT_EQ(files, c.want);
    EXPECT_TRUE(errors.empty()) << errors[0];
  }
  /* End to end: the same folder twice lists as once, with status 0. */
  Outcome once = oxel({"scan", root + "/sz", "--signal", "highEma20"});
  Outcome twice =
      oxel({"scan", root + "/sz", root + "/sz/lday", root + "/sz", "--signal", "highEma20"});
  EXPECT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(twice.err, "");
  EXPECT_EQ(twice.out, once.out);
}

/* The memory budget decides how many files are in flight, never what is found. */
TEST_F(ScanTest, MemoryBudgetDoesNotChangeTheResult) {
  std::vector<std::string> files, errors;
  oxel_scan_files({root}, &files, &errors);
  ASSERT_GT(files.size(), 3u);
  ScanOptions base;
  base.position = 8; /* highTurn */
  base.within = 50;
  base.keepSeries = true;
  std::vector<ScanEntry> want;
  oxel_scan_run(api, files, base, &want);
  for (uint64_t memory : {uint64_t(1), uint64_t(300) << 10, uint64_t(1) << 40}) {
    for (unsigned jobs : {1u, 3u, 16u}) {
      SCOPED_TRACE(std::to_string(memory) + " bytes, " + std::to_string(jobs) + " jobs");
      ScanOptions o = base;
      o.memory = memory, o.jobs = jobs;
      std::vector<ScanEntry> got;
      oxel_scan_run(api, files, o, &got);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].error, want[i].error);
        EXPECT_EQ(got[i].fired, want[i].fired);
        EXPECT_EQ(got[i].date, want[i].date);
        EXPECT_EQ(got[i].series, want[i].series) << files[i];
      }
    }
  }
}

/* Sizes for --memory: binary units, refusals for anything else. */
TEST(ScanSize, ParsesBinaryUnits) {
  const struct {
    const char *text;
    uint64_t bytes; /* 0: refused */
  } cases[] = {{"1", 1},
               {"512M", 512u << 20},
               {"2G", uint64_t(2) << 30},
               {"2g", uint64_t(2) << 30},
               {"1GiB", uint64_t(1) << 30},
               {"64KB", 64u << 10},
               {"3T", uint64_t(3) << 40},
               {"100B", 100},
               {"0", 0},
               {"", 0},
               {"-1G", 0},
               {"1.5G", 0},
               {"1X", 0},
               {"G", 0},
               {"1GG", 0},
               {"99999999999999999999", 0},
               {"17179869184G", 0}};
  for (const auto &c : cases) {
    uint64_t b = 0;
    EXPECT_EQ(oxel_parse_size(c.text, &b), c.bytes != 0) << c.text;
    if (c.bytes) {
      EXPECT_EQ(b, c.bytes) << c.text;
    }
  }
}

TEST_F(ScanTest, AnAllocationFailureIsAFailureNotSilence) {
  auto failAt = reinterpret_cast<void (*)(long, int)>(dlsym(plugin.handle, "oxelMemFailAt"));
  ASSERT_NE(failAt, nullptr);
  std::vector<std::string> files, errors;
  oxel_scan_files({root + "/sz"}, &files, &errors);
  for (const char *signal : {"highEma20", "upReqUp"}) {
    ScanOptions o;
    o.position = position_of(signal);
    o.jobs = 2;
    std::vector<ScanEntry> entries;
    failAt(1, 1);
    oxel_scan_run(api, files, o, &entries);
    failAt(0, 0);
    for (const ScanEntry &e : entries)
      EXPECT_NE(e.error.find("could not be computed"), std::string::npos) << signal << e.path;
    EXPECT_EQ(oxel_scan_listing(entries, ScanListing()),
              "code\tname\tperiod\tdate\tclose\texRights\n");
  }
}

/*
** The listing's numbers are run's: each float by the same shortest text as
** the CSV of `run` ("1e-04", not "0.0001"), the close by its shortest double
** text; text from files is made printable, and quoted in CSV where it must be.
*/
TEST(ScanListingText, NumbersAsRunPrintsThemAndFieldsKeptWhole) {
  ScanEntry e;
  e.code = "600000.SH";
  e.name = "Pu \"Fa\",\tBank";
  e.period = "day";
  e.date = "2024-01-02";
  e.close = 10.13;
  e.fired = true;
  e.values = {0.0001f, 1.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f / 3};
  ScanListing how;
  how.signals = {"a", "b", "c", "d", "e"};
  const std::string head = "code\tname\tperiod\tdate\tclose\ta\tb\tc\td\te\texRights\n";
  EXPECT_EQ(oxel_scan_listing({e}, how),
            head + "600000.SH\tPu \"Fa\",\\tBank\tday\t2024-01-02\t10.13\t"
                   "1e-04\t1\t-0\tnan\t0.33333334\t\n");
  how.format = "csv";
  std::string csv = oxel_scan_listing({e}, how);
  EXPECT_EQ(
      csv.substr(csv.find('\n') + 1),
      "600000.SH,\"Pu \"\"Fa\"\",\\tBank\",day,2024-01-02,10.13,1e-04,1,-0,nan,0.33333334,\n");
  how.format = "json";
  nlohmann::json doc = nlohmann::json::parse(oxel_scan_listing({e}, how));
  EXPECT_TRUE(doc[0]["signals"]["d"].is_null());
  /* the same float texts as run's CSV cells; in JSON the very numbers run's JSON gives */
  for (size_t k = 0; k < e.values.size(); k++) {
    char buf[32];
    std::string cell(buf, oxel_put_float(buf, e.values[k]));
    EXPECT_NE(csv.find("," + cell + ","), std::string::npos) << cell;
    if (std::isfinite(e.values[k])) {
      EXPECT_EQ(doc[0]["signals"][how.signals[k]].get<double>(), strtod(cell.c_str(), nullptr))
          << cell;
    }
  }
}

/* Under a terminal the progress bar shows on stderr and is gone before the listing. */
TEST_F(ScanTest, ProgressBarOnATerminal) {
  int fd = -1;
  pid_t pid = forkpty(&fd, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(kExe.c_str(), kExe.c_str(), "scan", root.c_str(), "--signal", "highEma20", "--plugin",
          kPlugin.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  for (;;) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got <= 0) break; /* EIO once the child has gone */
    seen.append(buf, static_cast<size_t>(got));
  }
  close(fd);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2);
  size_t bar = seen.rfind("scanning [");
  ASSERT_NE(bar, std::string::npos) << seen;
  EXPECT_NE(seen.find(std::to_string(market.size() + 1) + "/" + std::to_string(market.size() + 1)),
            std::string::npos);
  size_t listing = seen.find("000151.SZ\t");
  EXPECT_GT(listing, bar);
  EXPECT_NE(listing, std::string::npos);
}

} // namespace

/*
** A scan's workers each read and feed their own files, so the threads a
** file may take are the worker's share of the cores, never all of them
** again in every worker; one job alone (on the calling thread) keeps all.
** The share is seen from inside the scan, by a call of the signal routine
** that records the cores its thread may split work over.
*/
namespace {
std::atomic<unsigned> g_seenMin{~0u}, g_seenMax{0};
int32_t (*g_realCompute)(const EngineInput *, const double *, const int32_t *, int32_t, int32_t,
                         void *) = nullptr;
int32_t recording_compute(const EngineInput *in, const double *req, const int32_t *positions,
                          int32_t count, int32_t form, void *out) {
  const unsigned c = oxel_work_cores();
  unsigned v = g_seenMin.load();
  while (c < v && !g_seenMin.compare_exchange_weak(v, c)) {}
  v = g_seenMax.load();
  while (c > v && !g_seenMax.compare_exchange_weak(v, c)) {}
  return g_realCompute(in, req, positions, count, form, out);
}
} // namespace

TEST_F(ScanTest, WorkersShareTheCores) {
  std::vector<std::string> files, errors;
  oxel_scan_files({root}, &files, &errors);
  ASSERT_GT(files.size(), 3u);
  ScanApi recording = api;
  g_realCompute = api.signalsCompute;
  recording.signalsCompute = recording_compute;
  const unsigned cores = oxel_os_cores();
  for (unsigned jobs : {1u, 2u, 3u, 64u}) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs on " + std::to_string(cores) + " cores");
    ScanOptions o;
    o.position = 8; /* highTurn: an engine position */
    o.jobs = jobs;
    g_seenMin = ~0u, g_seenMax = 0;
    std::vector<ScanEntry> entries;
    oxel_scan_run(recording, files, o, &entries);
    const unsigned running = std::min<unsigned>(jobs, (unsigned)files.size());
    const unsigned want = running > 1 ? std::max(1u, cores / running) : cores;
    EXPECT_EQ(g_seenMin.load(), want);
    EXPECT_EQ(g_seenMax.load(), want);
  }
  /* the share is the worker's own: this thread still has all the cores */
  EXPECT_EQ(oxel_work_cores(), cores);
  std::thread([&] {
    oxel_set_work_share(1);
    EXPECT_EQ(oxel_work_cores(), 1u);
    oxel_set_work_share(0);
    EXPECT_EQ(oxel_work_cores(), cores);
  }).join();
}
