/*
** readers_test.cpp: the bar readers (CSV, .day, text export), the format
** sniffer and the helpers they share. Fixtures are built in the tests; text
** exports are made GBK with iconv, as the host writes them.
*/
#include "io/bars.h"
#include "emu_support.h"
#include "io/os.h"
#include "io/read.h"
#include "support/same_bits.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// One input that must be refused. The name matters as well as the bytes, since messages start with
// it. place is searched for within the message, so a case may give just the part it is about.
struct Case {
  const char *label;
  std::string name;  /* file name as given */
  std::string bytes; /* content */
  std::string place; /* the message must contain this */
};

// Passes when the parse fails, the message contains c.place and it has no line break. The checks
// do not stop the test, so one wrong case does not hide those after it.
void expect_error(const Case &c) {
  InstrumentBars bars;
  std::string err;
  EXPECT_FALSE(oxel_parse_bars(c.name, c.bytes, &bars, &err)) << c.label;
  EXPECT_NE(err.find(c.place), std::string::npos) << c.label << ": got \"" << err << "\"";
  EXPECT_EQ(err.find('\n'), std::string::npos) << c.label << ": not one line: " << err;
}

// For input that must be accepted. After a refusal it still returns the bars, so callers assert
// the number of dates before they index.
InstrumentBars parse_ok(const std::string &name, const std::string &bytes) {
  InstrumentBars bars;
  std::string err;
  EXPECT_TRUE(oxel_parse_bars(name, bytes, &bars, &err)) << err;
  return bars;
}

/* ------------------------------------------------------------------ CSV */

TEST(CsvReader, ColumnsInAnyOrderExtraColumnsIgnored) {
  /* BOM, CRLF, capitals, quotes, an extra column, a trailing blank line. */
  std::string text = "\xEF\xBB\xBF"
                     "Close,\"volume\",note,date,AMOUNT,open,high,low\r\n"
                     "10.5,1000,x,2024-01-02,10400,10.1,10.6,10.0\r\n"
                     "10.25,2000,y,2024/01/03,20800,10.5,10.5,10.2\r\n"
                     "\r\n";
  // The code comes from the file name without its folder and endings. The second row's slashes
  // must come back as dashes, which shows that dates are normalised on the way in.
  InstrumentBars b = parse_ok("data/600036.SH.day.csv", text);
  ASSERT_EQ(b.dates.size(), 2u);
  EXPECT_EQ(b.format, BarFormat::Csv);
  EXPECT_EQ(b.code, "600036.SH");
  EXPECT_EQ(b.dateColumn, "date");
  EXPECT_EQ(b.dates[1], "2024-01-03");
  // Exact comparison is meant: the reader must give the same double as the compiler does for the
  // literal 10.1.
  EXPECT_EQ(b.open[0], 10.1);
  EXPECT_EQ(b.high[0], 10.6);
  EXPECT_EQ(b.low[1], 10.2);
  EXPECT_EQ(b.close[1], 10.25);
  EXPECT_EQ(b.volume[1], 2000);
  EXPECT_EQ(b.amount[0], 10400);
}

TEST(CsvReader, DatetimeColumn) {
  InstrumentBars b = parse_ok("m.csv", "datetime,open,high,low,close,volume,amount\n"
                                       "2024-06-14 09:31,8.1,8.14,8.07,8.11,865600,7014515.5\n"
                                       "2024-06-14 09:32,8.1,8.12,8.1,8.12,380700,3087343\n");
  EXPECT_EQ(b.dateColumn, "datetime");
  ASSERT_EQ(b.dates.size(), 2u);
  EXPECT_EQ(b.dates[1], "2024-06-14 09:32");
  EXPECT_EQ(b.amount[0], 7014515.5);
  // "m.csv" holds no stock code, which leaves the code empty and is not an error.
  EXPECT_EQ(b.code, "");
}

