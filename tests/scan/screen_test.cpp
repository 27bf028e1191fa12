/*
** screen_test.cpp: the scan as a screener: conditions over several
** signals, evaluation as of a past date, code patterns, the listing's
** formats, the host's block file, names, minute files and the ex-rights
** hint.
**
** The market is made from the bundled bars: the two daily CSVs as .day
** files, one of them also cut short and one with its prices halved from
** a bar on (a 2:1 split as the host's unadjusted files show it), and the
** 1-minute CSV as a .lc1 file.
*/
#include "io/block.h"
#include "io/code_names.h"
#include "io/codes.h"
#include "io/ex_rights.h"
#include "io/read.h"
#include "scan/scan.h"
#include "scan_support.h"
#include "../emulator/position_names.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The build passes these three paths in as macros. The Codes tests below call the library's
// helpers directly on strings and small tables and need only what they build themselves. The
// ScreenTest cases share one market and one loaded plug-in, and check the scan both in process,
// through ScanOptions, and from outside, by running the program and reading its output, its status
// and the block file.
const std::string kExe = OXEL_EXE, kPlugin = OXEL_PLUGIN_PATH, kData = OXEL_DATA_DIR;

/* ------------------------------------------------------------ code helpers */

TEST(Codes, ShellPatterns) {
  // Each row is a pattern, a text and whether the whole text matches. Case is ignored on both
  // sides (SH60* takes sh600000, and .SH takes .sh), ? stands for exactly one character, so
  // sh6?0000 needs eight and refuses the seven of sh60000, and a [ that is never closed is an
  // ordinary character.
  struct Case {
    const char *pattern, *text;
    bool match;
  } cases[] = {
      {"sh60*", "sh600000", true},
      {"SH60*", "sh600000", true},
      {"sh60*", "sh680001", false},
      {"sh6?0000", "sh600000", true},
      {"sh6?0000", "sh60000", false},
      {"*", "", true},
      {"", "", true},
      {"", "x", false},
      {"*00", "sh600000", true},
      {"*00*1", "sz000001", true},
      {"sz[03]0*", "sz300750", true},
      {"sz[03]0*", "sz200001", false},
      {"sz[!3]*", "sz300750", false},
      {"sz[!3]*", "sz000001", true},
      {"sz[0-2]*", "sz150001", true},
      {"sz[0-2]*", "sz300001", false},
      {"a[b", "a[b", true},
      {"a[b", "ab", false},
      {"6000??.SH", "600000.sh", true},
      {"**a*", "bbba", true},
      {"*a*b", "aaab", true},
      {"*a*b", "aaa", false},
  };
  // The failure message names the pattern and the text, since the line number is the same for
  // every row.
  for (const Case &c : cases)
    EXPECT_EQ(oxel_code_match(c.pattern, c.text), c.match) << c.pattern << " on " << c.text;
  /* A pattern of many stars against a long text stays quick (no exponential backtracking). */
  EXPECT_FALSE(oxel_code_match(std::string(30, '*') + "b", std::string(5000, 'a')));
}

// The filter must try both spellings of a code: sh60* can only match 600000.SH once it is turned
// into sh600000, while *.BJ can only match the form with the suffix.
TEST(Codes, FilterTakesEitherFormOfACode) {
  CodeFilter f;
  std::string err;
  // The space after the first comma is deliberate: the list is split at commas and blanks around a
  // pattern must not become part of it.
  ASSERT_TRUE(oxel_code_filter_parse("sh60*, sh68*,sz00*,sz30*", &f, &err)) << err;
  for (const char *in : {"600000.SH", "688001.SH", "000001.SZ", "300750.SZ"})
    EXPECT_TRUE(oxel_code_filter_pass(f, in)) << in;
  // 000001.SH is the telling row: its digits fit sz00*, but its market is sh, so a filter that
  // looked at digits alone would let the index in among the shares.
  for (const char *out : {"000001.SH", "510300.SH", "159915.SZ", "830799.BJ", "notes"})
    EXPECT_FALSE(oxel_code_filter_pass(f, out)) << out;
  ASSERT_TRUE(oxel_code_filter_parse("*.BJ", &f, &err));
  EXPECT_TRUE(oxel_code_filter_pass(f, "830799.BJ"));
  // A filter with no patterns passes everything, which is what a scan without --codes relies on.
  EXPECT_TRUE(oxel_code_filter_pass(CodeFilter(), "anything"));
  // An empty pattern between commas is refused rather than dropped, and the message quotes the
  // whole list as it was given.
  EXPECT_FALSE(oxel_code_filter_parse("sh60*,,sz00*", &f, &err));
  EXPECT_EQ(err, "--codes: an empty pattern in 'sh60*,,sz00*' (patterns such as sh60*,sz00*)");
}

