/*
** read_binary_test.cpp: the host's binary bar files. The minute files (.lc1,
** .lc5) are made here from the bundled 1-minute CSV and read back; both
** binary readers are compared with plain decoders written in this file (text
** dates through snprintf, as the format is described) on random records,
** valid and not.
*/
#include "io/bars.h"
#include "io/read.h"
#include "io/readers.h"
#include "emu_support.h"
#include "support/same_bits.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Appends the low bytes of u, least significant first, whatever the byte order of the machine.
// Higher bits are dropped without a word: with bytes = 2, 0x1234 gives 34 12 and 65536 gives two
// zeros. Values must fit their field, and bytes may not exceed 4, since a shift of 32 or more is
// undefined.
void put_le(std::string *out, uint32_t u, int bytes) {
  for (int b = 0; b < bytes; b++) out->push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
}

// Copies the representation, not the value, so that NaN, infinities and -0.0 reach the file with
// their own bits; a cast to uint32_t would convert the number instead.
uint32_t float_bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

/* One 32-byte record of a minute file. */
std::string minute_record(uint32_t packedDate, uint32_t minutes, const float f[5],
                          uint32_t volume) {
  // Field offsets: date 0, minutes 2, five floats 4 to 23, volume 24, filler 28, which makes 2 + 2
  // + 20 + 4 + 4 = 32 bytes. plain_minutes reads the same offsets, so the two must change
  // together.
  std::string rec;
  put_le(&rec, packedDate, 2);
  put_le(&rec, minutes, 2);
  // The floats go in the order open, high, low, close, amount: the amount stands before the
  // volume, unlike in the CSV columns.
  for (int k = 0; k < 5; k++) put_le(&rec, float_bits(f[k]), 4);
  put_le(&rec, volume, 4);
  put_le(&rec, 0, 4);
  return rec;
}

// Years since 2004 count in units of 2048, with month * 100 + day below them: 2024-06-14 gives 20
// * 2048 + 614 = 41574. Month and day are not checked, so tests can pack impossible dates: month
// 13, day 1 of 2024 gives 42261. Sixteen bits reach as far as 2035.
uint32_t pack_date(int y, int m, int d) {
  return static_cast<uint32_t>((y - 2004) * 2048 + m * 100 + d);
}

/* The bundled 1-minute bars as a .lc1 file. */
std::string lc1_of(const CsvTable &t) {
  std::string bytes;
  // Columns are found by their header names, so their order in the CSV does not matter.
  size_t dt = t.col("datetime"), o = t.col("open"), h = t.col("high"), l = t.col("low"),
         c = t.col("close"), v = t.col("volume"), a = t.col("amount");
  for (const auto &r : t.rows) {
    const std::string &s = r[dt]; /* YYYY-MM-DD HH:MM */
    uint32_t date =
        pack_date(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2)));
    // Minutes since midnight, from the fixed places of the hour and minute in the text: 09:31
    // gives 9 * 60 + 31 = 571.
    uint32_t minutes =
        static_cast<uint32_t>(std::stoi(s.substr(11, 2)) * 60 + std::stoi(s.substr(14, 2)));
    // The amount takes the fifth slot, as minute_record expects. Each text is rounded to float
    // here, and this is the precision the test later compares with.
    float f[5] = {std::stof(r[o]), std::stof(r[h]), std::stof(r[l]), std::stof(r[c]),
                  std::stof(r[a])};
    bytes += minute_record(date, minutes, f, static_cast<uint32_t>(std::stoul(r[v])));
  }
  return bytes;
}

// Returns a value, so it cannot use the ASSERT macros, which return void. A refused file is
// recorded as a failure and the caller goes on with whatever b holds, so callers check the size
// before they index.
InstrumentBars read_ok(const std::string &name, const std::string &bytes) {
  InstrumentBars b;
  std::string err;
  EXPECT_TRUE(oxel_parse_bars(name, bytes, &b, &err)) << err;
  return b;
}