TEST(CsvReader, BadInputNamesFileLineAndColumn) {
  const std::string h = "date,open,high,low,close,volume,amount\n";
  const std::string ok = "2024-01-02,1,2,0.5,1.5,100,150\n";
  const Case cases[] = {
      {"non-numeric", "x.csv", h + ok + "2024-01-03,1,2,0.5,abc,100,150\n",
       "x.csv:3: column close: 'abc' is not a number"},
      {"trailing text", "x.csv", h + "2024-01-02,1,2,0.5,1.5kg,100,150\n",
       "x.csv:2: column close: '1.5kg' is not a number"},
      {"nan text", "x.csv", h + "2024-01-02,1,2,0.5,1.5,nan,150\n",
       "x.csv:2: column volume: 'nan' is not a number"},
      {"beyond double", "x.csv", h + "2024-01-02,1,2,0.5,1.5,100,1e999\n",
       "x.csv:2: column amount: '1e999' is not a number"},
      {"hex", "x.csv", h + "2024-01-02,0x10,2,0.5,1.5,100,150\n", "x.csv:2: column open"},
      {"short row", "x.csv", h + ok + "2024-01-03,1,2,0.5,1.5,100\n",
       "x.csv:3: column amount is missing"},
      {"empty field", "x.csv", h + "2024-01-02,1,,0.5,1.5,100,150\n",
       "x.csv:2: column high is empty"},
      {"bad date", "x.csv", h + "2023-02-29,1,2,0.5,1.5,100,150\n",
       "x.csv:2: column date: '2023-02-29' is not a date"},
      {"out of order", "x.csv", h + "2024-01-03,1,2,0.5,1.5,100,150\n" + ok,
       "x.csv:3: date 2024-01-02 is not after the previous bar's 2024-01-03"},
      {"repeated date", "x.csv", h + ok + ok, "x.csv:3: date 2024-01-02 is not after"},
      {"no amount column", "x.csv", "date,open,high,low,close,volume\n" + ok,
       "x.csv:1: header has no amount column"},
      {"header only", "x.csv", h, "x.csv: no bars"},
      {"no date column", "x.csv", "day,open,high,low,close,volume,amount\n" + ok,
       "x.csv: not a bar file"},
      {"empty file", "x.csv", "", "x.csv: empty file"},
      {"control characters shown harmlessly", "x.csv", h + "2024-01-02,1,2,0.5,\x1b[31m,100,150\n",
       "column close: '?[31m' is not a number"},
  };
  for (const Case &c : cases) expect_error(c);
}

/* ------------------------------------------------------------------ .day */

TEST(DayReader, RecordsInHundredths) {
  // Prices are integers in hundredths, so 1010 stands for 10.10, followed by the amount as a float
  // and the volume. The second record's date must be later than the first's.
  std::string bytes = day_record(20240102, 1010, 1060, 1000, 1050, 10400.5f, 1000) +
                      day_record(20240103, 1050, 1050, 1020, 1025, 20800.0f, 2000);
  InstrumentBars b = parse_ok("vipdoc/sz/lday/sz000001.day", bytes);
  EXPECT_EQ(b.format, BarFormat::Day);
  EXPECT_EQ(b.code, "000001.SZ");
  ASSERT_EQ(b.dates.size(), 2u);
  EXPECT_EQ(b.dates[0], "2024-01-02");
  EXPECT_EQ(b.open[0], 10.1);
  EXPECT_EQ(b.high[0], 10.6);
  EXPECT_EQ(b.close[1], 10.25);
  // 10400.5 has an exact float form, so no rounding gets in the way of an exact comparison.
  EXPECT_EQ(b.amount[0], 10400.5);
  EXPECT_EQ(b.volume[1], 2000);
}

