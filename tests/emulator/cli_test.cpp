/*
** cli_test.cpp: the built `oxel` program end to end, against the built
** plug-in: outputs, the summary, the position table, the formula text, and
** bad input leaving no output behind. What the signals mean is the
** plug-in's tests' business; here they only have to arrive intact.
*/
#include "emu_support.h"
#include "oxel.h" /* OxelPosition, to read the plug-in's table directly */
#include "position_names.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

namespace {

const auto &kNames = kPositionNames;

const std::string kDaily = std::string(OXEL_DATA_DIR) + "/600000.SH.day.csv";

/* The plug-in's own position table, read from the built library (kept loaded). */
const OxelPosition *plugin_table() {
  static const OxelPosition *table = [] {
    void *h = dlopen(OXEL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    auto positions =
        h ? reinterpret_cast<const OxelPosition *(*)(void)>(dlsym(h, "oxelPositions")) : nullptr;
    return positions ? positions() : nullptr;
  }();
  return table;
}

std::string q(const std::string &s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

struct Outcome {
  int rc;
  std::string out, err;
};

/* Runs oxel with the given (already quoted) arguments; stdout to a file or to stdoutTo. */
Outcome oxel(const std::string &args, const std::string &stdoutTo = "") {
  static std::string dir = make_temp_dir("oxel_emu");
  std::string out = stdoutTo.empty() ? dir + "/stdout" : stdoutTo, err = dir + "/stderr";
  std::string cmd = q(OXEL_EXE) + " " + args + " >" + q(out) + " 2>" + q(err);
  int st = system(cmd.c_str());
  Outcome r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, stdoutTo.empty() ? read_file(out) : "",
            read_file(err)};
  return r;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> l = split(text, '\n');
  if (!l.empty() && l.back().empty()) l.pop_back();
  return l;
}

/* The floats of one CSV column, by name. */
std::vector<float> column(const CsvTable &t, const std::string &name) {
  size_t c = t.col(name);
  std::vector<float> v;
  for (const auto &r : t.rows) v.push_back(strtof(r.at(c).c_str(), nullptr));
  return v;
}

class Cli : public ::testing::Test {
protected:
  void SetUp() override { dir = make_temp_dir("oxel_emu"); }
  void TearDown() override {
    for (const std::string &n : list_dir(dir)) unlink((dir + "/" + n).c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
};

TEST_F(Cli, RunWritesEveryPositionAsCsv) {
  std::string out = dir + "/signals.csv";
  Outcome r = oxel("run " + q(kDaily) + " --signals all --out " + q(out));
  ASSERT_EQ(r.rc, 0) << r.err;
  CsvTable t = read_csv_table(out), in = read_csv_table(kDaily);
  ASSERT_EQ(t.header.size(), 37u);
  EXPECT_EQ(t.header[0], "date");
  for (int p = 0; p < 36; p++) EXPECT_EQ(t.header[static_cast<size_t>(p + 1)], kNames[p]);
  ASSERT_EQ(t.rows.size(), in.rows.size());
  for (size_t i = 0; i < t.rows.size(); i++) {
    ASSERT_EQ(t.rows[i].size(), 37u) << "row " << i;
    ASSERT_EQ(t.rows[i][0], in.rows[i][in.col("date")]);
  }

  /*
  ** The request series arrives as the host would pass it: volume in lots,
  ** rounded to float once. reqChangePct is its percent change, worked out
  ** here from the input file (0 where the previous value is not positive).
  */
  std::vector<float> pct = column(t, "reqChangePct");
  size_t v = in.col("volume");
  for (size_t i = 1; i < in.rows.size(); i++) {
    double prev = static_cast<float>(std::stod(in.rows[i - 1][v]) / 100);
    double cur = static_cast<float>(std::stod(in.rows[i][v]) / 100);
    float want = prev > 0 ? static_cast<float>((cur - prev) / prev * 100) : 0.0f;
    ASSERT_EQ(pct[i], want) << "bar " << i << " " << t.rows[i][0];
  }
  EXPECT_EQ(pct[0], 0.0f);
}

TEST_F(Cli, JsonCarriesTheSameValuesAsCsv) {
  std::string csv = dir + "/s.csv", json = dir + "/s.json";
  ASSERT_EQ(oxel("run " + q(kDaily) + " --signals all --out " + q(csv)).rc, 0);
  Outcome r = oxel("run " + q(kDaily) + " --signals ALL --out " + q(json));
  ASSERT_EQ(r.rc, 0) << r.err;
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(read_file(json));
  CsvTable t = read_csv_table(csv);
  EXPECT_EQ(doc["instrument"]["code"], "600000.SH");
  EXPECT_EQ(doc["dates"].size(), t.rows.size());
  EXPECT_EQ(doc["dates"][0], t.rows[0][0]);
  ASSERT_EQ(doc["signals"].size(), 36u);
  size_t p = 0;
  for (auto it = doc["signals"].begin(); it != doc["signals"].end(); ++it, ++p) {
    ASSERT_EQ(it.key(), kNames[p]);
    std::vector<float> want = column(t, it.key());
    ASSERT_EQ(it->size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
      ASSERT_EQ(static_cast<float>((*it)[i].get<double>()), want[i]) << it.key() << " bar " << i;
  }
  /* --format wins over the file name. */
  std::string other = dir + "/s2.json";
  ASSERT_EQ(oxel("run " + q(kDaily) + " --signals quiet3 --format csv --out " + q(other)).rc, 0);
  EXPECT_EQ(read_file(other).substr(0, 12), "date,quiet3\n");
  /*
  ** --format tsv is the very table of the CSV, parted by tabs (no field
  ** here holds a comma), for the host's values and the exact ones alike.
  */
  for (const char *values : {"", " --values exact"}) {
    std::string args = "run " + q(kDaily) + " --signals all" + values + " --format ";
    Outcome c = oxel(args + "csv"), tsv = oxel(args + "tsv");
    ASSERT_EQ(tsv.rc, 0) << tsv.err;
    ASSERT_EQ(c.out.find('\t'), std::string::npos);
    std::string tabbed = c.out;
    std::replace(tabbed.begin(), tabbed.end(), ',', '\t');
    EXPECT_EQ(tsv.out, tabbed) << values;
  }
  /* An explicit --format without --out is that format on standard output, not the summary. */
  for (const char *format : {"csv", "tsv", "json"}) {
    std::string file = dir + "/s3." + format;
    std::string args = "run " + q(kDaily) + " --signals lowTurn --format " + format;
    ASSERT_EQ(oxel(args + " --out " + q(file)).rc, 0);
    Outcome o = oxel(args);
    EXPECT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.out, read_file(file)) << format;
  }
}

TEST_F(Cli, SummaryCountsWhatTheCsvHolds) {
  std::string csv = dir + "/s.csv";
  const std::string picks = std::string("highTurn,lowTurn,") +
                            kNames[first_reserved_position() - 1] + ",quiet3,overheatOrUpCount5";
  ASSERT_EQ(oxel("run " + q(kDaily) + " --signals " + picks + " --out " + q(csv)).rc, 0);
  Outcome r = oxel("run " + q(kDaily) + " --signals " + picks);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("3000 bars, 2011-04-29 to 2023-08-29"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("600000.SH"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("shares"), std::string::npos) << r.out;

  CsvTable t = read_csv_table(csv);
  std::map<std::string, std::vector<std::string>> rows;
  for (const std::string &line : lines_of(r.out)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string w; ss >> w;) f.push_back(w);
    if (!f.empty()) rows[f[0]] = f;
  }
  for (const std::string &name : split(picks, ',')) {
    SCOPED_TRACE(name);
    ASSERT_EQ(rows.count(name), 1u) << r.out;
    std::vector<float> v = column(t, name);
    size_t fired = 0, latest = 0;
    for (size_t i = 0; i < v.size(); i++)
      if (v[i] != 0) fired++, latest = i;
    ASSERT_EQ(rows[name].size(), 3u);
    EXPECT_EQ(rows[name][1], std::to_string(fired));
    EXPECT_EQ(rows[name][2], fired ? t.rows[latest][0] : "-");
  }

  /* Price lines and ratios give their latest value instead of a count. */
  r = oxel("run " + q(kDaily) + " --signals highEma20,reqChangePct,highTurn --out " + q(csv));
  ASSERT_EQ(r.rc, 0) << r.err;
  t = read_csv_table(csv);
  Outcome s = oxel("run " + q(kDaily) + " --signals highEma20,reqChangePct,highTurn");
  for (const char *name : {"highEma20", "reqChangePct"}) {
    float want = strtof(t.rows.back()[t.col(name)].c_str(), nullptr);
    bool found = false;
    for (const std::string &line : lines_of(s.out)) {
      std::stringstream ss(line);
      std::vector<std::string> f;
      for (std::string w; ss >> w;) f.push_back(w);
      if (f.size() != 5 || f[0] != name) continue;
      found = f[1] == "-" && strtof(f[2].c_str(), nullptr) == want && f[3] == "on" &&
              f[4] == "2023-08-29";
    }
    EXPECT_TRUE(found) << name << " " << want << "\n" << s.out;
  }
}

/* The host's own formats through the whole program: a .day file and a GBK
   text export made from the bundled CSV give the signals the CSV gives. */
TEST_F(Cli, DayFileAndTextExportGiveTheCsvsSignals) {
  CsvTable in = read_csv_table(kDaily);
  std::string day = dir + "/sh600000.day", txt = dir + "/SH#600000.txt";
  write_file(day, day_file_of(in));
  std::string text =
      "600000 浦发银行 日线 不复权\r\n\r\n"
      "      日期\t    开盘\t    最高\t    最低\t    收盘\t    成交量\t    成交额\r\n";
  for (const auto &r : in.rows) {
    std::string d = r[in.col("date")];
    d[4] = d[7] = '/';
    text += d + "\t" + r[in.col("open")] + "\t" + r[in.col("high")] + "\t" + r[in.col("low")] +
            "\t" + r[in.col("close")] + "\t" + shares_as_lots(r[in.col("volume")]) + "\t" +
            r[in.col("amount")] + "\r\n";
  }
  write_file(txt, to_gbk(text + "数据来源:通达信\r\n"));

  std::string fromCsv = dir + "/csv.csv", fromDay = dir + "/day.csv", fromTxt = dir + "/txt.csv";
  ASSERT_EQ(oxel("run " + q(kDaily) + " --out " + q(fromCsv)).rc, 0);
  Outcome d = oxel("run " + q(day) + " --out " + q(fromDay));
  ASSERT_EQ(d.rc, 0) << d.err;
  Outcome x = oxel("run " + q(txt) + " --out " + q(fromTxt));
  ASSERT_EQ(x.rc, 0) << x.err;

  /* Volume in lots, prices and amount as in the CSV: every signal the same. */
  EXPECT_EQ(read_file(fromTxt), read_file(fromCsv));

  /* A .day file holds the amount as a float32: the direct set, which reads
     only the request series (volume) and close, high, low, is the same. */
  CsvTable a = read_csv_table(fromCsv), b = read_csv_table(fromDay);
  ASSERT_NE(plugin_table(), nullptr);
  for (const OxelPosition *e = plugin_table(); e->name; e++) {
    if (e->route != OXEL_ROUTE_DIRECT) continue;
    EXPECT_EQ(column(a, e->name), column(b, e->name)) << e->name;
  }

  Outcome s = oxel("run " + q(txt) + " --signals highTurn");
  EXPECT_NE(s.out.find("600000.SH 浦发银行"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("lots"), std::string::npos) << s.out;
}

TEST_F(Cli, IntradayBarsKeepTheirDatetimeColumn) {
  std::string out = dir + "/m.csv";
  Outcome r = oxel("run " + q(std::string(OXEL_DATA_DIR) + "/600000.SH.1min.csv") +
                   " --signals quiet3,highTurn --req amount --out " + q(out));
  ASSERT_EQ(r.rc, 0) << r.err;
  CsvTable t = read_csv_table(out);
  EXPECT_EQ(t.header, (std::vector<std::string>{"datetime", "quiet3", "highTurn"}));
  EXPECT_EQ(t.rows.size(), 16080u);
  EXPECT_EQ(t.rows[0][0], "2024-06-14 09:31");
}

/* Every kind of bad input: a one-line error naming the file and the place,
   a non-zero exit, and neither the output file nor a temporary left. */
TEST_F(Cli, BadInputLeavesNoOutput) {
  std::string h = "date,open,high,low,close,volume,amount\n";
  struct {
    const char *file;
    std::string bytes, place;
  } cases[] = {
      {"bad.csv", h + "2024-01-02,1,2,0.5,1.5,100,150\n2024-01-03,1,2,0.5,x,100,150\n",
       "bad.csv:3: column close"},
      {"order.csv", h + "2024-01-03,1,2,0.5,1.5,100,150\n2024-01-02,1,2,0.5,1.5,100,150\n",
       "order.csv:3: date"},
      {"empty.csv", "", "empty.csv: empty file"},
      {"sh600000.day", day_record(20240102, 1, 1, 1, 1, 1.0f, 1) + "abc",
       "sh600000.day: record 2 (byte 32): truncated"},
      {"notes.txt", "nothing to see here\n", "notes.txt: not a bar file"},
      {"SH#600000.txt",
       to_gbk("600000 浦发银行 日线 前复权\r\n日期\t开盘\t最高\t最低\t收盘\t成交量\t成交额\r\n"
              "2024/01/02\t1\t2\t0.5\tx\t100\t150\r\n"),
       "SH#600000.txt:3: column 收盘"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::string in = dir + "/" + c.file, out = dir + "/out.csv";
    write_file(in, c.bytes);
    Outcome r = oxel("run " + q(in) + " --out " + q(out));
    EXPECT_NE(r.rc, 0);
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.place), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{c.file});
    unlink(in.c_str());
  }

  /* An existing output file survives a failed run untouched. */
  std::string in = dir + "/bad.csv", out = dir + "/keep.csv";
  write_file(in, cases[0].bytes);
  write_file(out, "old\n");
  EXPECT_NE(oxel("run " + q(in) + " --out " + q(out)).rc, 0);
  EXPECT_EQ(read_file(out), "old\n");

  /* An output that cannot be written is an error too. */
  Outcome r = oxel("run " + q(kDaily) + " --signals quiet3 --out " + q(dir + "/no/such/dir.csv"));
  EXPECT_NE(r.rc, 0);
  EXPECT_NE(r.err.find("no/such/dir.csv"), std::string::npos) << r.err;
}

/* --out that names an input, however spelled, is refused before anything is written. */
TEST_F(Cli, OutThatIsAnInputIsRefused) {
  std::string in = dir + "/in.csv";
  write_file(in, read_file(kDaily));
  ASSERT_EQ(link(in.c_str(), (dir + "/hard.csv").c_str()), 0);
  ASSERT_EQ(symlink("in.csv", (dir + "/soft.csv").c_str()), 0);
  const std::string outs[] = {in, dir + "/./in.csv",
                              dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/in.csv",
                              dir + "/hard.csv", dir + "/soft.csv"};
  for (const std::string &out : outs) {
    for (const char *cmd : {"run", "chart"}) {
      SCOPED_TRACE(std::string(cmd) + " --out " + out);
      Outcome r = oxel(std::string(cmd) + " " + q(in) + " --out " + q(out));
      EXPECT_EQ(r.rc, 1);
      EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
      EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
      EXPECT_EQ(read_file(in), read_file(kDaily));
    }
  }
  /* The input named through a link is caught the same way. */
  Outcome r = oxel("run " + q(dir + "/soft.csv") + " --out " + q(in));
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_EQ(read_file(in), read_file(kDaily));
  EXPECT_EQ(list_dir(dir).size(), 3u);
}

/* A FIFO or a device is written through, never replaced by a regular file. */
TEST_F(Cli, OutWritesThroughFifosAndDevices) {
  std::string want = dir + "/want.csv", fifo = dir + "/pipe", got = dir + "/got.csv";
  ASSERT_EQ(oxel("run " + q(kDaily) + " --signals quiet3,highTurn --out " + q(want)).rc, 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string cmd = "cat " + q(fifo) + " >" + q(got) + " & " + q(OXEL_EXE) + " run " + q(kDaily) +
                    " --signals quiet3,highTurn --out " + q(fifo) + "; rc=$?; wait; exit $rc";
  int st = system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(read_file(got), read_file(want));
  struct stat sb;
  ASSERT_EQ(lstat(fifo.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISFIFO(sb.st_mode));

  /* A null device of our own where we may make one (as root), else the system's. */
  std::string null = dir + "/null";
  if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    if (geteuid() == 0) GTEST_SKIP() << "cannot make a device node";
    null = "/dev/null";
  }
  Outcome r = oxel("run " + q(kDaily) + " --signals quiet3 --out " + q(null));
  EXPECT_EQ(r.rc, 0) << r.err;
  ASSERT_EQ(lstat(null.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISCHR(sb.st_mode));
  /* A device that refuses the bytes is an error, not a success. */
  r = oxel("run " + q(kDaily) + " --signals quiet3 --out /dev/full");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("/dev/full: cannot write"), std::string::npos) << r.err;
  ASSERT_EQ(lstat("/dev/full", &sb), 0);
  EXPECT_TRUE(S_ISCHR(sb.st_mode));
}

/* A link is followed and its target replaced; a replaced file keeps its mode. */
TEST_F(Cli, OutFollowsLinksAndKeepsTheMode) {
  std::string want = dir + "/want.csv";
  ASSERT_EQ(oxel("run " + q(kDaily) + " --signals quiet3 --out " + q(want)).rc, 0);
  std::string sub = dir + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  struct Case {
    const char *file; /* the file, in sub, with its mode (0: none yet) */
    mode_t mode;
    const char *link; /* in dir; empty: --out names the file itself */
  } cases[] = {{"private.csv", 0600, ""},
               {"group.csv", 0640, "tolink.csv"},
               {"fresh.csv", 0, "dangling.csv"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string file = sub + "/" + c.file, out = file;
    if (c.mode) {
      write_file(file, "old\n");
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    }
    if (*c.link) {
      out = dir + "/" + c.link;
      ASSERT_EQ(symlink((std::string("sub/") + c.file).c_str(), out.c_str()), 0);
    }
    Outcome r = oxel("run " + q(kDaily) + " --signals quiet3 --out " + q(out));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(read_file(file), read_file(want));
    struct stat sb;
    ASSERT_EQ(lstat(out.c_str(), &sb), 0);
    EXPECT_EQ(S_ISLNK(sb.st_mode), *c.link != 0);
    ASSERT_EQ(stat(file.c_str(), &sb), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(sb.st_mode & 07777, c.mode ? c.mode : 0666 & ~mask);
  }
  EXPECT_EQ(list_dir(sub).size(), 3u); /* no temporary left */
  for (const Case &c : cases) unlink((sub + "/" + c.file).c_str());
  rmdir(sub.c_str());

  /* A folder as --out says so. */
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  Outcome r = oxel("run " + q(kDaily) + " --out " + q(sub));
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("is a folder"), std::string::npos) << r.err;
  rmdir(sub.c_str());
}

/* Each input fault is named for what it is: the record, line, byte or encoding. */
TEST_F(Cli, MessagesNameTheRealCause) {
  std::string h = "date,open,high,low,close,volume,amount\n",
              row = "2024-01-02,1,2,0.5,1.5,100,150\n";
  std::string title =
      to_gbk("600000 浦发银行 日线 不复权\r\n日期\t开盘\t最高\t最低\t收盘\t成交量\t成交额\r\n");
  std::string gbkRow = "2024/01/02\t1\t2\t0.5\t1.5\t100\t150\r\n";
  const struct {
    const char *file;
    std::string bytes, says;
  } cases[] = {
      {"sh600000.day",
       day_record(20231345, 1, 1, 1, 1, 1.0f, 1) + day_record(20240102, 1, 1, 1, 1, 1.0f, 1),
       "sh600000.day: record 1 (byte 0): date 20231345 is not a date"},
      {"nul.csv", h + row + std::string("2024-01-03,1,2,0.5,1.5\0,100,150\n", 32),
       "nul.csv:3: byte " + std::to_string(h.size() + row.size() + 22) + " (0x00) is a NUL"},
      {"SH#600000.txt", title + gbkRow + "2024/01/03\t1\t2\t0.5\t1.5\t100\t150\x81\x30\x81\x30\r\n",
       ":4: byte " + std::to_string(title.size() + gbkRow.size() + 30) +
           " (0x81) starts a GB18030 four-byte character"},
      {"SH#600001.txt", title + "2024/01/02\t1\t2\t0.5\t1.5\t100\t150\xff\r\n",
       ":3: byte " + std::to_string(title.size() + 30) + " (0xFF) is not GBK"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::string in = dir + "/" + c.file;
    write_file(in, c.bytes);
    Outcome r = oxel("run " + q(in));
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    unlink(in.c_str());
  }
  Outcome folder = oxel("run " + q(dir));
  EXPECT_EQ(folder.rc, 1);
  EXPECT_NE(folder.err.find("is a folder, not a bar file"), std::string::npos) << folder.err;

  /* Old Mac line ends and quoted fields are read like plain CSV. */
  std::string plain = dir + "/plain.csv", want = dir + "/want.csv";
  write_file(plain, h + row + "2024-01-03,1,2,0.5,1.6,120,190\n");
  ASSERT_EQ(oxel("run " + q(plain) + " --signals all --out " + q(want)).rc, 0);
  const std::string variants[] = {
      "date,open,high,low,close,volume,amount\r2024-01-02,1,2,0.5,1.5,100,150\r2024-01-03,1,2,0.5,"
      "1.6,120,190\r",
      "\"date\",\"open\",high,low,close,volume,amount\n\"2024-01-02\",\"1\",2,0.5,1.5,\"100\",150\n"
      " \"2024-01-03\" ,1,2,0.5,1.6,120,\"190\"\n",
  };
  for (const std::string &v : variants) {
    SCOPED_TRACE(v);
    std::string in = dir + "/variant.csv", out = dir + "/variant.out.csv";
    write_file(in, v);
    Outcome r = oxel("run " + q(in) + " --signals all --out " + q(out));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(read_file(out), read_file(want));
  }
}

/*
** Prices that are no stock prices: the volume-unit note says why no ratio
** could be taken, and a negative price is said once per file, by run and
** scan alike.
*/
TEST_F(Cli, PriceWarningsSayWhatIsWrong) {
  const std::string h = "date,open,high,low,close,volume,amount\n";
  const std::string kUnit = ": cannot tell whether volume counts shares or lots (",
                    kAsIs = "); volume passed as it is";
  const struct {
    const char *name;
    std::string rows, unit;
    std::vector<std::string> says; /* after "oxel: FILE" */
  } cases[] = {
      {"zero closes",
       "2024-01-02,1,2,0.5,0,100,150\n2024-01-03,1,2,0.5,0,100,150\n",
       "auto",
       {kUnit + "every close is zero, negative or missing" + kAsIs}},
      {"negative closes",
       "2024-01-02,1,2,-2,-1.5,100,150\n2024-01-03,1,2,0.5,-1.25,100,150\n",
       "auto",
       {": negative prices, which no stock has (the low of 2024-01-02 is -2; 2 bars in all); "
        "computed as given",
        kUnit + "every close is zero, negative or missing" + kAsIs}},
      {"negative closes, unit given",
       "2024-01-02,1,2,-2,-1.5,100,150\n2024-01-03,1,2,0.5,-1.25,100,150\n",
       "lots",
       {": negative prices, which no stock has (the low of 2024-01-02 is -2; 2 bars in all); "
        "computed as given"}},
      {"one negative open",
       "2024-01-02,1,2,0.5,1.5,100,150\n2024-01-03,-1,2,0.5,1.5,100,150\n",
       "auto",
       {": negative prices, which no stock has (the open of 2024-01-03 is -1; 1 bar in all); "
        "computed as given"}},
      {"zero volumes",
       "2024-01-02,1,2,0.5,1.5,0,150\n2024-01-03,1,2,0.5,1.5,0,150\n",
       "auto",
       {kUnit + "no bar with a positive close has a positive volume" + kAsIs}},
      {"amounts of neither unit",
       "2024-01-02,1,2,0.5,1.5,100,1500\n2024-01-03,1,2,0.5,1.5,100,1500\n",
       "auto",
       {kUnit + "median amount / (volume x close) = 10" + kAsIs}},
      {"stock prices",
       "2024-01-02,1,2,0.5,1.5,100,150\n2024-01-03,1,2,0.5,1.5,100,150\n",
       "auto",
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir + "/bars.csv";
    write_file(in, h + c.rows);
    std::vector<std::string> want;
    for (const std::string &s : c.says) want.push_back("oxel: " + in + s);
    Outcome r = oxel("run " + q(in) + " --signals quiet3 --volume-unit " + c.unit + " --out " +
                     q(dir + "/out.csv"));
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(lines_of(r.err), want);
    Outcome s = oxel("scan " + q(in) + " --signal quiet3 --volume-unit " + c.unit);
    EXPECT_EQ(s.rc, 0) << s.err;
    EXPECT_EQ(lines_of(s.err), want);
  }
}

/* Every command that writes to standard output fails loudly when it cannot. */
TEST(CliStdout, FullDiskIsAnError) {
  const std::string cmds[] = {
      "run " + q(kDaily),
      "run " + q(kDaily) + " --signals quiet3 --out -",
      "run " + q(kDaily) + " --signals all --format json --out -",
      "list",
      "formula",
      "scan " + q(kDaily) + " --signal highEma20",
      "--help",
      "run --help",
      "--version",
  };
  for (const std::string &c : cmds) {
    SCOPED_TRACE(c);
    Outcome r = oxel(c, "/dev/full");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("oxel: cannot write to standard output"), std::string::npos) << r.err;
  }
}

/* Usage errors: one line starting "oxel:", status 1, naming what is wrong. */
TEST(CliUsage, ErrorsAreOneLineWithStatusOne) {
  const struct {
    std::string args, says;
  } cases[] = {
      {"", "subcommand"},
      {"frobnicate", "frobnicate"},
      {"run", "FILE"},
      {"run " + q(kDaily) + " --volume-unit gallons", "gallons"},
      {"run " + q(kDaily) + " --nosuch", "--nosuch"},
      {"formula --slot 0", "'0' is not a DLL slot"},
      {"scan " + q(kDaily) + " --signal lowTurn --within -1", "'-1' is not a bar count"},
      {"scan " + q(kDaily) + " --signal lowTurn --within 99999999999", "not a bar count"},
      {"scan " + q(kDaily) + " --signal lowTurn --jobs 0", "not a number of jobs"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = oxel(c.args);
    EXPECT_EQ(r.rc, 1);
    ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.substr(0, 6), "oxel: ") << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Cli, UnknownSignalSuggestsTheNearestNames) {
  Outcome r = oxel("run " + q(kDaily) + " --signals highTurn,hightrun");
  EXPECT_NE(r.rc, 0);
  EXPECT_EQ(lines_of(r.err).size(), 1u);
  EXPECT_NE(r.err.find("unknown signal 'hightrun'; did you mean highTurn?"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  Outcome s = oxel("scan " + q(kDaily) + " --signal lowtrun");
  EXPECT_NE(s.rc, 0);
  EXPECT_NE(s.err.find("did you mean lowTurn?"), std::string::npos) << s.err;
}

/*
** Without --signals, run gives the positions that carry a signal: the 36
** less the nine reserved ones, in table order; names in any case and
** tokens select the same columns.
*/
TEST_F(Cli, DefaultIsTheLivePositionsAndTokensSelectToo) {
  std::string live = dir + "/live.csv", all = dir + "/all.csv", some = dir + "/some.csv";
  ASSERT_EQ(oxel("run " + q(kDaily) + " --out " + q(live)).rc, 0);
  ASSERT_EQ(oxel("run " + q(kDaily) + " --signals all --out " + q(all)).rc, 0);
  CsvTable l = read_csv_table(live), a = read_csv_table(all);
  std::vector<std::string> want = {"date"};
  for (const char *n : kNames)
    if (std::string(n).compare(0, 8, "reserved") != 0) want.push_back(n);
  EXPECT_EQ(l.header, want);
  for (size_t c = 1; c < want.size(); c++) EXPECT_EQ(column(l, want[c]), column(a, want[c]));

  ASSERT_EQ(oxel("run " + q(kDaily) + " --signals LOWTURN,81030 --out " + q(some)).rc, 0);
  CsvTable s = read_csv_table(some);
  EXPECT_EQ(s.header, (std::vector<std::string>{"date", "lowTurn", "quiet3"}));
  EXPECT_EQ(column(s, "quiet3"), column(a, "quiet3"));

  /* The summary leaves the reserved positions out as well. */
  Outcome r = oxel("run " + q(kDaily));
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out.find("reserved"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("overheatOrUpCount5"), std::string::npos) << r.out;
}

/* A file of one bar is "1 bar"; the version comes from the build. */
TEST_F(Cli, OneBarAndVersion) {
  std::string one = dir + "/one.csv";
  write_file(one, "date,open,high,low,close,volume,amount\n"
                  "2024-01-02,10,11,9,10.5,1000,10500\n");
  Outcome r = oxel("run " + q(one) + " --signals quiet3 --volume-unit shares");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("1 bar, 2024-01-02 to 2024-01-02"), std::string::npos) << r.out;
  Outcome v = oxel("--version");
  EXPECT_EQ(v.rc, 0);
  EXPECT_EQ(v.out.compare(0, 5, "oxel "), 0) << v.out;
  EXPECT_NE(v.out.find('.'), std::string::npos) << v.out;
}

/*
** --period reaches the plug-in: the 1-minute file's 67 days of 240 bars
** become 67 daily bars labelled by date, whose highEma20 is that of a file
** written with those bars; minute periods refuse daily bars.
*/
TEST_F(Cli, PeriodMakesTheBarsTheSignalsSee) {
  const std::string minutes = std::string(OXEL_DATA_DIR) + "/600000.SH.1min.csv";
  std::string out = dir + "/days.csv";
  Outcome r = oxel("run " + q(minutes) + " --period day --signals highEma20 --out " + q(out));
  ASSERT_EQ(r.rc, 0) << r.err;
  CsvTable t = read_csv_table(out);
  EXPECT_EQ(t.header, (std::vector<std::string>{"date", "highEma20"}));
  ASSERT_EQ(t.rows.size(), 67u);
  EXPECT_EQ(t.rows[0][0], "2024-06-14");
  EXPECT_EQ(t.rows.back()[0], "2024-09-18");
  /* 2024-06-14's high over its 240 minutes, worked out with awk: 8.18. */
  EXPECT_EQ(column(t, "highEma20")[0], 8.18f);

  Outcome bad = oxel("run " + q(kDaily) + " --period 5min");
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(bad.err.find("needs intraday bars"), std::string::npos) << bad.err;
  EXPECT_NE(oxel("run " + q(kDaily) + " --period fortnight").rc, 0);
  std::string page = dir + "/weeks.html";
  EXPECT_EQ(oxel("chart " + q(kDaily) + " --period week --out " + q(page)).rc, 0);
}

/* The reference: every live position in --long and describe, from the plug-in's table. */
TEST_F(Cli, ListLongAndDescribe) {
  Outcome l = oxel("list --long");
  ASSERT_EQ(l.rc, 0) << l.err;
  std::vector<std::string> rows = lines_of(l.out);
  ASSERT_GE(rows.size(), 37u);
  for (int p = 0; p < 36; p++) {
    std::stringstream ss(rows[static_cast<size_t>(p + 1)]);
    std::string pos, token, name;
    ss >> pos >> token >> name;
    EXPECT_EQ(pos, std::to_string(p + 1));
    EXPECT_EQ(token, std::to_string(81001 + p));
    EXPECT_EQ(name, kNames[p]);
  }
  /* Worked from the definitions: biasSign needs the request series' 20-bar average. */
  EXPECT_NE(rows[31].find("sign -1/0/1  bar 19    -       yes"), std::string::npos) << rows[31];
  EXPECT_NE(rows[36].find("count 0-5"), std::string::npos) << rows[36];
  EXPECT_NE(rows[36].find("unit"), std::string::npos) << rows[36];
  const size_t reserved = (size_t)first_reserved_position();
  EXPECT_NE(rows[reserved].find("never"), std::string::npos) << rows[reserved];

  Outcome d = oxel("describe lowturn 81001");
  ASSERT_EQ(d.rc, 0) << d.err;
  EXPECT_EQ(d.out.rfind("lowTurn (position 9, token 81009)\n", 0), 0u) << d.out;
  EXPECT_NE(d.out.find("highEma20 (position 1, token 81001)"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("warm-up:     bar 3 (0 on the first 3 bars)\n"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("warm-up:     bar 0 (from the first bar on)\n"), std::string::npos) << d.out;
  Outcome one = oxel("describe upOrHighTurn");
  EXPECT_NE(one.out.find("warm-up:     bar 1 (0 on the first bar)\n"), std::string::npos)
      << one.out;
  for (const std::string &line : lines_of(d.out)) EXPECT_LE(line.size(), 78u) << line;
  Outcome bad = oxel("describe lowtrun");
  EXPECT_NE(bad.rc, 0);
  EXPECT_NE(bad.err.find("did you mean lowTurn?"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.out, "");
}

/* The README's table of how the series differ from the host's functions is the reference's. */
TEST(CliDocs, ReadmeCarriesTheReferencesHostTable) {
  auto table = [](const std::string &text) {
    size_t at = text.find("| Plug-in | Host function |");
    size_t end = text.find("\n\n", at);
    std::string t = at == std::string::npos ? std::string() : text.substr(at, end - at);
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  };
  std::string doc = table(read_file(std::string(OXEL_SOURCE_DIR) + "/docs/signals.md"));
  EXPECT_FALSE(doc.empty());
  EXPECT_EQ(table(read_file(std::string(OXEL_SOURCE_DIR) + "/README.md")), doc);
}

/*
** The formula styles request only what they draw: each TDXDLL1(3, ...) call
** names a token of the picked positions, assigned to a variable of that
** signal's name.
*/
TEST_F(Cli, FormulaStyles) {
  auto requested = [](const std::string &text) {
    std::vector<std::string> names;
    for (const std::string &line : lines_of(text)) {
      size_t call = line.find("TDXDLL1(3, VOL, ");
      if (call == std::string::npos) continue;
      std::string name = line.substr(0, line.find(':'));
      int token = std::stoi(line.substr(call + 16));
      EXPECT_EQ(std::string(kNames[token - 81001]), name) << line;
      names.push_back(name);
    }
    return names;
  };
  Outcome o = oxel("formula --style overlay");
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(requested(o.out), (std::vector<std::string>{"highEma20", "lowEma20", "highTurn",
                                                        "highTurnConfirmed", "turnDownAboveConfirm",
                                                        "repeatedHighTurnSignal", "lowTurn"}));
  EXPECT_NE(o.out.find("DRAWICON(highTurn, H, "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("DRAWICON(lowTurn, L, "), std::string::npos) << o.out;

  Outcome sc = oxel("formula --style screener --when 'LOWTURN and (deaPositive or not 81030)'");
  ASSERT_EQ(sc.rc, 0) << sc.err;
  EXPECT_EQ(requested(sc.out), (std::vector<std::string>{"lowTurn", "deaPositive", "quiet3"}));
  EXPECT_EQ(lines_of(sc.out).back(), "lowTurn AND (deaPositive OR NOT(quiet3));") << sc.out;
  Outcome within = oxel("formula --style screener --when 'lowTurn or highTurn' --within 5");
  EXPECT_EQ(lines_of(within.out).back(), "EXIST(lowTurn OR highTurn, 5);") << within.out;
  EXPECT_NE(within.out.find("held on any of the last 5 bars"), std::string::npos) << within.out;

  Outcome sub = oxel("formula --style subchart --signals "
                     "quiet3,biasSign,overheatOrUpCount5,highEma20,reqChangePct");
  ASSERT_EQ(sub.rc, 0) << sub.err;
  EXPECT_EQ(requested(sub.out),
            (std::vector<std::string>{"quiet3", "biasSign", "overheatOrUpCount5"}));
  /*
  ** Three rows from the top: quiet3 in 2.15-2.85, biasSign's halves in row 1,
  ** the count's sticks in row 0 as high as 0.14 per count (5 reaches 0.85);
  ** each named at its row's middle and shown in the title line; the
  ** percentage left to --style values.
  */
  for (const char *line : {"quiet3:TDXDLL1(3, VOL, 81030, 0), NODRAW, COLORRED;",
                           "STICKLINE(quiet3, 2.15, 2.85, 6, 0), COLORRED;",
                           "DRAWTEXT(ISLASTBAR, 2.50, 'quiet3'), COLORRED;",
                           "STICKLINE(biasSign<0, 1.15, 1.50, 6, 0), COLORGREEN;",
                           "STICKLINE(overheatOrUpCount5>0, 0.15, "
                           "0.15+overheatOrUpCount5*0.14, 6, 0), COLORBLUE;",
                           "DRAWTEXT(ISLASTBAR, 0.50, 'overheatOrUpCount5 0-5 as stick height'), "
                           "COLORBLUE;"})
    EXPECT_NE(sub.out.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  EXPECT_NE(sub.out.find("--style values): reqChangePct}"), std::string::npos) << sub.out;
  Outcome values = oxel("formula --style values");
  ASSERT_EQ(values.rc, 0) << values.err;
  EXPECT_EQ(requested(values.out), (std::vector<std::string>{"reqChangePct"}));

  /* The wiring is what it was: all 36 positions unless --signals picks. */
  EXPECT_EQ(requested(oxel("formula").out).size(), 36u);
  EXPECT_EQ(requested(oxel("formula --signals live").out).size(), live_positions().size());

  struct Bad {
    const char *args, *says;
  } bads[] = {
      {"formula --style screener", "needs --when"},
      {"formula --style screener --when 'lowTurn and'", "--when: column"},
      {"formula --style screener --when lowtrun", "did you mean lowTurn?"},
      {"formula --style overlay --when lowTurn", "--when is for --style screener"},
      {"formula --style subchart --signals highEma20", "price lines belong on the price axis"},
      {"formula --style subchart --signals reqChangePct", "percentages on an axis of their own"},
      {"formula --style values --signals lowTurn", "lowTurn is not a percentage or a count"},
      {"formula --within 5", "--within is for --style screener"},
      {"formula --style screener --when lowTurn --within 0", "'0' is not a bar count"},
  };
  for (const Bad &b : bads) {
    Outcome r = oxel(b.args);
    EXPECT_NE(r.rc, 0) << b.args;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << b.args << ": " << r.err;
  }
}

/*
** --values exact computes from the file's doubles: the bars' columns come
** along as read, highEma20 is the 2/20 average of the highs in double (not
** of their floats), and reqChangePct the change of volume / 100 worked out
** here in double, bit for bit (0 after a bar of no volume).
*/
TEST_F(Cli, ExactValuesComeFromTheFilesDoubles) {
  std::string out = dir + "/exact.csv";
  Outcome r = oxel("run " + q(kDaily) +
                   " --values exact --signals highEma20,reqChangePct,lowTurn --out " + q(out));
  ASSERT_EQ(r.rc, 0) << r.err;
  CsvTable t = read_csv_table(out), in = read_csv_table(kDaily);
  EXPECT_EQ(t.header, (std::vector<std::string>{"date", "open", "high", "low", "close", "volume",
                                                "amount", "highEma20", "reqChangePct", "lowTurn"}));
  ASSERT_EQ(t.rows.size(), in.rows.size());
  auto num = [](const std::string &s) { return strtod(s.c_str(), nullptr); };
  double ema = 0, worstFloat = 0;
  for (size_t i = 0; i < t.rows.size(); i++) {
    for (const char *c : {"open", "high", "low", "close", "volume", "amount"})
      ASSERT_EQ(num(t.rows[i][t.col(c)]), num(in.rows[i][in.col(c)])) << c << " bar " << i;
    double h = num(in.rows[i][in.col("high")]);
    ema = i == 0 ? h : ema + 0.1 * (h - ema);
    double got = num(t.rows[i][t.col("highEma20")]);
    ASSERT_NEAR(got, ema, 1e-12 * ema) << "bar " << i;
    worstFloat =
        std::fmax(worstFloat, std::fabs(got - static_cast<double>(static_cast<float>(got))));
    if (i == 0) continue;
    double prev = num(in.rows[i - 1][in.col("volume")]) / 100;
    double cur = num(in.rows[i][in.col("volume")]) / 100;
    double want = prev > 0 ? (cur - prev) / prev * 100 : 0; /* 0 after a bar without volume */
    ASSERT_EQ(num(t.rows[i][t.col("reqChangePct")]), want) << "bar " << i;
  }
  EXPECT_GT(worstFloat, 0.0); /* doubles a float cannot hold: not the host's values */

  /* JSON: the same values, "exact" said. */
  std::string json = dir + "/exact.json";
  ASSERT_EQ(oxel("run " + q(kDaily) + " --values exact --signals highEma20 --out " + q(json)).rc,
            0);
  nlohmann::json doc = nlohmann::json::parse(read_file(json));
  EXPECT_EQ(doc["values"], "exact");
  EXPECT_EQ(doc["signals"]["highEma20"][5].get<double>(), num(t.rows[5][t.col("highEma20")]));
  EXPECT_NE(oxel("run " + q(kDaily) + " --values double").rc, 0);
}

/* `chart --signals all` draws the price series it always draws once. */
TEST_F(Cli, ChartTakesAllAndLive) {
  for (const char *spec : {"all", "live", "highEma20,quiet3"}) {
    std::string page = dir + "/chart.html";
    Outcome r = oxel("chart " + q(kDaily) + " --signals " + spec + " --out " + q(page));
    EXPECT_EQ(r.rc, 0) << spec << ": " << r.err;
    EXPECT_TRUE(file_exists(page)) << spec;
    unlink(page.c_str());
  }
}

/* `oxel list` prints the table that the plug-in itself exports. */
TEST(CliTable, ListMatchesThePluginsTable) {
  void *h = dlopen(OXEL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto positions = reinterpret_cast<const OxelPosition *(*)(void)>(dlsym(h, "oxelPositions"));
  ASSERT_NE(positions, nullptr);
  const OxelPosition *table = positions();
  std::string want;
  for (int i = 0; i < 36; i++) {
    EXPECT_STREQ(table[i].name, kNames[i]);
    want += std::to_string(table[i].position) + "\t" + std::to_string(table[i].token) + "\t" +
            table[i].name + "\n";
  }
  Outcome r = oxel("list --plugin " + q(OXEL_PLUGIN_PATH));
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(oxel("list").out, want); /* the default: the plug-in beside oxel */

  /* The formula: both feeds, then one line per position with its token. */
  std::string formula = "FEEDA:=TDXDLL3(1, C, H, L);\nFEEDB:=TDXDLL3(2, VOL, AMOUNT, O);\n";
  for (int i = 0; i < 36; i++)
    formula += std::string(table[i].name) + ":TDXDLL3(3, VOL, " + std::to_string(table[i].token) +
               ", 0);\n";
  Outcome f = oxel("formula --slot 3");
  ASSERT_EQ(f.rc, 0) << f.err;
  ASSERT_GT(f.out.size(), formula.size());
  EXPECT_EQ(f.out.substr(f.out.size() - formula.size()), formula);
  EXPECT_EQ(oxel("formula --slot 3").out, f.out); /* deterministic */
  EXPECT_NE(oxel("formula").out.find("highEma20:TDXDLL1(3, VOL, "), std::string::npos);
  EXPECT_NE(oxel("formula --slot 0").rc, 0);
  dlclose(h);
}

TEST(CliTable, PluginThatIsNotOne) {
  Outcome missing = oxel("list --plugin /nonexistent/liboxel.so");
  EXPECT_NE(missing.rc, 0);
  EXPECT_NE(missing.err.find("/nonexistent/liboxel.so"), std::string::npos) << missing.err;

  Outcome notLibrary = oxel("list --plugin " + q(kDaily));
  EXPECT_NE(notLibrary.rc, 0);
  EXPECT_NE(notLibrary.err.find("cannot load the plug-in"), std::string::npos) << notLibrary.err;

  /* A real shared library without the plug-in's exports: the C library. */
  Dl_info info;
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&fopen), &info), 0);
  Outcome other = oxel("list --plugin " + q(info.dli_fname));
  EXPECT_NE(other.rc, 0);
  EXPECT_NE(other.err.find("not an oxel plug-in"), std::string::npos) << other.err;
}

/*
** The host's series are its own: a plug-in that writes into the inputs of a
** call is at fault, and the run says so (which call, which input) instead
** of writing what it answered. The same plug-in keeping to its outputs runs.
*/
TEST_F(Cli, PluginWritingIntoItsInputsIsReported) {
  const std::string plugin = " --plugin " + q(OXEL_SCRIBBLER_PATH);
  const std::string out = dir + "/s.csv";
  const std::string run = "run " + q(kDaily) + " --signals all --out " + q(out) + plugin;
  Outcome clean = oxel(run);
  ASSERT_EQ(clean.rc, 0) << clean.err;
  EXPECT_EQ(lines_of(read_file(out)).size(), read_csv_table(kDaily).rows.size() + 1);
  unlink(out.c_str());

  ASSERT_NE(plugin_table(), nullptr);
  const std::string first = " (token " + std::to_string(plugin_table()[0].token) + ")";
  const std::string second = " (token " + std::to_string(plugin_table()[1].token) + ")";
  struct Case {
    std::string env, command, said;
  } cases[] = {
      {"1A", run, "inA of function 1"},
      {"1C", run, "inC of function 1"},
      {"2B", run, "inB of function 2"},
      {"3A", run, "inA of function 3" + first},
      {"3B", run, "inB of function 3" + first},
      {"3C", run, "inC of function 3" + first},
      {"3B",
       "run " + q(kDaily) + " --signals " + kNames[1] + "," + kNames[0] + " --out " + q(out) +
           plugin,
       "inB of function 3" + second},
      {"3A", "chart " + q(kDaily) + " --out " + q(dir + "/c.html") + plugin,
       "inA of function 3 (token "},
  };
  for (const Case &c : cases) {
    setenv("OXEL_SCRIBBLE", c.env.c_str(), 1);
    Outcome r = oxel(c.command);
    unsetenv("OXEL_SCRIBBLE");
    EXPECT_EQ(r.rc, 1) << c.env << " " << c.command;
    EXPECT_EQ(r.err.rfind(std::string("oxel: ") + OXEL_SCRIBBLER_PATH +
                              ": the plug-in wrote into its input " + c.said,
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_TRUE(list_dir(dir).empty()) << c.env << ": an output was left";
  }
  /*
  ** A later request at fault, while the ones around it are in flight: the
  ** message names the first faulty request in order, whichever is seen first.
  */
  auto token_of = [](int k) { return std::to_string(plugin_table()[k].token); };
  struct Later {
    std::string tokens;
    int named;
  } later[] = {{token_of(5), 5},
               {token_of(6) + "," + token_of(5), 5},
               {token_of(35), 35},
               {token_of(9) + "," + token_of(10) + "," + token_of(12), 9}};
  for (const Later &c : later) {
    setenv("OXEL_SCRIBBLE", "3C", 1);
    setenv("OXEL_SCRIBBLE_TOKENS", c.tokens.c_str(), 1);
    Outcome r = oxel(run);
    unsetenv("OXEL_SCRIBBLE");
    unsetenv("OXEL_SCRIBBLE_TOKENS");
    EXPECT_EQ(r.rc, 1) << c.tokens;
    EXPECT_EQ(r.err, std::string("oxel: ") + OXEL_SCRIBBLER_PATH +
                         ": the plug-in wrote into its input inC of function 3 (token " +
                         token_of(c.named) + ")\n")
        << c.tokens;
    EXPECT_TRUE(list_dir(dir).empty()) << c.tokens << ": an output was left";
  }
}

/* A float as the run prints it: 0 and 1 as such, else its shortest text. */
std::string plain_cell(float v) {
  if (v == 0.0f && !std::signbit(v)) return "0";
  if (v == 1.0f) return "1";
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

/*
** A long history goes its own ways through the run: fresh columns on huge
** pages, runs of flags written eight at a time in blocks on several
** threads. Its text is the plain one: the same
** plug-in called in this process with buffers made by hand, the answers
** printed cell by cell. The bars hold ties, zero volumes, prices near the
** float limit and volumes that jump from 1e-30 to 1e30, so that answers
** are infinite (the plug-in answers NaN as 0).
*/
TEST_F(Cli, LongHistoryRunIsThePlainRequestsAndText) {
  const size_t n = 300001;
  std::string csv = "date,open,high,low,close,volume,amount\n";
  std::vector<float> f[6]; /* open, high, low, close, volume, amount as fed (volume in lots) */
  uint64_t x = 88172645463325252ull;
  auto next = [&x] { return x ^= x << 13, x ^= x >> 7, x ^= x << 17, x; };
  double close = 20;
  std::vector<std::string> dates;
  for (size_t i = 0; i < n; i++) {
    uint64_t r = next();
    double move = static_cast<double>(r % 2001) / 1000 - 1; /* -1 to 1 percent */
    if (r % 997 == 0) move = 0;                             /* ties with the bar before */
    close = std::max(0.5, std::min(2000.0, close * (1 + move / 100)));
    double c = static_cast<double>(static_cast<int64_t>(close * 100)) / 100;
    if (i % 50000 == 777) c = 3e38; /* beyond what sums and products of floats hold */
    double o = c, h = c * 1.01, l = c * 0.99, v = static_cast<double>(next() % 100000);
    if (i % 1000 == 3) v = 0;
    if (i % 50000 == 1234) v = 1e-30; /* the request's change after it beyond the floats */
    if (i % 50000 == 1235) v = 1e30;
    double a = v * c * 100;
    char date[32], row[256];
    snprintf(date, sizeof date, "%04zu-%02zu-%02zu", 1900 + i / 336, 1 + i / 28 % 12, 1 + i % 28);
    dates.push_back(date);
    snprintf(row, sizeof row, "%s,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", date, o, h, l, c, v, a);
    csv += row;
    const double values[6] = {o, h, l, c, v, a};
    for (int k = 0; k < 6; k++) f[k].push_back(static_cast<float>(values[k]));
  }
  const std::string in = dir + "/long.csv", out = dir + "/long_signals.csv";
  write_file(in, csv);
  Outcome r = oxel("run " + q(in) + " --signals all --volume-unit lots --out " + q(out));
  ASSERT_EQ(r.rc, 0) << r.err;
  std::string text = read_file(out);
  unlink(in.c_str());
  unlink(out.c_str());

  void *h = dlopen(OXEL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr);
  auto reg = reinterpret_cast<int32_t(OXEL_CDECL *)(FuncInfo **)>(dlsym(h, "RegisterTdxFunc"));
  ASSERT_NE(reg, nullptr);
  FuncInfo *table = nullptr;
  ASSERT_EQ(reg(&table), 1);
  OxelNumberedFunc fn[4] = {};
  for (FuncInfo *e = table; e->func; e++)
    if (e->number >= 1 && e->number <= 3) fn[e->number] = e->func;
  const int32_t len = static_cast<int32_t>(n);
  std::vector<float> ans(n), a, b, c;
  a = f[3], b = f[1], c = f[2];
  fn[1](len, ans.data(), a.data(), b.data(), c.data());
  a = f[4], b = f[5], c = f[0];
  fn[2](len, ans.data(), a.data(), b.data(), c.data());
  std::vector<std::vector<float>> answers;
  for (int p = 0; p < 36; p++) {
    std::vector<float> req = f[4], tok(n, static_cast<float>(plugin_table()[p].token)),
                       zero(n, 0.0f);
    answers.emplace_back(n, 0.0f);
    fn[3](len, answers.back().data(), req.data(), tok.data(), zero.data());
  }
  dlclose(h);

  std::string want = "date";
  for (int p = 0; p < 36; p++) want += std::string(",") + kNames[p];
  want += "\n";
  for (size_t i = 0; i < n; i++) {
    want += dates[i];
    for (const std::vector<float> &s : answers) want += "," + plain_cell(s[i]);
    want += "\n";
  }
  size_t specials = 0;
  for (const std::vector<float> &s : answers)
    for (float v : s) specials += !std::isfinite(v);
  EXPECT_GT(specials, 0u) << "the bars were to give infinities";
  ASSERT_EQ(text.size(), want.size());
  if (text != want) {
    size_t at = 0;
    while (text[at] == want[at]) at++;
    size_t line =
        static_cast<size_t>(std::count(want.begin(), want.begin() + static_cast<long>(at), '\n'));
    FAIL() << "the run's text differs from the plain text at line " << line + 1;
  }
}

TEST(CliTable, EveryCommandHasHelp) {
  for (const char *cmd : {"--help", "run --help", "list --help", "formula --help"}) {
    Outcome r = oxel(cmd);
    EXPECT_EQ(r.rc, 0) << cmd;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << cmd;
  }
  Outcome none = oxel("");
  EXPECT_NE(none.rc, 0);
  EXPECT_NE(oxel("run").rc, 0);
  EXPECT_NE(oxel("run " + q(kDaily) + " --volume-unit gallons").rc, 0);
}

/*
** --encoding: the same text in UTF-8 with a byte-order mark, or in GBK
** (the test's own iconv makes the expected bytes); a character GBK lacks is
** an error naming it and its place, and nothing is written.
*/
TEST_F(Cli, EncodingWritesTheSameTextInAnotherForm) {
  std::string names = dir + "/names.csv";
  write_file(names, "code,name\n600000.SH,浦发银行\n000151.SZ,中成股份\n");
  const std::string scan = "scan " + q(OXEL_DATA_DIR) + " --signal highTurn --within 500 --names ";
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string args;
  } cases[] = {{scan + q(names)},
               {scan + q(names) + " --format csv"},
               {"list --long"},
               {"describe lowTurn quiet3"},
               {"formula --style subchart"},
               {"run " + q(kDaily) + " --signals lowTurn"},
               {"run " + q(kDaily) + " --signals lowTurn --format json"}};
  for (const Case &c : cases) {
    Outcome plain = oxel(c.args);
    ASSERT_EQ(plain.rc, 0) << c.args << ": " << plain.err;
    Outcome withBom = oxel(c.args + " --encoding utf-8-bom");
    EXPECT_EQ(withBom.out, bom + plain.out) << c.args;
    Outcome gbk = oxel(c.args + " --encoding gbk");
    EXPECT_EQ(gbk.rc, 0) << c.args << ": " << gbk.err;
    EXPECT_EQ(gbk.out, to_gbk(plain.out)) << c.args;
    EXPECT_EQ(oxel(c.args + " --encoding utf-8").out, plain.out) << c.args;
  }
  EXPECT_NE(oxel(scan + q(names)).out.find("\t浦发银行\t"), std::string::npos);

  /* Hangul and the euro have no GBK form (the euro is code page 936's byte 0x80 only). */
  write_file(names, "code,name\n000151.SZ,중성\n600000.SH,浦发€\n");
  Outcome bad = oxel(scan + q(names) + " --encoding gbk");
  EXPECT_EQ(bad.rc, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "oxel: standard output: GBK has no character U+C911 (중) at row 2, column 11; "
                     "nothing written\n");
  write_file(names, "code,name\n600000.SH,浦发€\n");
  bad = oxel(scan + q(names) + " --encoding gbk --format csv");
  EXPECT_NE(bad.err.find("U+20AC (€) at row 3, column 13;"), std::string::npos) << bad.err;
  /* A file whose name GBK cannot hold: the JSON names its source; the old --out stays. */
  std::string korean = dir + "/한국.csv", out = dir + "/out.json";
  write_file(korean, read_file(kDaily));
  write_file(out, "old");
  bad = oxel("run " + q(korean) + " --signals lowTurn --encoding gbk --out " + q(out));
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(bad.err.find(out + ": GBK has no character U+D55C (한) at row 1, column "),
            std::string::npos)
      << bad.err;
  EXPECT_NE(bad.err.find("; nothing written"), std::string::npos) << bad.err;
  EXPECT_EQ(read_file(out), "old");
  EXPECT_EQ(list_dir(dir).size(), 3u); /* no temporary left */
  EXPECT_NE(oxel("list --encoding latin1").rc, 0);

  /* A formula file: LF here; oxel.exe writes CR LF (the Wine tests check it). */
  std::string formula = dir + "/f.txt";
  ASSERT_EQ(oxel("formula --slot 2 --out " + q(formula)).rc, 0);
  EXPECT_EQ(read_file(formula), oxel("formula --slot 2").out);
}

/* Display columns of UTF-8 text, Chinese characters and full-width punctuation counting 2. */
size_t columns(const std::string &s) {
  size_t w = 0;
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;
    w += c >= 0xE3 ? 2 : 1; /* U+3000 and up in this text: CJK and full-width forms */
  }
  return w;
}

/*
** --lang zh: the Chinese names and readings of the plug-in's table, beside
** the identifiers; OXEL_LANG when --lang is not given; every live signal
** has a name of its own.
*/
TEST_F(Cli, ChineseReferenceComesFromTheTable) {
  const OxelPosition *table = plugin_table();
  ASSERT_NE(table, nullptr);
  Outcome l = oxel("list --long --lang zh");
  ASSERT_EQ(l.rc, 0) << l.err;
  std::vector<std::string> rows = lines_of(l.out);
  ASSERT_GE(rows.size(), 37u);
  EXPECT_EQ(rows[0].rfind("位置", 0), 0u) << rows[0];
  std::set<std::string> names;
  for (int p = 0; p < 36; p++) {
    const OxelPosition &e = table[p];
    std::stringstream ss(rows[static_cast<size_t>(p + 1)]);
    std::string pos, token, name, nameZh;
    ss >> pos >> token >> name >> nameZh;
    EXPECT_EQ(pos, std::to_string(p + 1));
    EXPECT_EQ(name, kNames[p]);
    EXPECT_EQ(nameZh, e.nameZh) << name;
    const std::string &row = rows[static_cast<size_t>(p + 1)];
    EXPECT_EQ(row.substr(row.size() - strlen(e.readingZh)), e.readingZh) << name;
    if (e.route == OXEL_ROUTE_RESERVED) continue;
    EXPECT_TRUE(names.insert(e.nameZh).second) << "two signals are called " << e.nameZh;
    EXPECT_GT(columns(e.nameZh), strlen(e.nameZh) / 3) << name << ": not Chinese";
    EXPECT_LE(columns(e.nameZh), 12u) << name << ": too long for a legend";
  }
  /* The warm-up as a Chinese reader counts: biasSign is 0 on its first 19 bars. */
  EXPECT_NE(rows[31].find("前 19 根恒为 0"), std::string::npos) << rows[31];

  Outcome d = oxel("describe lowTurn quiet3 --lang zh");
  ASSERT_EQ(d.rc, 0) << d.err;
  EXPECT_EQ(d.out.rfind("lowTurn 低位拐头（位置 9，编号 81009）\n", 0), 0u) << d.out;
  EXPECT_NE(d.out.find("  预热：      前 3 根恒为 0\n"), std::string::npos) << d.out;
  /* quiet3's reading, wrapped: the same characters (line breaks fall at spaces or between them). */
  auto bare = [](std::string t) {
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\n'; }),
            t.end());
    return t;
  };
  size_t at = d.out.rfind("  解读："), end = d.out.find("\n\n", at);
  ASSERT_NE(end, std::string::npos) << d.out;
  EXPECT_EQ(bare(d.out.substr(at, end - at)), bare(std::string("解读：") + table[29].readingZh));
  for (const std::string &line : lines_of(d.out)) EXPECT_LE(columns(line), 78u) << line;
  EXPECT_EQ(oxel("describe lowTurn quiet3 --lang zh --encoding gbk").out, to_gbk(d.out));

  setenv("OXEL_LANG", "zh", 1);
  EXPECT_EQ(oxel("describe lowTurn quiet3").out, d.out);
  EXPECT_EQ(oxel("list --long").out, l.out);
  EXPECT_EQ(oxel("describe lowTurn --lang en").out, oxel("describe lowTurn --lang en").out);
  EXPECT_EQ(oxel("describe lowTurn --lang en").out.rfind("lowTurn (position 9", 0), 0u);
  setenv("OXEL_LANG", "fr", 1);
  Outcome bad = oxel("list --long");
  EXPECT_EQ(bad.rc, 1);
  EXPECT_EQ(bad.err, "oxel: OXEL_LANG is 'fr'; it takes zh or en\n");
  unsetenv("OXEL_LANG");
  EXPECT_EQ(oxel("list --long").out.rfind("pos ", 0), 0u); /* English on Linux by default */
  EXPECT_NE(oxel("list --long --lang fr").rc, 0);
}

} // namespace