// An entry is one market digit followed by the six digits of the code: 0 for SZ, 1 for SH, 2 for
// BJ, so 600000.SH becomes 1600000. A null entry in the table means the code must be refused: no
// market, too few digits, an unknown market or the prefix form of a file name.
TEST(Codes, BlockFileEntries) {
  struct Case {
    const char *code, *entry;
  } cases[] = {{"000001.SZ", "0000001"}, {"600000.SH", "1600000"}, {"830799.BJ", "2830799"},
               {"600000.sh", "1600000"}, {"600000", nullptr},      {"sh600000.day", nullptr},
               {"60000.SH", nullptr},    {"600000.HK", nullptr}};
  for (const Case &c : cases) {
    std::string entry;
    EXPECT_EQ(oxel_block_entry(c.code, &entry), c.entry != nullptr) << c.code;
    if (c.entry) {
      EXPECT_EQ(entry, c.entry) << c.code;
    }
  }
  // Each entry ends in CRLF, the last one included, and no entries give an empty text rather than
  // a blank line.
  EXPECT_EQ(oxel_block_text({"1600000", "0000001"}), "1600000\r\n0000001\r\n");
  EXPECT_EQ(oxel_block_text({}), "");
}

TEST(Codes, NamesFile) {
  /* GBK bytes for 浦发银行 and 平安银行, a header, every spelling of a code. */
  const std::string pufa = "\xC6\xD6\xB7\xA2\xD2\xF8\xD0\xD0",
                    pingan = "\xC6\xBD\xB0\xB2\xD2\xF8\xD0\xD0";
  // One row per spelling: lower-case prefix, lower-case suffix with a blank and quotes around the
  // name, bare digits, and upper-case prefix. The empty line between them must be passed over
  // without an error.
  std::string text = "code,name\r\nsh600000," + pufa + "\r\n\r\n000001.sz, \"" + pingan +
                     "\"\r\n000002,Vanke\r\nBJ830799,Beijing one\r\n";
  NameTable t;
  std::string err;
  ASSERT_TRUE(oxel_names_read("names.csv", text, &t, &err)) << err;
  // The bytes went in as GBK and the names come out as UTF-8, the encoding of the literals here.
  EXPECT_EQ(oxel_name_of(t, "600000.SH"), "浦发银行");
  EXPECT_EQ(oxel_name_of(t, "000001.SZ"), "平安银行");
  EXPECT_EQ(oxel_name_of(t, "000001.SH"), ""); /* the index, not the bank */
  EXPECT_EQ(oxel_name_of(t, "000002.SZ"), "Vanke");
  EXPECT_EQ(oxel_name_of(t, "830799.BJ"), "Beijing one");
  // A bare code in the file is filed under its market, as 000002.SZ above shows, but a lookup has
  // to name the market: bare digits find nothing.
  EXPECT_EQ(oxel_name_of(t, "000002"), "");
  // Line numbers count from 1 and include the header. A header is accepted on the first line only,
  // so the name,code of the third row is taken for a code and refused. The last message has no
  // line number, because the text as a whole could not be decoded.
  struct Case {
    std::string text, message;
  } bad[] = {
      {"code,name\n600000.SH\n", "names.csv:2: expected code,name"},
      {"600000.SH,a\nx600000,b\n",
       "names.csv:2: 'x600000' is not a code (600000.SH, sh600000 or 600000)"},
      {"code,name\nname,code\n",
       "names.csv:2: 'name' is not a code (600000.SH, sh600000 or 600000)"},
      {"\xFF\xFF,x\n", "names.csv: neither UTF-8 nor GBK text"},
  };
  for (const Case &c : bad) {
    EXPECT_FALSE(oxel_names_read("names.csv", c.text, &t, &err)) << c.text;
    EXPECT_EQ(err, c.message);
  }
}