TEST(DayReader, BadInputNamesTheRecord) {
  // r1 is the earlier bar. Putting r2 first is enough to make the order wrong, and the first 20
  // bytes of r2 make a cut record.
  std::string r1 = day_record(20240102, 1010, 1060, 1000, 1050, 10400.0f, 1000);
  std::string r2 = day_record(20240103, 1050, 1050, 1020, 1025, 20800.0f, 2000);
  const Case cases[] = {
      {"truncated", "sh600000.day", r1 + r2.substr(0, 20),
       "sh600000.day: record 2 (byte 32): truncated: 20 of 32 bytes"},
      {"shorter than a record", "sh600000.day", r1.substr(0, 8), "record 1 (byte 0): truncated"},
      {"impossible date", "sh600000.day", r1 + day_record(20240230, 1, 1, 1, 1, 1.0f, 1),
       "record 2 (byte 32): date 20240230"},
      {"out of order", "sh600000.day", r2 + r1,
       "record 2 (byte 32): date 2024-01-02 is not after the previous record's 2024-01-03"},
      {"NaN amount", "sh600000.day", r1 + day_record(20240103, 1, 1, 1, 1, std::nanf(""), 1),
       "record 2 (byte 32): amount is not a finite number"},
  };
  for (const Case &c : cases) expect_error(c);
}

/* The bundled daily bars through a .day file: every column that the format
   holds exactly comes back exactly as the CSV gives it. */
TEST(DayReader, SameBarsAsTheBundledCsv) {
  std::string csvPath = std::string(OXEL_DATA_DIR) + "/600000.SH.day.csv";
  InstrumentBars fromCsv, fromDay;
  std::string err;
  ASSERT_TRUE(oxel_read_bars(csvPath, &fromCsv, &err)) << err;
  // Goes from the CSV's text to .day bytes and back through the parser, so both readers start from
  // the same rows.
  ASSERT_TRUE(oxel_parse_bars("sh600000.day", day_file_of(read_csv_table(csvPath)), &fromDay, &err))
      << err;
  EXPECT_EQ(fromDay.code, "600000.SH");
  EXPECT_EQ(fromDay.dates, fromCsv.dates);
  // Exact equality of the prices works because dividing whole hundredths by 100 gives the same
  // double as reading the two-decimal text.
  EXPECT_EQ(fromDay.open, fromCsv.open);
  EXPECT_EQ(fromDay.high, fromCsv.high);
  EXPECT_EQ(fromDay.low, fromCsv.low);
  EXPECT_EQ(fromDay.close, fromCsv.close);
  EXPECT_EQ(fromDay.volume, fromCsv.volume);
  // The amount is a 32-bit float in the record, so the CSV's value is rounded to float before the
  // comparison; large amounts lose their last digits there.
  for (size_t i = 0; i < fromCsv.amount.size(); i++)
    ASSERT_EQ(fromDay.amount[i], static_cast<double>(static_cast<float>(fromCsv.amount[i])));
}

/* ---------------------------------------------------------- text export */

const char *const kTitle = "600000 浦发银行 日线 前复权";
// The closing line of an export. It follows the last row directly, and the tests expect two bars,
// so the reader must not take it for a third row or call it a bad date.
const char *const kSource = "数据来源:通达信";

/* An export of two bars with the given header, rows and separators. */
std::string export_text(const std::string &header, const std::string &row1, const std::string &row2,
                        const std::string &tail, bool blank) {
  std::string t = std::string(kTitle) + "\r\n";
  if (blank) t += "\r\n";
  t += header + "\r\n" + row1 + "\r\n" + row2 + "\r\n" + tail + "\r\n";
  // Converted in one go at the end, so the pieces passed in are UTF-8 and must not be GBK already.
  return to_gbk(t);
}

