/*
** scan_support.h: helpers of the scan tests: .day records written by hand,
** and running `oxel` as a child. Files and folders come from
** support/files.h, the bundled bars from support/price_bars.h.
*/
#ifndef OXEL_SCAN_SUPPORT_H
#define OXEL_SCAN_SUPPORT_H

#include "support/files.h"
#include "support/price_bars.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline std::vector<std::string> split_on(const std::string &s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? at : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> l = split_on(text, '\n');
  if (!l.empty() && l.back().empty()) l.pop_back();
  return l;
}

/* The bars of a .day file as its records hold them. */
struct DayRecord {
  int32_t date, open, high, low, close; /* prices in hundredths */
  float amount;
  int32_t volume;
};

inline void put_le32(std::string *out, uint32_t u) {
  for (int b = 0; b < 4; b++) out->push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
}

/* 32 bytes per record, little-endian, the last int32 reserved (0). */
inline std::string day_bytes(const std::vector<DayRecord> &recs) {
  std::string out;
  for (const DayRecord &r : recs) {
    uint32_t amount;
    memcpy(&amount, &r.amount, 4);
    for (int32_t v : {r.date, r.open, r.high, r.low, r.close})
      put_le32(&out, static_cast<uint32_t>(v));
    put_le32(&out, amount);
    put_le32(&out, static_cast<uint32_t>(r.volume));
    put_le32(&out, 0);
  }
  return out;
}

inline int32_t day_date(const std::string &iso) {
  return std::stoi(iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2));
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

/* Runs argv[0] with argv, stdout and stderr into files; waits for it. */
inline Outcome run_program(const std::vector<std::string> &argv, const std::string &scratch) {
  std::string outPath = scratch + "/child.out", errPath = scratch + "/child.err";
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Outcome r;
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  r.out = read_file(outPath);
  r.err = read_file(errPath);
  return r;
}

#endif