// Builds bars dated from 2024-01-01 on, one a day, with high and low set to the close. The loop
// runs over the opens and reads the close at the same index, so close must be at least as long;
// more than 31 bars would give dates that do not exist.
InstrumentBars bars_of(const std::vector<double> &open, const std::vector<double> &close) {
  InstrumentBars b;
  b.source = "x.day";
  for (size_t i = 0; i < open.size(); i++) {
    b.dates.push_back("2024-01-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1));
    b.open.push_back(open[i]), b.close.push_back(close[i]);
    b.high.push_back(close[i]), b.low.push_back(close[i]);
    b.volume.push_back(1), b.amount.push_back(1);
  }
  return b;
}

// A jump is the change from one bar's close to the next bar's open. The rows give the index of the
// latest jump beyond the limit and how many there are; index 0 means none, as the first bar has no
// close before it. In the fourth row 6.6 after 10 is -34 % and stays within, while 9 after 6.6 is
// +36.4 % and counts, hence latest 3 and count 1.
TEST(Codes, PriceJumpsBeyondTheLimit) {
  struct Case {
    std::vector<double> open, close;
    size_t latest, count;
  } cases[] = {
      {{10, 13.4, 14}, {10, 14, 14}, 0, 0},         /* +34 %: within */
      {{10, 13.6, 14}, {10, 14, 14}, 1, 1},         /* +36 %: beyond */
      {{10, 10, 5}, {10, 10, 5}, 2, 1},             /* a 2:1 split: -50 % */
      {{10, 6.6, 6.6, 9}, {10, 6.6, 6.6, 9}, 3, 1}, /* -34 %, then +36.4 % */
      {{10, 6.4, 6.4, 9}, {10, 6.4, 6.4, 9}, 3, 2}, /* -36 %, then +40.6 % */
      {{10, 0, 10}, {0, 10, 10}, 0, 0},             /* no positive price to compare */
      {{10, NAN, 30}, {10, 10, 10}, 2, 1},
  };
  for (const Case &c : cases) {
    InstrumentBars b = bars_of(c.open, c.close);
    // Starting from 99 shows that the count is written even when there is no jump to report.
    size_t count = 99;
    EXPECT_EQ(oxel_price_jump(b, b.open.size(), kExRightsJump, &count), c.latest) << c.open[1];
    EXPECT_EQ(count, c.count) << c.open[1];
  }
  // There are two jumps here: bar 2 opens at 5 after 10, and bar 4 at 15 after 5. With an end of 3
  // only bars 0 to 2 are looked at, so the later jump must not show; with an end of 2 neither
  // does. The count may be left out by passing null.
  InstrumentBars b = bars_of({10, 10, 5, 5, 15}, {10, 10, 5, 5, 15});
  EXPECT_EQ(oxel_price_jump(b, 3, kExRightsJump, nullptr), 2u); /* up to the end given */
  EXPECT_EQ(oxel_price_jump(b, 2, kExRightsJump, nullptr), 0u);
  // The warning speaks of the latest jump only: bar 4 is 2024-01-05, and 15 after 5 is +200 %. The
  // earlier one appears just in the total of 2.
  EXPECT_EQ(oxel_price_jump_warning(b),
            "x.day: the open of 2024-01-05 is +200% from the close before (the latest of 2): "
            "likely ex-rights (split or dividend; the host's files are not adjusted), so "
            "signals near it may not be market moves");
  // A rise of 10 % is an ordinary move, and no jump gives an empty text, not a message saying so.
  EXPECT_EQ(oxel_price_jump_warning(bars_of({10, 11}, {10, 11})), "");
}

/* ------------------------------------------------------------- the market */

void put16(std::string *out, uint32_t u) {
  // Low byte first, whatever the byte order of the machine running the test. Anything above 16
  // bits is dropped.
  out->push_back(static_cast<char>(u & 0xFF));
  out->push_back(static_cast<char>((u >> 8) & 0xFF));
}

// Copies the bytes of the float instead of casting a pointer, which the aliasing rules of C++
// forbid.
uint32_t float_bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

/* The bundled 1-minute CSV as the host's .lc1 records. */
std::string lc1_bytes(const std::string &csvPath) {
  std::vector<std::string> lines = lines_of(read_file(csvPath));
  std::string out;
  for (size_t i = 1; i < lines.size(); i++) {
    std::vector<std::string> f = split_on(lines[i], ',');
    const std::string &t = f.at(0);
    int y = std::stoi(t.substr(0, 4)), m = std::stoi(t.substr(5, 2)), d = std::stoi(t.substr(8, 2));
    // The date is packed into 16 bits: 2024-06-20 gives 20 * 2048 + 620 = 41580. Month and day
    // reach 1231 at most, below 2048, so they never run into the year; years after 2035 would no
    // longer fit.
    put16(&out, static_cast<uint32_t>((y - 2004) * 2048 + m * 100 + d));
    // The time is stored as minutes since midnight: 10:42 is 10 * 60 + 42 = 642.
    put16(&out,
          static_cast<uint32_t>(std::stoi(t.substr(11, 2)) * 60 + std::stoi(t.substr(14, 2))));
    for (int k = 1; k <= 4; k++)
      put_le32(&out, float_bits(std::stof(f.at(static_cast<size_t>(k)))));
    // Column 6 goes in before column 5: the record holds the float ahead of the integer, the
    // reverse of the CSV's order.
    put_le32(&out, float_bits(std::stof(f.at(6))));
    put_le32(&out, static_cast<uint32_t>(std::stoul(f.at(5))));
    // Four filler bytes bring the record to 2 + 2 + 16 + 4 + 4 + 4 = 32 bytes. The as-of test cuts
    // files at multiples of 32 and depends on that length.
    put_le32(&out, 0);
  }
  return out;
}

// Turns the first count bars of src into day records. From the bar at index from on, prices are
// multiplied by scaleFrom; passing a from at or past count leaves every bar as it is. count must
// not exceed the bars in src.
std::vector<DayRecord> day_records(const PriceBars &src, size_t count, double scaleFrom,
                                   size_t from) {
  std::vector<DayRecord> recs;
  for (size_t i = 0; i < count; i++) {
    double k = i >= from ? scaleFrom : 1;
    // Prices are stored as whole cents, scaled before rounding: 12.34 becomes 1234, or 617 with a
    // scale of 0.5.
    auto cents = [&](double x) { return static_cast<int32_t>(std::llround(x * 100 * k)); };
    // Volume is divided by the same factor while the amount stays: after a 2:1 split twice the
    // shares change hands for the same money, so price, volume and amount still agree.
    recs.push_back({day_date(src.time[i]), cents(src.open[i]), cents(src.high[i]),
                    cents(src.low[i]), cents(src.close[i]), static_cast<float>(src.amount[i]),
                    static_cast<int32_t>(std::llround(src.volume[i] / k))});
  }
  return recs;
}

// Fixture whose market and plug-in are made once for the whole suite and then only read. Several
// tests count what lies under root (six files, five listed rows), so a test that needs files of
// its own writes them elsewhere in scratch, never under root.
class ScreenTest : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  // Runs even when the set-up stopped at a failed assertion. scratch is still empty if the plug-in
  // did not load, and then there is no folder to remove.
  static void TearDownTestSuite() {
    oxel_plugin_close(&plugin);
    if (!scratch.empty()) remove_tree(scratch);
  }
  static std::string scratch, root;
  static PriceBars sh, sz;
  static LoadedPlugin plugin;
  static ScanApi api;

  // The name must be one the plug-in knows: the result of the lookup is used directly.
  static int32_t pos(const char *name) { return oxel_plugin_find(plugin, name)->position; }
  // Runs the program with the plug-in option added at the end, so the tests write only the
  // subcommand and its own arguments.
  static Outcome oxel(std::vector<std::string> args) {
    args.insert(args.begin(), kExe);
    args.push_back("--plugin");
    args.push_back(kPlugin);
    return run_program(args, scratch);
  }
  // For scans where every file must be readable: an error in any entry fails the calling test,
  // with the path. The as-of test calls oxel_scan_run itself because there some errors are
  // expected.
  static std::vector<ScanEntry> scan(const std::vector<std::string> &files, const ScanOptions &o) {
    std::vector<ScanEntry> entries;
    oxel_scan_run(api, files, o, &entries);
    for (const ScanEntry &e : entries) EXPECT_EQ(e.error, "") << e.path;
    return entries;
  }
  // Takes a path relative to root; the minute file is reached through it as well.
  static std::string day(const std::string &rel) { return root + "/" + rel; }
};