TEST(TextReader, LayoutsOfTheExport) {
  // The same two bars in different dress: separators, date style, an optional blank line, a marked
  // closing line and an extra column. One set of checks below therefore serves all of them.
  struct Layout {
    const char *label;
    std::string header, row1, row2, tail;
    bool blank;
  } layouts[] = {
      {"tabs", "日期\t开盘\t最高\t最低\t收盘\t成交量\t成交额",
       "2024/01/02\t10.10\t10.60\t10.00\t10.50\t1000\t10400.00",
       "2024/01/03\t10.50\t10.50\t10.20\t10.25\t2000\t20800.00", kSource, true},
      {"commas, no blank line", "日期,开盘,最高,最低,收盘,成交量,成交额",
       "2024-01-02,10.10,10.60,10.00,10.50,1000,10400.00",
       "2024-01-03,10.50,10.50,10.20,10.25,2000,20800.00", std::string("#") + kSource, false},
      {"runs of spaces, 时间 heads the date",
       "      时间    开盘    最高    最低    收盘    成交量    成交额",
       "2024/01/02   10.10   10.60   10.00   10.50   1000   10400.00",
       "2024/01/03   10.50   10.50   10.20   10.25   2000   20800.00", kSource, true},
      {"trailing tab, extra column", "日期\t开盘\t最高\t最低\t收盘\t成交量\t成交额\t持仓量\t",
       "2024/01/02\t10.10\t10.60\t10.00\t10.50\t1000\t10400.00\t0\t",
       "2024/01/03\t10.50\t10.50\t10.20\t10.25\t2000\t20800.00\t0\t", kSource, true},
  };
  for (const Layout &l : layouts) {
    SCOPED_TRACE(l.label);
    InstrumentBars b =
        parse_ok("export/SH#600000.txt", export_text(l.header, l.row1, l.row2, l.tail, l.blank));
    EXPECT_EQ(b.format, BarFormat::Text);
    EXPECT_EQ(b.code, "600000.SH");
    // Name, period and adjustment come from the title line, whose words are separated by spaces:
    // code, name, period, adjustment.
    EXPECT_EQ(b.name, "浦发银行");
    EXPECT_EQ(b.period, "日线");
    EXPECT_EQ(b.adjustment, "前复权");
    // Holds for the layout headed 时间 as well: with no separate date column, that column holds the
    // date and the bars stay daily.
    EXPECT_EQ(b.dateColumn, "date");
    ASSERT_EQ(b.dates.size(), 2u);
    EXPECT_EQ(b.dates[0], "2024-01-02");
    EXPECT_EQ(b.dates[1], "2024-01-03");
    EXPECT_EQ(b.open[0], 10.1);
    EXPECT_EQ(b.close[1], 10.25);
    EXPECT_EQ(b.volume[1], 2000);
    EXPECT_EQ(b.amount[0], 10400);
  }
}

TEST(TextReader, IntradayExportHasATimeColumn) {
  // Here 时间 stands beside 日期 and holds the time as four digits. The two are joined, so 2024/06/14
  // and 0931 become "2024-06-14 09:31". The third row starts a new day at the same minute, which
  // is in order just when the date counts too.
  std::string t = "600000 浦发银行 1分钟线 不复权\r\n\r\n"
                  "日期\t时间\t开盘\t最高\t最低\t收盘\t成交量\t成交额\r\n"
                  "2024/06/14\t0931\t8.10\t8.14\t8.07\t8.11\t8656\t7014515.50\r\n"
                  "2024/06/14\t0932\t8.10\t8.12\t8.10\t8.12\t3807\t3087343.00\r\n"
                  "2024/06/17\t0931\t8.12\t8.13\t8.10\t8.11\t1000\t811000.00\r\n"
                  "数据来源:通达信\r\n";
  InstrumentBars b = parse_ok("SH#600000.txt", to_gbk(t));
  EXPECT_EQ(b.dateColumn, "datetime");
  EXPECT_EQ(b.period, "1分钟线");
  ASSERT_EQ(b.dates.size(), 3u);
  EXPECT_EQ(b.dates[0], "2024-06-14 09:31");
  EXPECT_EQ(b.dates[2], "2024-06-17 09:31");
}