TEST(MinuteReader, BundledBarsReadBackToFloatPrecision) {
  const std::string csvPath = std::string(OXEL_DATA_DIR) + "/600000.SH.1min.csv";
  CsvTable table = read_csv_table(csvPath);
  InstrumentBars fromCsv;
  std::string err;
  ASSERT_TRUE(oxel_read_bars(csvPath, &fromCsv, &err)) << err;
  std::string bytes = lc1_of(table);
  // The same bytes are read under both names: the records carry no mark of their bar length, so
  // the extension alone tells Lc1 from Lc5. The two names also cover a path with folders and an
  // upper-case name, which must give the same code.
  for (const char *name : {"vipdoc/sh/minline/sh600000.lc1", "SH600000.LC5"}) {
    InstrumentBars b = read_ok(name, bytes);
    EXPECT_EQ(b.format, std::string(name).back() == '1' ? BarFormat::Lc1 : BarFormat::Lc5);
    EXPECT_EQ(b.code, "600000.SH");
    EXPECT_EQ(b.dateColumn, "datetime");
    // Stops the test here if the dates differ, so the loop below does not index columns of
    // different lengths.
    ASSERT_EQ(b.dates, fromCsv.dates);
    for (size_t i = 0; i < b.dates.size(); i++) {
      // Rounds the CSV's double to float and widens it again, which is what a float field can give
      // back. The comparisons can then be exact: 8.1 stored as a float does not widen to the
      // double 8.1.
      auto f = [](double x) { return static_cast<double>(static_cast<float>(x)); };
      ASSERT_EQ(b.open[i], f(fromCsv.open[i])) << i;
      ASSERT_EQ(b.high[i], f(fromCsv.high[i])) << i;
      ASSERT_EQ(b.low[i], f(fromCsv.low[i])) << i;
      ASSERT_EQ(b.close[i], f(fromCsv.close[i])) << i;
      ASSERT_EQ(b.amount[i], f(fromCsv.amount[i])) << i;
      // No rounding here: the volume is stored as a 32-bit integer, and a double holds each of
      // those exactly.
      ASSERT_EQ(b.volume[i], fromCsv.volume[i]) << i;
    }
  }
}

TEST(MinuteReader, BadFilesNameTheRecord) {
  const float p[5] = {8.1f, 8.2f, 8.0f, 8.15f, 1e6f};
  const uint32_t day = pack_date(2024, 6, 14);
  // The valid first record, at 09:31, that the order cases are measured against. Where it comes
  // first, the faulty record is number 2 at byte 32.
  const std::string good = minute_record(day, 9 * 60 + 31, p, 100);
  // The position in the array decides the field named in the message: slot 1 is the high, slot 4
  // the amount.
  float nan[5] = {8.1f, NAN, 8.0f, 8.15f, 1e6f}, inf[5] = {8.1f, 8.2f, 8.0f, 8.15f, INFINITY};
  struct Case {
    const char *label;
    // The message is compared whole, so a change of wording in the reader has to be made here too.
    // The numbers follow from pack_date: 30 February 2024 is 20 * 2048 + 230 = 41190.
    std::string bytes, message;
  } cases[] = {
      {"cut record", good + good.substr(0, 20),
       "m.lc1: record 2 (byte 32): truncated: 20 of 32 bytes"},
      {"month 13", good + minute_record(pack_date(2024, 13, 1), 600, p, 1),
       "m.lc1: record 2 (byte 32): packed date 42261 is not a date (year 2024, month 13, day 1)"},
      {"30 February", minute_record(pack_date(2024, 2, 30), 600, p, 1),
       "m.lc1: record 1 (byte 0): packed date 41190 is not a date (year 2024, month 2, day 30)"},
      {"day 0", minute_record(pack_date(2024, 3, 0), 600, p, 1),
       "m.lc1: record 1 (byte 0): packed date 41260 is not a date (year 2024, month 3, day 0)"},
      {"zero date", minute_record(0, 600, p, 1),
       "m.lc1: record 1 (byte 0): packed date 0 is not a date (year 2004, month 0, day 0)"},
      {"time past midnight", good + minute_record(day, 600, p, 1) + minute_record(day, 1440, p, 1),
       "m.lc1: record 3 (byte 64): time 1440 is not a time of day (minutes since midnight, below "
       "1440)"},
      {"time backwards", good + minute_record(day, 9 * 60 + 30, p, 1),
       "m.lc1: record 2 (byte 32): time 2024-06-14 09:30 is not after the previous record's "
       "2024-06-14 09:31 (records must be oldest first)"},
      {"time repeated", good + good,
       "m.lc1: record 2 (byte 32): time 2024-06-14 09:31 is not after the previous record's "
       "2024-06-14 09:31 (records must be oldest first)"},
      {"earlier day, later minute", good + minute_record(pack_date(2024, 6, 13), 900, p, 1),
       "m.lc1: record 2 (byte 32): time 2024-06-13 15:00 is not after the previous record's "
       "2024-06-14 09:31 (records must be oldest first)"},
      {"NaN price", good + minute_record(day, 600, nan, 1),
       "m.lc1: record 2 (byte 32): high is not a finite number"},
      {"infinite amount", minute_record(day, 600, inf, 1),
       "m.lc1: record 1 (byte 0): amount is not a finite number"},
  };
  for (const Case &c : cases) {
    InstrumentBars b;
    std::string err;
    EXPECT_FALSE(oxel_parse_bars("m.lc1", c.bytes, &b, &err)) << c.label;
    EXPECT_EQ(err, c.message) << c.label;
  }
}