std::string ScreenTest::scratch, ScreenTest::root;
PriceBars ScreenTest::sh, ScreenTest::sz;
LoadedPlugin ScreenTest::plugin;
ScanApi ScreenTest::api;

void ScreenTest::SetUpTestSuite() {
  std::string err;
  ASSERT_TRUE(oxel_plugin_open(kPlugin, &plugin, &err)) << err;
  ASSERT_TRUE(oxel_scan_bind(plugin, &api, &err)) << err;
  scratch = make_temp_dir("oxel_scan");
  // The market sits one level below scratch, which leaves room beside it for files that a scan of
  // root must not find.
  root = scratch + "/vipdoc";
  sh = bundled_bars("600000.SH.day.csv");
  sz = bundled_bars("000151.SZ.day.csv");
  make_dirs(root + "/sh/lday");
  make_dirs(root + "/sz/lday");
  make_dirs(root + "/sh/minline");
  // A scale of 1 starting at the file's end changes nothing: this is the daily CSV as it stands.
  write_file(day("sh/lday/sh600000.day"),
             day_bytes(day_records(sh, sh.close.size(), 1, sh.close.size())));
  write_file(day("sz/lday/sz000151.day"),
             day_bytes(day_records(sz, sz.close.size(), 1, sz.close.size())));
  /* the same bars ending 200 bars earlier: no bar yet at the start of sz's data */
  write_file(day("sh/lday/sh600001.day"),
             day_bytes(day_records(sh, sh.close.size() - 200, 1, sh.close.size())));
  /* a 2:1 split 100 bars before the end */
  write_file(day("sz/lday/sz300151.day"),
             day_bytes(day_records(sz, sz.close.size(), 0.5, sz.close.size() - 100)));
  /* an index sharing the folder */
  write_file(day("sh/lday/sh000001.day"),
             day_bytes(day_records(sh, sh.close.size(), 1, sh.close.size())));
  // The same code as the daily file above, so a scan of root lists 600000.SH twice, once as 1min
  // and once as day.
  write_file(day("sh/minline/sh600000.lc1"), lc1_bytes(kData + "/600000.SH.1min.csv"));
}

std::vector<std::string> walk(const std::string &dir) {
  std::vector<std::string> files, errors;
  oxel_scan_files({dir}, &files, &errors);
  EXPECT_TRUE(errors.empty());
  return files;
}

/* The condition evaluated here, on the plug-in's separate series. */
TEST_F(ScreenTest, ConditionsEqualTheirSignalsCombinedByHand) {
  // truth receives the values of one bar in the order oxel_scan_positions gives the signals. A
  // condition with fewer than three signals gets 0 for the rest, which its lambda ignores.
  struct Case {
    const char *when;
    bool (*truth)(float a, float b, float c);
  } cases[] = {
      {"lowTurn or highTurn", [](float a, float b, float) { return a != 0 || b != 0; }},
      {"activeUp and not emaOverheat", [](float a, float b, float) { return a != 0 && b == 0; }},
      {"(upReqUp or downReqDown) and not flatClose",
       [](float a, float b, float c) { return (a != 0 || b != 0) && c == 0; }},
      {"NOT lowTurn", [](float a, float, float) { return a == 0; }},
  };
  std::vector<std::string> files = walk(root);
  ASSERT_EQ(files.size(), 6u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.when);
    ScanOptions o;
    std::string err;
    ASSERT_TRUE(oxel_expr_parse(c.when, &o.when, &err)) << err;
    // Signal names are matched without regard to case, and an unknown one is explained through
    // why, which the bind step can pass on.
    auto lookup = [](const std::string &w, int32_t *p, std::string *why) {
      const PluginPosition *e = nullptr;
      for (const PluginPosition &x : plugin.positions)
        if (strcasecmp(x.name.c_str(), w.c_str()) == 0) e = &x;
      if (e)
        *p = e->position;
      else
        *why = "unknown " + w;
      return e != nullptr;
    };
    ASSERT_TRUE(oxel_expr_bind(&o.when, lookup, &err)) << err;
    // A condition may hold on any of the last 30 bars, not just the last one. Three jobs make the
    // files run side by side, and the result must not depend on that.
    o.within = 30;
    o.jobs = 3;
    std::vector<int32_t> positions = oxel_scan_positions(o);
    std::vector<ScanEntry> entries = scan(files, o);
    int fired = 0;
    for (const ScanEntry &e : entries) {
      /* each signal on its own, as the one-signal scan gives it */
      std::vector<std::vector<float>> s;
      for (int32_t p : positions) {
        ScanOptions one;
        one.position = p;
        one.keepSeries = true;
        s.push_back(scan({e.path}, one)[0].series);
      }
      // Searches from the newest bar back and stops at the first that holds, with n standing for
      // none. For 100 bars, i goes from 100 to 71, that is bars 99 to 70. The series must have at
      // least 30 bars, since n - 30 is unsigned.
      size_t n = s[0].size(), want = n;
      for (size_t i = n; i > n - 30 && want == n; i--)
        if (c.truth(s[0][i - 1], s.size() > 1 ? s[1][i - 1] : 0, s.size() > 2 ? s[2][i - 1] : 0))
          want = i - 1;
      EXPECT_EQ(e.fired, want != n) << e.path;
      // When the scan and the search disagree, the check above has already failed; going on would
      // read the series at n, past its end.
      if (!e.fired || want == n) continue;
      fired++;
      EXPECT_EQ(e.bar, want) << e.path;
      ASSERT_EQ(e.values.size(), positions.size());
      for (size_t k = 0; k < positions.size(); k++) EXPECT_EQ(e.values[k], s[k][want]);
    }
    EXPECT_GT(fired, 0); /* a condition that never holds would test little */
  }
}