TEST(TextReader, BadInputNamesFileLineAndColumn) {
  // Without 成交额 in the header the file is still known as an export, and the message names the
  // header's line, 3.
  const std::string h = "日期\t开盘\t最高\t最低\t收盘\t成交量\t成交额";
  const std::string r1 = "2024/01/02\t10.10\t10.60\t10.00\t10.50\t1000\t10400.00";
  const std::string r2 = "2024/01/03\t10.50\t10.50\t10.20\t10.25\t2000\t20800.00";
  const Case cases[] = {
      {"non-numeric", "SH#600000.txt",
       export_text(h, r1, "2024/01/03\t10.50\t10.50\t10.20\t--\t2000\t20800.00", kSource, true),
       "SH#600000.txt:5: column 收盘: '--' is not a number"},
      {"out of order", "SH#600000.txt", export_text(h, r2, r1, kSource, true),
       "SH#600000.txt:5: date 2024-01-02 is not after"},
      {"bad date", "SH#600000.txt",
       export_text(h, r1, "2024/13/03\t10.50\t10.50\t10.20\t10.25\t2000\t20800.00", kSource, true),
       "SH#600000.txt:5: column 日期: '2024/13/03' is not a date"},
      {"short row", "SH#600000.txt",
       export_text(h, r1, "2024/01/03\t10.50\t10.50\t10.20\t10.25\t2000", kSource, true),
       "SH#600000.txt:5: column 成交额 is missing"},
      {"header without amount", "SH#600000.txt",
       export_text("日期\t开盘\t最高\t最低\t收盘\t成交量", r1, r2, kSource, true),
       "SH#600000.txt:3: header has no 成交额 column"},
      {"no rows", "SH#600000.txt",
       to_gbk(std::string(kTitle) + "\r\n\r\n" + h + "\r\n" + kSource + "\r\n"),
       "SH#600000.txt: no bars"},
      {"not GBK", "SH#600000.txt",
       to_gbk(std::string(kTitle) + "\r\n" + h + "\r\n") + "\xFF\xFF\r\n",
       "SH#600000.txt:3: byte "},
  };
  for (const Case &c : cases) expect_error(c);
}

/* -------------------------------------------------------------- sniffing */

TEST(Sniffer, TheContentDecidesNotTheName) {
  // One small valid file of each kind, used first for the sniffer and then under misleading names.
  const std::string csv =
      "date,open,high,low,close,volume,amount\n2024-01-02,1,2,0.5,1.5,100,150\n";
  const std::string day = day_record(20240102, 1010, 1060, 1000, 1050, 10400.0f, 1000);
  const std::string text = export_text("日期\t开盘\t最高\t最低\t收盘\t成交量\t成交额",
                                       "2024/01/02\t1\t2\t0.5\t1.5\t100\t150",
                                       "2024/01/03\t1\t2\t0.5\t1.5\t100\t150", kSource, true);
  struct {
    const char *label;
    // A std::string, since content may hold zero bytes. The binary case gives its length, 16,
    // because a plain C string would end at the first zero, and its literal is split after \x7f
    // because the E of ELF would otherwise be read as another hex digit.
    std::string bytes;
    BarFormat want;
  } cases[] = {
      {"csv", csv, BarFormat::Csv},
      {"day", day, BarFormat::Day},
      {"text export in GBK", text, BarFormat::Text},
      {"text export saved as UTF-8",
       std::string(kTitle) + "\n日期 开盘 最高 最低 收盘 成交量 成交额\n", BarFormat::Text},
      {"empty", "", BarFormat::Unknown},
      {"prose", "just some notes, about close and date\n", BarFormat::Unknown},
      {"binary",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                   16),
       BarFormat::Unknown},
      {"csv without a close column", "date,price\n2024-01-02,1\n", BarFormat::Unknown},
  };
  // The sniffer is given the bytes without a name, so its answer can rest on content alone.
  for (const auto &c : cases) EXPECT_EQ(oxel_sniff_bars(c.bytes), c.want) << c.label;

  /* Misleading extensions are read by their content. */
  EXPECT_EQ(parse_ok("bars.txt", csv).format, BarFormat::Csv);
  // The format follows the content while the code may still come from the name: these two
  // questions are settled separately.
  EXPECT_EQ(parse_ok("sh600000.csv", day).format, BarFormat::Day);
  EXPECT_EQ(parse_ok("SH#600000.csv", text).format, BarFormat::Text);
}