/* The daily volume is a count too: 2^31 and more read as such, not negative. */
TEST(DayReader, VolumeIsUnsigned) {
  // The values sit on both sides of the sign bit. The cast to int32_t keeps the 32 bits, so
  // 4294967295 is handed over as -1 and the reader has to turn it back.
  for (uint32_t v : {0u, 2147483647u, 2147483648u, 4000000000u, 4294967295u}) {
    InstrumentBars b = read_ok(
        "sh600000.day", day_record(20240102, 100, 100, 100, 100, 1.0f, static_cast<int32_t>(v)));
    ASSERT_EQ(b.volume.size(), 1u);
    EXPECT_EQ(b.volume[0], static_cast<double>(v));
  }
}

TEST(MinuteReader, RecognisedByNameUnlessTheContentIsText) {
  const float p[5] = {8.1f, 8.2f, 8.0f, 8.15f, 1e6f};
  // Values at the upper end of each field: the packed date is 26 * 2048 + 1231 = 54479, beyond a
  // signed 16-bit integer, and 23:59 is minute 1439, the last one accepted.
  std::string lc = minute_record(pack_date(2030, 12, 31), 23 * 60 + 59, p, 4000000000u);
  InstrumentBars b = read_ok("x.Lc1", lc);
  EXPECT_EQ(b.format, BarFormat::Lc1);
  ASSERT_EQ(b.dates.size(), 1u);
  EXPECT_EQ(b.dates[0], "2030-12-31 23:59");
  EXPECT_EQ(b.volume[0], 4000000000.0); /* unsigned: beyond the int32 range */
  /* A CSV named .lc5 is still a CSV. */
  EXPECT_EQ(
      read_ok("x.lc5", "date,open,high,low,close,volume,amount\n2024-01-02,1,2,0.5,1.5,100,150\n")
          .format,
      BarFormat::Csv);
  /* Without the name, minute records are not taken for anything. */
  InstrumentBars none;
  std::string err;
  // The same bytes that were accepted as x.Lc1 are refused here, so the extension is what makes
  // them minute records.
  EXPECT_FALSE(oxel_parse_bars("x.bin", lc, &none, &err));
  EXPECT_NE(err.find("not a bar file"), std::string::npos) << err;
}

