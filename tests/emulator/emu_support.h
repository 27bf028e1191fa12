/*
** emu_support.h: small helpers of the emulator tests: GBK text made with
** iconv, .day records, and the bundled sample data as columns.
*/
#ifndef OXEL_EMU_SUPPORT_H
#define OXEL_EMU_SUPPORT_H

#include "support/files.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iconv.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

/* UTF-8 to GBK with the system's iconv, as the host writes its exports. */
inline std::string to_gbk(const std::string &utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no GBK in iconv");
  std::string out(utf8.size() * 2 + 16, '\0');
  char *in = const_cast<char *>(utf8.data()), *o = &out[0];
  size_t inLeft = utf8.size(), outLeft = out.size();
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("iconv to GBK failed");
  out.resize(out.size() - outLeft);
  return out;
}

/* One 32-byte little-endian record of a .day file. */
inline std::string day_record(int32_t date, int32_t open, int32_t high, int32_t low, int32_t close,
                              float amount, int32_t volume) {
  int32_t ints[8];
  ints[0] = date, ints[1] = open, ints[2] = high, ints[3] = low, ints[4] = close;
  memcpy(&ints[5], &amount, 4);
  ints[6] = volume, ints[7] = 0;
  std::string rec(32, '\0');
  for (int k = 0; k < 8; k++) {
    uint32_t u;
    memcpy(&u, &ints[k], 4);
    for (int b = 0; b < 4; b++)
      rec[static_cast<size_t>(4 * k + b)] = static_cast<char>((u >> (8 * b)) & 0xFF);
  }
  return rec;
}

/* The bundled CSV as text fields: header, then rows of strings. */
struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  size_t col(const std::string &name) const {
    for (size_t i = 0; i < header.size(); i++)
      if (header[i] == name) return i;
    throw std::runtime_error("no column " + name);
  }
};

inline std::vector<std::string> split(const std::string &line, char sep) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  std::string x;
  while (std::getline(ss, x, sep)) f.push_back(x);
  if (!line.empty() && line.back() == sep) f.push_back("");
  return f;
}

inline CsvTable read_csv_table(const std::string &path) {
  CsvTable t;
  std::stringstream ss(read_file(path));
  std::string line;
  while (std::getline(ss, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (t.header.empty())
      t.header = split(line, ',');
    else
      t.rows.push_back(split(line, ','));
  }
  return t;
}

/*
** A .day file of the bundled daily CSV: prices in hundredths, volume as an
** int32, amount as a float32 (the format's own precision).
*/
inline std::string day_file_of(const CsvTable &t) {
  std::string bytes;
  size_t d = t.col("date"), o = t.col("open"), h = t.col("high"), l = t.col("low"),
         c = t.col("close"), v = t.col("volume"), a = t.col("amount");
  auto cents = [](const std::string &s) {
    return static_cast<int32_t>(std::llround(std::stod(s) * 100));
  };
  for (const auto &r : t.rows) {
    std::string date = r[d].substr(0, 4) + r[d].substr(5, 2) + r[d].substr(8, 2);
    bytes += day_record(std::stoi(date), cents(r[o]), cents(r[h]), cents(r[l]), cents(r[c]),
                        std::stof(r[a]), static_cast<int32_t>(std::stoll(r[v])));
  }
  return bytes;
}

/* An integer count of shares as lots: "101688583" gives "1016885.83". */
inline std::string shares_as_lots(const std::string &shares) {
  std::string s = shares.size() < 3 ? std::string(3 - shares.size(), '0') + shares : shares;
  return s.substr(0, s.size() - 2) + "." + s.substr(s.size() - 2);
}

#endif