/* ------------------------------------------------------- shared helpers */

/* The fast number reader against strtod, bit for bit, on random decimal texts. */
TEST(ReaderHelpers, NumbersMatchStrtodBitForBit) {
  // A fixed seed, so a text that fails once fails on each run.
  std::mt19937 rng(1112);
  // n may be 0 and gives an empty string, which is how texts such as ".5", "5.", "." and "" come
  // about.
  auto digits = [&](int n) {
    std::string d;
    for (int k = 0; k < n; k++) d += static_cast<char>('0' + rng() % 10);
    return d;
  };
  for (int k = 0; k < 200000; k++) {
    std::string t = rng() % 4 == 0 ? (rng() % 2 ? "-" : "+") : "";
    // Up to 19 digits on each side of the point, more than a double can hold, so rounding is
    // tested and not just short numbers.
    t += digits(static_cast<int>(rng() % 20));
    if (rng() % 2) t += "." + digits(static_cast<int>(rng() % 20));
    if (rng() % 3 == 0)
      t +=
          (rng() % 2 ? "e" : "E") + std::string(rng() % 2 ? "-" : "") + std::to_string(rng() % 330);
    // A start value other than 0, so that a reader that reports success without storing anything
    // is caught.
    double fast = -7;
    bool ok = oxel_parse_number(t, &fast);
    // A text is a number if a digit comes before any exponent letter. find_first_of gives npos,
    // the largest value, when it finds nothing: "12" compares 0 < npos, true; "." compares npos <
    // npos, false; ".e5" compares 2 < 1, false.
    bool number = t.find_first_of("0123456789") < t.find_first_of("eE");
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // count against this text.
    errno = 0;
    double plain = strtod(t.c_str(), nullptr);
    // ERANGE can also mean a result too small for a normal double. Those are accepted, so the
    // infinity is what marks an overflow.
    bool overflow = errno == ERANGE && std::isinf(plain);
    ASSERT_EQ(ok, number && !overflow) << t;
    if (ok) {
      ASSERT_TRUE(same_bits(t, fast, plain));
    }
  }
}

TEST(ReaderHelpers, Numbers) {
  // The pair to note is 1e-400, accepted as 0, and 1e999, refused. strtod would take "nan", "inf",
  // hex and a leading space, and would stop early at "1,0"; the reader must refuse each of them.
  struct {
    const char *text;
    bool ok;
    double v;
  } cases[] = {
      {"1", true, 1},      {"-1.5", true, -1.5},    {"+2", true, 2},        {".5", true, 0.5},
      {"5.", true, 5},     {"1e3", true, 1000},     {"2.5E-1", true, 0.25}, {"1e-400", true, 0},
      {"", false, 0},      {"-", false, 0},         {".", false, 0},        {"nan", false, 0},
      {"inf", false, 0},   {"-Infinity", false, 0}, {"0x1p3", false, 0},    {"1e", false, 0},
      {"1e999", false, 0}, {"1.2.3", false, 0},     {" 1", false, 0},       {"1,0", false, 0},
  };
  for (const auto &c : cases) {
    double v = -7;
    EXPECT_EQ(oxel_parse_number(c.text, &v), c.ok) << c.text;
    // v is compared for accepted texts alone; for refused ones the table's 0 is just a filler.
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.text;
    }
  }
}