/* Dates kept as integers read back as their texts, in the texts' order. */
TEST(BarDates, StampsOrderAndPrintAsTheirTexts) {
  // Each text sorts after the one before it. A date alone comes before the same date with 00:00,
  // and that before 00:00:00, so a stamp must record how much of the time was written, not just
  // the moment.
  const std::vector<std::string> texts = {
      "1900-01-01",          "1999-12-31",          "2024-02-29",       "2024-02-29 00:00",
      "2024-02-29 00:00:00", "2024-02-29 09:29:59", "2024-02-29 09:30", "2024-02-29 09:30:00",
      "2024-02-29 23:59:59", "2024-03-01",          "9999-12-31 23:59"};
  BarDates d;
  for (const std::string &t : texts) d.push_back(t);
  EXPECT_EQ(d.text(), texts);
  // Comparing neighbours is enough, since the order carries over from pair to pair.
  for (size_t i = 1; i < texts.size(); i++) {
    ASSERT_LT(texts[i - 1], texts[i]); /* the table itself is in order */
    EXPECT_LT(d.stamps[i - 1], d.stamps[i]) << texts[i];
  }
  int64_t st = 0;
  // Stamps take the normalised form alone. 20240229 and the T separator are refused here, although
  // oxel_parse_date accepts both styles and rewrites them.
  for (const char *bad : {"2024-2-29", "2024-02-30", "20240229", "2024-02-29T09:30", ""})
    EXPECT_FALSE(oxel_stamp_of(bad, &st)) << bad;
}

/* ------------------------------------------- plain decoders of the formats */

bool plain_day(const std::string &name, const std::string &bytes, InstrumentBars *out,
               std::string *err) {
  // Returns false without a message. The random test builds one or more whole records per file, so
  // it does not come this way.
  if (bytes.size() % 32 != 0 || bytes.empty()) return false;
  // Bars gather in a local and reach *out after the last record has passed, so a refused file
  // leaves the caller's bars as they were.
  InstrumentBars b;
  for (size_t r = 0; r < bytes.size() / 32; r++) {
    const char *rec = bytes.data() + 32 * r;
    int32_t v[8];
    // Reads the record as eight 32-bit integers in the machine's own order, so it needs a
    // little-endian host. v[5] holds the bits of a float, hence the second copy from byte 20.
    memcpy(v, rec, 32);
    float amount;
    memcpy(&amount, rec + 20, 4);
    // Records count from 1 and bytes from 0: r = 1 gives "record 2 (byte 32)".
    std::string where =
        name + ": record " + std::to_string(r + 1) + " (byte " + std::to_string(32 * r) + "): ";
    std::string digits = std::to_string(v[0]), date;
    // The sign needs its own test, because a number such as -1234567 also prints as eight
    // characters.
    if (v[0] < 0 || digits.size() != 8 || !oxel_parse_date(digits, &date)) {
      *err = where + "date " + digits + " is not a date YYYYMMDD";
      return false;
    }
    // Written as "not less" so that an equal date is refused along with an earlier one. The order
    // of the checks (date, sequence, amount) decides which message a record with several faults
    // gets, and the test compares messages.
    if (!b.dates.empty() && !(b.dates.back() < date)) {
      *err = where + "date " + date + " is not after the previous record's " + b.dates.back() +
             " (records must be oldest first)";
      return false;
    }
    if (!std::isfinite(amount)) {
      *err = where + "amount is not a finite number";
      return false;
    }
    b.dates.push_back(date);
    // Division by 100.0 gives the double nearest to the decimal price; multiplying by 0.01 could
    // differ in the last bit, and the columns are compared bit for bit.
    b.open.push_back(v[1] / 100.0), b.high.push_back(v[2] / 100.0);
    b.low.push_back(v[3] / 100.0), b.close.push_back(v[4] / 100.0);
    b.amount.push_back(static_cast<double>(amount));
    b.volume.push_back(static_cast<uint32_t>(v[6])); /* a count of shares: unsigned */
  }
  *out = b;
  return true;
}