/* Scanning as of a date gives what a scan of the files cut there gives. */
TEST_F(ScreenTest, AsOfEqualsTheFileTruncated) {
  std::string cut = scratch + "/cut";
  make_dirs(cut);
  struct Case {
    const char *asOf;
    const char *period;
  } cases[] = {{"2021-09-30", ""},
               {"2021-12-31", ""},
               {"2022-03-15", "week"},
               {"2024-06-20 10:42", ""},
               {"2024-06-21", "15min"}};
  std::vector<std::string> files = walk(root);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.asOf) + " " + c.period);
    std::string norm;
    ASSERT_TRUE(oxel_parse_date(c.asOf, &norm));
    // The normal form of a date alone has 10 characters, so a longer one carries a time. That, or
    // a 15min period, sends the case to the minute file; the others use the daily files.
    bool minutes = norm.size() > 10 || std::string(c.period) == "15min";
    ScanOptions o;
    ASSERT_TRUE(oxel_expr_parse(minutes ? "highEma20 or lowTurn"
                                        : "lowTurn or activeUp and not downOrLowTurn",
                                &o.when, &norm));
    ASSERT_TRUE(oxel_expr_bind(
        &o.when,
        [](const std::string &w, int32_t *p, std::string *) {
          *p = pos(w.c_str());
          return true;
        },
        &norm));
    o.within = 20;
    if (*c.period) {
      ASSERT_TRUE(oxel_period_from_name(c.period, &o.period));
    }
    o.jobs = 2;
    // The two option sets differ in the date alone, so any difference in the results comes from
    // it.
    ScanOptions asOf = o;
    // norm served as the error text of the parse and bind calls above, so the date is worked out
    // again before use.
    oxel_parse_date(c.asOf, &norm);
    ASSERT_TRUE(oxel_stamp_of(norm, &asOf.asOf));
    // A date alone means the whole of that day: the stamp is moved to 23:59:59, so that the minute
    // bars of 2024-06-21 count as by then.
    if (norm.size() == 10) asOf.asOf += (235959LL << 2) | 2;
    asOf.hasAsOf = true;
    /* the cut files: each file's bars up to the date, written in the same format */
    std::vector<std::string> cutFiles;
    for (const std::string &f : files) {
      if ((f.find(".lc1") != std::string::npos) != minutes) continue;
      InstrumentBars b;
      std::string err;
      ASSERT_TRUE(oxel_read_bars(f, &b, &err)) << err;
      // Bars are in ascending order, so the ones to keep form the front of the file. Both formats
      // use 32 bytes a bar: keeping 500 bars means the first 16000 bytes, and keeping none gives
      // an empty file.
      size_t keep = 0;
      while (keep < b.dates.size() && b.dates.stamps[keep] <= asOf.asOf) keep++;
      std::string bytes = read_file(f).substr(0, keep * 32);
      std::string name = cut + "/" + f.substr(f.find_last_of('/') + 1);
      write_file(name, bytes);
      cutFiles.push_back(name);
    }
    // Built in the same order as cutFiles and with the same test on the name, because the results
    // are compared index by index below.
    std::vector<std::string> whole;
    for (const std::string &f : files)
      if ((f.find(".lc1") != std::string::npos) == minutes) whole.push_back(f);
    std::vector<ScanEntry> a, b;
    oxel_scan_run(api, whole, asOf, &a);
    oxel_scan_run(api, cutFiles, o, &b);
    ASSERT_EQ(a.size(), b.size());
    int fired = 0;
    for (size_t i = 0; i < a.size(); i++) {
      SCOPED_TRACE(a[i].path);
      // Where the cut left no bars, the two scans say it differently: the empty file is an error,
      // while the whole file as of that date is skipped as having no bar yet.
      if (b[i].error.find("empty file") != std::string::npos) {
        EXPECT_EQ(a[i].skip, ScanSkip::NoBarYet); /* nothing by then */
        continue;
      }
      ASSERT_EQ(a[i].error, "");
      ASSERT_EQ(b[i].error, "");
      EXPECT_EQ(a[i].skip, ScanSkip::None);
      EXPECT_EQ(a[i].fired, b[i].fired);
      EXPECT_EQ(a[i].date, b[i].date);
      EXPECT_EQ(a[i].close, b[i].close);
      EXPECT_EQ(a[i].values, b[i].values);
      EXPECT_EQ(a[i].period, b[i].period);
      // A split after the date must stay unseen: an as-of scan that looked at the whole file would
      // mark it here.
      EXPECT_EQ(a[i].jumpDate, b[i].jumpDate);
      fired += a[i].fired;
      if (a[i].fired) {
        // Comparing text works because the dates run from year to minute with leading zeros.
        // Cutting to the length of norm compares a bar with a time by its day when only a day was
        // asked for.
        EXPECT_LE(a[i].date.substr(0, norm.size()), norm);
      }
    }
    EXPECT_GT(fired, 0);
  }
}

