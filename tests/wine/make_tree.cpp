/*
** make_tree.cpp: a market folder as a Windows user has one, for the
** comparisons of oxel.exe with the Linux build. Written with the wide
** (UTF-16) calls, under a folder with a Chinese name:
**
**   新建文件夹/vipdoc/sh/lday/sh600000.day   the bundled daily bars as .day records
**   新建文件夹/vipdoc/sz/lday/sz000151.day
**   新建文件夹/vipdoc/sh/lday/sh600001.day   a record and a half: unreadable
**   新建文件夹/vipdoc/sh/lday/说明.md          not a bar file
**   新建文件夹/自选股/平安银行.csv             a file with a Chinese name
**   新建文件夹/导出/SH#600000.txt             the host's text export, in GBK
**   新建文件夹/导出/SH#600001.txt, SH#600002.txt  exports broken by a byte that is not
**                                            GBK, and by a GB18030 four-byte character
**
**   make_tree OUT_DIR DATA_DIR
*/
#include "io/read.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

static std::wstring wide(const std::string &s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

static std::string gbk(const std::wstring &w) {
  int n = WideCharToMultiByte(936, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(936, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

static bool make_dirs(const std::wstring &path) {
  for (size_t at = path.find_first_of(L"\\/", 3);; at = path.find_first_of(L"\\/", at + 1)) {
    std::wstring part = path.substr(0, at);
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
    if (at == std::wstring::npos) return true;
  }
}

static bool put(const std::wstring &path, const std::string &bytes) {
  FILE *f = _wfopen(path.c_str(), L"wb");
  bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && fclose(f) != 0) ok = false;
  if (!ok) fwprintf(stderr, L"cannot write %ls\n", path.c_str());
  return ok;
}

static void le32(std::string *out, uint32_t v) {
  for (int k = 0; k < 4; k++) out->push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

static uint32_t cents(double x) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::llround(x * 100)));
}

/* The bars as the host's 32-byte .day records. */
static std::string day_bytes(const InstrumentBars &b) {
  std::string out;
  for (size_t i = 0; i < b.dates.size(); i++) {
    std::string d = b.dates[i].substr(0, 4) + b.dates[i].substr(5, 2) + b.dates[i].substr(8, 2);
    le32(&out, static_cast<uint32_t>(std::stoul(d)));
    for (double p : {b.open[i], b.high[i], b.low[i], b.close[i]}) le32(&out, cents(p));
    float amount = static_cast<float>(b.amount[i]);
    uint32_t a;
    memcpy(&a, &amount, sizeof a);
    le32(&out, a);
    le32(&out, static_cast<uint32_t>(std::llround(b.volume[i])));
    le32(&out, 0);
  }
  return out;
}

/* The first rows of the bars as the text export writes them, in GBK. */
static std::string text_export(const InstrumentBars &b, size_t rows) {
  std::wstring t =
      L"600000 浦发银行 日线 前复权\r\n"
      L"      日期\t    开盘\t    最高\t    最低\t    收盘\t    成交量\t    成交额\r\n";
  char line[256];
  for (size_t i = 0; i < rows && i < b.dates.size(); i++) {
    snprintf(line, sizeof line, "%s\t%.2f\t%.2f\t%.2f\t%.2f\t%.0f\t%.2f\r\n", b.dates[i].c_str(),
             b.open[i], b.high[i], b.low[i], b.close[i], b.volume[i], b.amount[i]);
    t += wide(line);
  }
  t += L"数据来源:导出\r\n";
  return gbk(t);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: make_tree OUT_DIR DATA_DIR\n");
    return 2;
  }
  std::wstring root = wide(argv[1]) + L"\\新建文件夹";
  std::string data = argv[2], err;
  InstrumentBars sh, sz;
  if (!oxel_read_bars(data + "/600000.SH.day.csv", &sh, &err) ||
      !oxel_read_bars(data + "/000151.SZ.day.csv", &sz, &err)) {
    fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  std::string szCsv;
  FILE *f = fopen((data + "/000151.SZ.day.csv").c_str(), "rb");
  for (int c; f && (c = fgetc(f)) != EOF;) szCsv.push_back(static_cast<char>(c));
  if (f) fclose(f);
  std::wstring lday = root + L"\\vipdoc\\sh\\lday", szday = root + L"\\vipdoc\\sz\\lday";
  bool ok = make_dirs(lday) && make_dirs(szday) && make_dirs(root + L"\\自选股") &&
            make_dirs(root + L"\\导出") && put(lday + L"\\sh600000.day", day_bytes(sh)) &&
            put(szday + L"\\sz000151.day", day_bytes(sz)) &&
            put(lday + L"\\sh600001.day", day_bytes(sh).substr(0, 48)) &&
            put(lday + L"\\说明.md", "not bars\n") &&
            put(root + L"\\自选股\\平安银行.csv", szCsv) &&
            put(root + L"\\导出\\SH#600000.txt", text_export(sh, 400)) &&
            put(root + L"\\导出\\SH#600001.txt", text_export(sh, 20) + "\xFF\xFF\r\n") &&
            put(root + L"\\导出\\SH#600002.txt", text_export(sh, 20) + "\x81\x30\x81\x30\r\n");
  return ok ? 0 : 1;
}