bool plain_minutes(const std::string &name, const std::string &bytes, InstrumentBars *out,
                   std::string *err) {
  if (bytes.size() % 32 != 0 || bytes.empty()) return false;
  InstrumentBars b;
  // In the order of the floats in the record, so that names[k] belongs to f[k].
  static const char *names[5] = {"open", "high", "low", "close", "amount"};
  for (size_t r = 0; r < bytes.size() / 32; r++) {
    const char *rec = bytes.data() + 32 * r;
    // Unsigned, because packed dates from 2020 on are 16 * 2048 = 32768 or more.
    uint16_t v, t;
    memcpy(&v, rec, 2);
    memcpy(&t, rec + 2, 2);
    float f[5];
    memcpy(f, rec + 4, 20);
    uint32_t volume;
    memcpy(&volume, rec + 24, 4);
    std::string where =
        name + ": record " + std::to_string(r + 1) + " (byte " + std::to_string(32 * r) + "): ";
    // Undoes pack_date: 41574 / 2048 = 20 gives 2024, and the remainder 614 gives month 6, day 14.
    // The remainder can reach 2047, month 20 and day 47, so oxel_parse_date has to judge the
    // result.
    int y = 2004 + v / 2048, m = v % 2048 / 100, d = v % 2048 % 100;
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    std::string day;
    if (!oxel_parse_date(buf, &day)) {
      *err = where + "packed date " + std::to_string(v) + " is not a date (year " +
             std::to_string(y) + ", month " + std::to_string(m) + ", day " + std::to_string(d) +
             ")";
      return false;
    }
    if (t >= 1440) {
      *err = where + "time " + std::to_string(t) +
             " is not a time of day (minutes since midnight, below 1440)";
      return false;
    }
    // Reuses buf, which works because day is a separate string; printing buf into itself would be
    // undefined.
    snprintf(buf, sizeof buf, "%s %02d:%02d", day.c_str(), t / 60, t % 60);
    if (!b.dates.empty() && !(b.dates.back() < buf)) {
      *err = where + "time " + buf + " is not after the previous record's " + b.dates.back() +
             " (records must be oldest first)";
      return false;
    }
    // Checked in record order, so the first bad field is the one named when there are several.
    for (int k = 0; k < 5; k++)
      if (!std::isfinite(f[k])) {
        *err = where + names[k] + " is not a finite number";
        return false;
      }
    b.dates.push_back(buf);
    b.open.push_back(static_cast<double>(f[0])), b.high.push_back(static_cast<double>(f[1]));
    b.low.push_back(static_cast<double>(f[2])), b.close.push_back(static_cast<double>(f[3]));
    b.amount.push_back(static_cast<double>(f[4])), b.volume.push_back(volume);
  }
  *out = b;
  return true;
}