TEST_F(ScreenTest, ListingFormatsBlockFileAndFilters) {
  std::string block = scratch + "/T0002/blocknew/OXEL.blk";
  make_dirs(scratch + "/T0002/blocknew");
  std::string names = scratch + "/names.csv";
  // The second name holds quotes and a comma without being quoted as a whole: everything after the
  // first comma belongs to the name.
  write_file(names, "code,name\nsh600000,Pufa\n000151,Zhong \"Cheng\", Ltd\n");
  // Positions count from 1 and the table from 0, hence the - 1. A reserved position gives 0 on
  // these bars, so "not" of it holds, and it still gets a column of its own.
  const std::string reserved = kPositionNames[first_reserved_position() - 1];
  Outcome tsv = oxel({"scan", root, "--when", "highEma20 and not " + reserved, "--codes",
                      "sh60*,sz00*,sz30*", "--names", names, "--block", block});
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  /* highEma20 is never zero: every A-share fires on its last bar; the index is left out */
  std::vector<std::string> lines = lines_of(tsv.out);
  ASSERT_EQ(lines.size(), 6u) << tsv.out;
  EXPECT_EQ(lines[0], "code\tname\tperiod\tdate\tclose\thighEma20\t" + reserved + "\texRights");
  std::vector<std::string> codes, periods;
  for (size_t i = 1; i < lines.size(); i++) {
    std::vector<std::string> f = split_on(lines[i], '\t');
    ASSERT_EQ(f.size(), 8u) << lines[i];
    codes.push_back(f[0]);
    periods.push_back(f[2]);
    EXPECT_EQ(f[6], "0");
  }
  // Rows are ordered by code, and the two of 600000.SH by period, with 1min ahead of day. The
  // index 000001.SH is missing because no pattern covers it.
  EXPECT_EQ(codes, (std::vector<std::string>{"000151.SZ", "300151.SZ", "600000.SH", "600000.SH",
                                             "600001.SH"}));
  EXPECT_EQ(periods, (std::vector<std::string>{"day", "day", "1min", "day", "day"}));
  EXPECT_EQ(split_on(lines[1], '\t')[1], "Zhong \"Cheng\", Ltd");
  EXPECT_EQ(split_on(lines[3], '\t')[1], "Pufa");
  EXPECT_EQ(split_on(lines[1], '\t')[3], sz.time.back());
  // This file holds all but the last 200 bars, so its last bar has index size - 201.
  EXPECT_EQ(split_on(lines[5], '\t')[3], sh.time[sh.close.size() - 201]);
  /* the split: its date marked; the others unmarked */
  EXPECT_EQ(split_on(lines[2], '\t')[7], sz.time[sz.close.size() - 100]);
  EXPECT_EQ(split_on(lines[1], '\t')[7], "");
  /* the block file: each instrument once, in the listing's order, CRLF */
  EXPECT_EQ(read_file(block), "0000151\r\n0300151\r\n1600000\r\n1600001\r\n");

  Outcome csv = oxel(
      {"scan", root, "--when", "highEma20", "--codes", "sz*", "--names", names, "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  lines = lines_of(csv.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "code,name,period,date,close,highEma20,exRights");
  // In CSV a name with a comma or quotes is put in quotes and its own quotes are doubled; the
  // tab-separated listing above shows it unchanged.
  EXPECT_EQ(lines[1].rfind("000151.SZ,\"Zhong \"\"Cheng\"\", Ltd\",day,", 0), 0u) << lines[1];

  // The signal is asked for in capitals but reported under its own spelling, and a code without a
  // star picks that one instrument, here with its minute and daily files.
  Outcome json =
      oxel({"scan", root, "--signal", "HIGHEMA20", "--codes", "sh600000", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  nlohmann::json doc = nlohmann::json::parse(json.out);
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[0]["code"], "600000.SH");
  EXPECT_EQ(doc[0]["period"], "1min");
  EXPECT_EQ(doc[1]["period"], "day");
  EXPECT_EQ(doc[1]["date"], sh.time.back());
  EXPECT_EQ(doc[1]["close"], sh.close.back());
  EXPECT_TRUE(doc[1]["signals"]["highEma20"].is_number());
  EXPECT_TRUE(doc[1]["exRights"].is_null());

  /* nothing listed: a header alone and an empty block file, replacing the old one */
  Outcome none = oxel({"scan", root, "--signal", reserved, "--block", block});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "code\tname\tperiod\tdate\tclose\t" + reserved + "\texRights\n");
  EXPECT_EQ(read_file(block), "");
}

/*
** A scan that could read no bar file (a mistyped folder, an unmounted share,
** every file broken) leaves the host's block file byte for byte as it was;
** one that read files writes the block, and says when it made a new file.
*/
TEST_F(ScreenTest, BlockFileKeptWhenNoFileCouldBeRead) {
  std::string broken = scratch + "/broken";
  make_dirs(broken);
  // 37 bytes are one record of 32 and a part of another, which makes the file unreadable.
  write_file(broken + "/sh600002.day", std::string(37, '\x01')); /* not whole records */
  write_file(broken + "/600003.SH.csv", "date,open\n");
  std::string block = scratch + "/kept.blk";
  const std::string before = "1600000\r\n0000151\r\n";
  struct Case {
    std::vector<std::string> paths;
    const char *why;
  } cases[] = {
      {{scratch + "/vipdcc"}, "a mistyped folder"},
      {{broken}, "a folder of unreadable files"},
      {{broken + "/sh600002.day", broken + "/600003.SH.csv"}, "unreadable files named"},
  };
  for (const Case &c : cases) {
    // Written afresh for each case, so that one case's damage cannot hide in the next.
    write_file(block, before);
    std::vector<std::string> args = {"scan"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    for (const char *a : {"--signal", "highEma20", "--block"}) args.push_back(a);
    args.push_back(block);
    Outcome r = oxel(args);
    // Status 2 stands for files that could not be read, as against 1 for wrong usage.
    EXPECT_EQ(r.status, 2) << c.why << "\n" << r.err;
    EXPECT_EQ(read_file(block), before) << c.why;
    std::vector<std::string> err = lines_of(r.err);
    ASSERT_FALSE(err.empty()) << c.why;
    EXPECT_EQ(err.back(), "oxel: " + block + " left as it was: no bar file could be read") << c.why;
  }
  /* with nothing read, no new file either */
  std::string fresh = scratch + "/fresh.blk";
  Outcome none = oxel({"scan", broken, "--signal", "highEma20", "--block", fresh});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(lines_of(none.err).back(),
            "oxel: " + fresh + " not written: no bar file could be read");
  EXPECT_FALSE(file_exists(fresh));
  /* one good file beside the broken ones: the block is written (and is new) */
  Outcome some = oxel(
      {"scan", broken, day("sh/lday/sh600000.day"), "--signal", "highEma20", "--block", fresh});
  // The status stays 2 on account of the broken files, although the block was written from the
  // good one.
  EXPECT_EQ(some.status, 2) << some.err;
  EXPECT_EQ(read_file(fresh), "1600000\r\n");
  EXPECT_EQ(lines_of(some.err).back(),
            "oxel: " + fresh +
                ": a new block file; the host shows only blocks made in it: make the block in "
                "the host first, then write into its file");
  /* into the file that is there now: no warning, and an empty block when nothing is listed */
  const std::string zeros = kPositionNames[first_reserved_position() - 1];
  // Here files were read and nothing fired, so the block is emptied. Only a scan that read nothing
  // keeps the old content.
  Outcome again = oxel({"scan", root, "--signal", zeros, "--block", fresh});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(read_file(fresh), "");
}

TEST_F(ScreenTest, AsOfOnTheCommandLineSkipsAndCounts) {
  Outcome r = oxel({"scan", root + "/sz", root + "/sh/lday/sh600001.day", "--signal", "highEma20",
                    "--as-of", sh.time[2]});
  ASSERT_EQ(r.status, 0) << r.err;
  /* sz's data start later than sh's third bar: both skipped and counted */
  std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // rfind with position 0 tests for a prefix. The two tabs in a row are the empty name column, as
  // no names file was given.
  EXPECT_EQ(lines[1].rfind("600001.SH\t\tday\t" + sh.time[2] + "\t", 0), 0u) << lines[1];
  EXPECT_EQ(r.err,
            "oxel: 2 instruments have no bar at or before " + sh.time[2] + " and were skipped\n");
}

/* The counts on stderr agree with their number: one instrument has, two have. */
TEST_F(ScreenTest, CountsReadInTheirNumber) {
  std::string plain = scratch + "/plain", csv = read_file(kData + "/600000.SH.day.csv");
  make_dirs(plain);
  write_file(plain + "/abc.csv", csv); /* codes without a market: not in a block */
  write_file(plain + "/def.csv", csv);
  // Five bytes are less than one record, so this file counts as unreadable.
  write_file(scratch + "/one_broken.day", std::string(5, '\0'));
  std::string blk = scratch + "/counts.blk";
  // The block file is made beforehand; otherwise the notice about a new block file would take the
  // last line, which is the one compared.
  write_file(blk, "");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{day("sz/lday/sz000151.day"), "--as-of", sh.time[2]},
       "oxel: 1 instrument has no bar at or before " + sh.time[2] + " and was skipped"},
      {{day("sz/lday/sz000151.day"), day("sz/lday/sz300151.day"), "--as-of", sh.time[2]},
       "oxel: 2 instruments have no bar at or before " + sh.time[2] + " and were skipped"},
      {{scratch + "/one_broken.day"}, "oxel: 1 of 1 file could not be read"},
      {{scratch + "/one_broken.day", plain + "/abc.csv"}, "oxel: 1 of 2 files could not be read"},
      {{plain + "/abc.csv", "--block", blk},
       "oxel: 1 listed instrument has no market in its code and is not in the block file"},
      {{plain, "--block", blk},
       "oxel: 2 listed instruments have no market in their code and are not in the block file"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"scan", "--signal", "highEma20"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome r = oxel(args);
    std::vector<std::string> err = lines_of(r.err);
    ASSERT_FALSE(err.empty()) << c.line;
    EXPECT_EQ(err.back(), c.line);
    // Only the last line is compared in full, so this catches a wrong plural elsewhere. In "1 of 2
    // files" the word follows the total, not the 1.
    EXPECT_EQ(r.err.find(" 1 files"), std::string::npos) << r.err;
  }
}

TEST_F(ScreenTest, UsageErrors) {
  // Each message is compared as a prefix of stderr, since some go on with further hints. Columns
  // count from 1: in "lowTurn and (highTurn" the parenthesis is at 13 and the text ends after 21,
  // so the end is reported at 22.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"scan", root}, "oxel: give the condition: --when EXPR or --signal NAME\n"},
      {{"scan", root, "--when", "lowTurn", "--signal", "lowTurn"},
       "oxel: give --when or --signal, not both\n"},
      {{"scan", root, "--when", "lowTurn and (highTurn"},
       "oxel: --when: column 22: expected ')' to close the '(' of column 13, found the end\n"},
      {{"scan", root, "--when", "lowTurn or hihgTurn"},
       "oxel: --when: column 12: unknown signal 'hihgTurn'"},
      {{"scan", root, "--signal", "hihgTurn"}, "oxel: unknown signal 'hihgTurn'"},
      {{"scan", root, "--signal", "lowTurn", "--as-of", "2024-02-30"},
       "oxel: --as-of: '2024-02-30' is not a date (YYYY-MM-DD, optionally with a time HH:MM)\n"},
      {{"scan", root, "--signal", "lowTurn", "--codes", ","}, "oxel: --codes: an empty pattern"},
      {{"scan", root, "--signal", "lowTurn", "--names", scratch + "/nothing.csv"},
       "oxel: " + scratch + "/nothing.csv: cannot read"},
  };
  for (const Case &c : cases) {
    Outcome r = oxel(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    // A refused command prints nothing on stdout, so a caller reading the listing cannot take a
    // message for a row.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  /* a block file that cannot be written: the listing stands, the failure is said, status 1 */
  Outcome r =
      oxel({"scan", root, "--signal", "highEma20", "--block", scratch + "/no/such/dir/x.blk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("600000.SH"), std::string::npos);
  EXPECT_NE(r.err.find("x.blk"), std::string::npos) << r.err;
}

/* --period is read once, with the options: a bad name is refused there, not per file. */
TEST_F(ScreenTest, OptionsTakeThePeriodOnce) {
  // Period names are matched exactly, with neither case folded nor blanks trimmed, unlike signal
  // names. An empty name leaves the bars in the period of their file. The period of a refused row
  // is not compared.
  struct Case {
    const char *name;
    bool ok;
    Period period;
  } cases[] = {{"", true, Period::AsGiven},      {"week", true, Period::Week},
               {"15min", true, Period::Min15},   {"fortnight", false, Period::AsGiven},
               {"Week", false, Period::AsGiven}, {"day ", false, Period::AsGiven}};
  for (const Case &c : cases) {
    ScanRequest a;
    a.signal = "lowTurn";
    a.period = c.name;
    ScanOptions o;
    std::string err;
    EXPECT_EQ(oxel_scan_options(a, plugin.positions, &o, &err), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(o.period, c.period) << c.name;
    } else {
      EXPECT_EQ(err, "unknown period '" + std::string(c.name) + "'; use " + oxel_period_names());
    }
  }
}

TEST_F(ScreenTest, RunWarnsOnceOfAnExRightsJump) {
  Outcome split = oxel({"run", day("sz/lday/sz300151.day"), "--signals", "lowTurn"});
  ASSERT_EQ(split.status, 0) << split.err;
  std::vector<std::string> err = lines_of(split.err);
  ASSERT_EQ(err.size(), 1u) << split.err;
  // The message is checked up to the minus sign only: the exact percentage is the halving combined
  // with that day's own gap between close and open.
  EXPECT_EQ(err[0].rfind("oxel: " + day("sz/lday/sz300151.day") + ": the open of " +
                             sz.time[sz.close.size() - 100] + " is -",
                         0),
            0u)
      << err[0];
  EXPECT_NE(err[0].find("ex-rights"), std::string::npos);
  Outcome plain = oxel({"run", day("sz/lday/sz000151.day"), "--signals", "lowTurn"});
  EXPECT_EQ(plain.err, "");
  /* the minute file reads in run as well */
  Outcome minutes = oxel({"run", day("sh/minline/sh600000.lc1"), "--signals", "lowTurn"});
  EXPECT_EQ(minutes.status, 0) << minutes.err;
  // One record is written for each data line of the minute CSV, so this number changes if the
  // bundled CSV does.
  EXPECT_NE(minutes.out.find("16080 bars"), std::string::npos) << minutes.out;
}

} // namespace