TEST(ReaderHelpers, Dates) {
  // 2000 is a leap year and 1900 is not, as centuries need to divide by 400. Either separator will
  // do, but not both in one date, and nothing may follow the time.
  struct {
    const char *text;
    const char *norm; /* null: refused */
  } cases[] = {
      {"2024-01-02", "2024-01-02"},
      {"2024/01/02", "2024-01-02"},
      {"20240102", "2024-01-02"},
      {"2024-02-29", "2024-02-29"},
      {"2000-02-29", "2000-02-29"},
      {"2024-06-14 09:31", "2024-06-14 09:31"},
      {"2024-06-14T09:31:05", "2024-06-14 09:31:05"},
      {"2024/06/14 0931", "2024-06-14 09:31"},
      {"2023-02-29", nullptr},
      {"1900-02-29", nullptr},
      {"2024-13-01", nullptr},
      {"2024-00-10", nullptr},
      {"2024-1-2", nullptr},
      {"2024-01/02", nullptr},
      {"2024-06-14 24:00", nullptr},
      {"2024-06-14 09:60", nullptr},
      {"2024-06-14 09:31x", nullptr},
      {"202401021", nullptr},
      {"", nullptr},
  };
  for (const auto &c : cases) {
    std::string norm;
    bool ok = oxel_parse_date(c.text, &norm);
    EXPECT_EQ(ok, c.norm != nullptr) << c.text;
    // Tests c.norm as well, so that a text accepted by mistake is reported above without a null
    // pointer being compared as a string.
    if (ok && c.norm) {
      EXPECT_EQ(norm, c.norm) << c.text;
    }
  }
}

TEST(ReaderHelpers, CodesFromFileNames) {
  // Accepted forms are a market prefix, with or without #, before six digits, or six digits with a
  // market suffix. A folder named sh does not count as a prefix, five digits are too few, and hk
  // is not a known market.
  struct {
    const char *path, *code;
  } cases[] = {
      {"vipdoc/sh/lday/sh600000.day", "600000.SH"},
      {"SZ#000001.txt", "000001.SZ"},
      {"/x/y/bj430047.day", "430047.BJ"},
      {"data/600000.SH.day.csv", "600000.SH"},
      {"000151.SZ.csv", "000151.SZ"},
      {"600000.SH", "600000.SH"},
      {"sh60000.day", ""},
      {"hk600000.day", ""},
      {"bars.csv", ""},
      {"sh/600000.day", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(oxel_code_from_filename(c.path), c.code) << c.path;
}

/*
** A file comes back byte for byte whatever its size: small ones in one
** read, large ones in parts on several threads, sizes at and around the
** part boundaries and pages.
*/
TEST(ReaderHelpers, FilesOfAnySizeComeBackWhole) {
  std::string dir = make_temp_dir("oxel_read"), path = dir + "/bytes";
  std::mt19937_64 rng(3);
  const size_t mb = 1u << 20;
  // Runs from an empty file through one byte either side of 8 MB to 40 MB plus an odd remainder,
  // so both whole and partly filled last parts occur.
  for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, 8 * mb - 1, 8 * mb,
                      8 * mb + 4097, 40 * mb + 123}) {
    std::string want(size, '\0');
    // Random content shows up a part that is missing, repeated or put in the wrong place; a file
    // of equal bytes would hide that.
    for (char &c : want) c = static_cast<char>(rng());
    write_file(path, want);
    std::string got, why;
    ASSERT_TRUE(oxel_os_read_file(path, &got, &why)) << why;
    ASSERT_EQ(got.size(), want.size());
    // Compares inside ASSERT_TRUE because ASSERT_EQ would print both strings on a failure, here up
    // to 40 MB each.
    ASSERT_TRUE(got == want) << size << " bytes";
  }
  // The file goes first, since rmdir removes none but empty directories.
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(ReaderHelpers, FileThatCannotBeOpened) {
  InstrumentBars b;
  std::string err;
  EXPECT_FALSE(oxel_read_bars("/nonexistent/dir/x.csv", &b, &err));
  // The message must give the path as passed in, so the user can see which file was meant.
  EXPECT_NE(err.find("/nonexistent/dir/x.csv: cannot open"), std::string::npos) << err;
}

} // namespace