/*
** Random files of a few records each: mostly increasing valid dates, with
** now and then a bad date, a repeated or earlier one, a NaN or infinite
** float, and extreme integers; both decoders must agree on everything.
*/
TEST(BinaryReaders, SameAsPlainDecodersOnRandomRecords) {
  // A fixed seed gives the same files on each run. Adding, removing or moving a draw changes all
  // the files after it, and with them the counts checked at the end.
  std::mt19937 rng(1215);
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
  // Three values the readers must refuse, then three finite ones they must keep: negative zero, a
  // very large float and the smallest one above zero.
  const float odd[] = {NAN, INFINITY, -INFINITY, -0.0f, 1e38f, 1e-45f};
  // Files accepted by kind: [0] daily, [1] minute. Each kind gets 1500 files, so the limits below
  // ask for between a fifth and four fifths of them.
  int valid[2] = {0, 0};
  for (int file = 0; file < 3000; file++) {
    bool minutes = file % 2 == 1;
    std::string bytes;
    int y = 2004 + static_cast<int>(rng() % 30), m = 1, d = 1, t = 570;
    int count = 1 + static_cast<int>(rng() % 6);
    for (int r = 0; r < count; r++) {
      if (chance(70)) t += 1 + static_cast<int>(rng() % 300);
      // Past midnight the clock wraps and the day moves on: t = 1500 becomes minute 60 of the next
      // day. Otherwise the day moves by chance, rarely for minute files and nearly each time for
      // daily ones, where a day that stays put makes a repeated date.
      if (t >= 1440 || chance(minutes ? 20 : 95)) t %= 1440, d++; /* daily: a repeat now and then */
      if (d > 28 && chance(50)) d = 1, m++;
      if (m > 12) m = 1, y++;
      // Impossible days (0 to 39) and months (0 to 15) replace the values for this record alone; d
      // and m carry on unharmed, so later records can still be valid.
      int dd = chance(5) ? static_cast<int>(rng() % 40) : d,
          mm = chance(5) ? static_cast<int>(rng() % 16) : m;
      float f[5];
      // An integer below 100000 divided by a power of two up to 2^11 fits a float exactly. Daily
      // records use just f[4], the amount.
      for (float &x : f)
        x = chance(3)
                ? odd[rng() % 6]
                : std::ldexp(static_cast<float>(rng() % 100000), -static_cast<int>(rng() % 12));
      if (minutes) {
        uint32_t packed =
            chance(2) ? rng() % 65536 : static_cast<uint32_t>((y - 2004) * 2048 + mm * 100 + dd);
        // Any 16-bit value may come out, and most of them lie beyond 1439, the last valid minute.
        uint32_t tt = chance(3) ? rng() % 65536 : static_cast<uint32_t>(t);
        bytes += minute_record(packed, tt, f, static_cast<uint32_t>(rng()));
      } else {
        int yy = chance(2) ? 1850 + static_cast<int>(rng() % 300) : y;
        // A raw draw covers negative numbers and those with too few or too many digits, which the
        // reader must report with the same text as plain_day.
        int32_t date = chance(2) ? static_cast<int32_t>(rng()) : yy * 10000 + mm * 100 + dd;
        int32_t p[4];
        for (int32_t &x : p)
          x = chance(5) ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 100000);
        bytes += day_record(date, p[0], p[1], p[2], p[3], f[4], static_cast<int32_t>(rng()));
      }
    }
    const char *name = minutes ? "sz000001.lc5" : "sz000001.day";
    InstrumentBars fast, plain;
    std::string fastErr, plainErr;
    bool fastOk = minutes ? oxel_read_minutes(name, bytes, BarFormat::Lc5, &fast, &fastErr)
                          : oxel_read_day(name, bytes, &fast, &fastErr);
    bool plainOk = minutes ? plain_minutes(name, bytes, &plain, &plainErr)
                           : plain_day(name, bytes, &plain, &plainErr);
    ASSERT_EQ(fastOk, plainOk) << file << ": " << fastErr << " | " << plainErr;
    // Also checked for accepted files: plainErr is empty then, so the reader must leave its
    // message empty too.
    ASSERT_EQ(fastErr, plainErr) << file;
    valid[minutes] += fastOk;
    if (!fastOk) continue;
    ASSERT_EQ(fast.dates, plain.dates) << file;
    EXPECT_TRUE(same_bits("open", fast.open, plain.open)) << file;
    EXPECT_TRUE(same_bits("high", fast.high, plain.high)) << file;
    EXPECT_TRUE(same_bits("low", fast.low, plain.low)) << file;
    EXPECT_TRUE(same_bits("close", fast.close, plain.close)) << file;
    EXPECT_TRUE(same_bits("amount", fast.amount, plain.amount)) << file;
    EXPECT_TRUE(same_bits("volume", fast.volume, plain.volume)) << file;
  }
  /* Both outcomes well represented, so that neither path goes untested. */
  EXPECT_GT(valid[0], 300);
  EXPECT_GT(valid[1], 300);
  EXPECT_LT(valid[0], 1200);
  EXPECT_LT(valid[1], 1200);
}

} // namespace
