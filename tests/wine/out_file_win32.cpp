/*
** out_file_win32.cpp: oxel.exe's outputs on Windows, where another program
** can hold a file open so that it cannot be replaced (a spreadsheet holds
** the CSV it shows), and where paths have their own separator.
**   - a target held open without FILE_SHARE_DELETE: the write fails saying
**     the file is in use and was left as it was; no temporary stays;
**   - temporaries that a killed run left: the next write to the target
**     removes those of its exact pattern whose process is gone and that
**     have not changed for minutes, and nothing else;
**   - folder walks join names with the separator the folder was given with.
** Built for Windows and run under Wine.
**   out_file_win32 [wait]     ("wait": a child that sleeps until it is ended)
** Exit status 0 when every check holds; 1 with each failure printed.
*/
#include "io/os.h"
#include "scan/scan.h"
#include "io/write.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const std::string &what) {
  if (ok) return;
  std::printf("FAILED: %s\n", what.c_str());
  failures++;
}

std::wstring wide(const std::string &s) {
  return std::wstring(s.begin(), s.end()); /* ASCII paths only here */
}

std::string read_all(const std::string &path) {
  std::string bytes, why;
  return oxel_os_read_file(path, &bytes, &why) ? bytes : "(unreadable: " + why + ")";
}

bool put(const std::string &path, const std::string &bytes) {
  std::string err;
  return oxel_write_file(path, bytes, &err);
}

/* The names in dir matching pattern (FindFirstFile's wildcards), sorted. */
std::vector<std::string> names(const std::string &dir, const std::string &pattern) {
  std::vector<std::string> out;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\" + pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do out.push_back(fd.cFileName);
  while (FindNextFileA(h, &fd));
  FindClose(h);
  std::sort(out.begin(), out.end());
  return out;
}

void make_old(const std::string &path, bool folder) {
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime, t.HighPart = now.dwHighDateTime;
  t.QuadPart -= 10ull * 60 * 10000000; /* ten minutes ago */
  FILETIME old;
  old.dwLowDateTime = t.LowPart, old.dwHighDateTime = t.HighPart;
  check(h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, nullptr, &old), "aging " + path);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

/* This program again, waiting: a process that runs until it is ended. */
PROCESS_INFORMATION start_waiting() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string cmd = std::string("\"") + self + "\" wait";
  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  memset(&pi, 0, sizeof pi);
  check(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi),
        "starting a child");
  return pi;
}

void held_target(const std::string &dir) {
  std::string target = dir + "\\held.csv";
  check(put(target, "old\n"), "first write");
  /* as a spreadsheet opens it: readers and writers welcome, deleting not */
  HANDLE held = CreateFileW(wide(target).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  check(held != INVALID_HANDLE_VALUE, "holding the target open");
  std::string err;
  bool ok = oxel_write_file(target, "new\n", &err);
  check(!ok, "a write over a held file reports a failure");
  check(err == target +
                   ": in use by another program, so left as it was; close it there, then write "
                   "again",
        "the message says the target is in use: " + err);
  CloseHandle(held);
  check(read_all(target) == "old\n", "the held target left as it was");
  check(names(dir, ".held.csv.tmp*").empty(), "no temporary left beside the held target");
  check(put(target, "new\n") && read_all(target) == "new\n", "the write once it is closed");
  /*
  ** held by a program that lets it be deleted: replaced where the system
  ** renames over open files; where it does not (Wine), in use as above
  */
  held = CreateFileW(wide(target).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  err.clear();
  ok = oxel_write_file(target, "newer\n", &err);
  CloseHandle(held);
  check(ok ? read_all(target) == "newer\n"
           : err.find(": in use by another program, so left as it was") != std::string::npos &&
                 read_all(target) == "new\n",
        "a target held open, deleting shared: " + err);
  /* a read-only target is not in use: the system's words */
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
  err.clear();
  ok = oxel_write_file(target, "newest\n", &err);
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  check(ok || err.find("in use") == std::string::npos, "a read-only target: " + err);
}

void stale_temps(const std::string &dir) {
  PROCESS_INFORMATION running = start_waiting(), ended = start_waiting();
  TerminateProcess(ended.hProcess, 0);
  WaitForSingleObject(ended.hProcess, 10000);
  CloseHandle(ended.hProcess), CloseHandle(ended.hThread);
  std::string gone = std::to_string(ended.dwProcessId), alive = std::to_string(running.dwProcessId);
  struct Leftover {
    std::string name;
    bool folder, old, removed;
  } cases[] = {
      {".out.csv.tmp" + gone + "-0000abcd", false, true, true},
      {".out.csv.tmp" + gone + "-0000abce", false, false, false}, /* changed lately */
      {".out.csv.tmp" + alive + "-0000abcd", false, true, false}, /* its writer runs */
      {".out.csv.tmp" + gone + "-0000abcf", true, true, false},   /* a folder */
      {".out.csv.tmp" + gone + "-0000abc", false, true, false},   /* seven digits */
      {".out.csv.tmp" + gone + "-0000abcg", false, true, false},
      {".out.csv.tmp-0000abcd", false, true, false},
      {".other.csv.tmp" + gone + "-0000abcd", false, true, false},
  };
  for (const Leftover &c : cases) {
    std::string p = dir + "\\" + c.name;
    if (c.folder)
      check(CreateDirectoryA(p.c_str(), nullptr) != 0, "making " + p);
    else
      check(put(p, "left\n"), "making " + p);
    if (c.old) make_old(p, c.folder);
  }
  check(put(dir + "\\out.csv", "new\n"), "the write after a killed run");
  std::vector<std::string> want;
  for (const Leftover &c : cases)
    if (!c.removed && c.name.rfind(".out.csv", 0) == 0) want.push_back(c.name);
  std::sort(want.begin(), want.end());
  std::vector<std::string> got = names(dir, ".out.csv.tmp*");
  std::string list;
  for (const std::string &n : got) list += " " + n;
  check(got == want, "the stale temporaries removed, the others kept:" + list);
  check(read_all(dir + "\\out.csv") == "new\n", "the target written");
  TerminateProcess(running.hProcess, 0);
  WaitForSingleObject(running.hProcess, 10000);
  CloseHandle(running.hProcess), CloseHandle(running.hThread);
}

void separators(const std::string &dir) {
  const struct {
    const char *dir, *name, *joined;
  } cases[] = {
      {"D:\\data\\vipdoc", "sh", "D:\\data\\vipdoc\\sh"},
      {"D:/data/vipdoc", "sh", "D:/data/vipdoc/sh"},
      {"D:\\", "sh", "D:\\sh"},
      {"D:", "sh", "D:sh"},
      {"vipdoc", "sh", "vipdoc\\sh"},
      {"a/b\\c", "d", "a/b\\c\\d"},
      {"", "sh", "sh"},
      {"/tmp/x/", "sh", "/tmp/x/sh"},
  };
  for (const auto &c : cases)
    check(oxel_os_join(c.dir, c.name) == c.joined,
          std::string("join ") + c.dir + " + " + c.name + ": " + oxel_os_join(c.dir, c.name));
  /* a walk of a folder given with backslashes names its files with them */
  std::string root = dir + "\\vipdoc";
  CreateDirectoryA(root.c_str(), nullptr);
  CreateDirectoryA((root + "\\sh").c_str(), nullptr);
  CreateDirectoryA((root + "\\sh\\lday").c_str(), nullptr);
  put(root + "\\sh\\lday\\sh600000.day", "");
  std::vector<std::string> files, errors;
  oxel_scan_files({root}, &files, &errors);
  check(files == std::vector<std::string>{root + "\\sh\\lday\\sh600000.day"},
        "the walk's paths: " + (files.empty() ? std::string("none") : files[0]));
}

} // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "wait") == 0) {
    Sleep(INFINITE);
    return 0;
  }
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string dir = std::string(base) + "oxel_out_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  for (const std::string &n : names(dir, "*")) { /* a run before under the same pid */
    if (n == "." || n == "..") continue;
    RemoveDirectoryA((dir + "\\" + n).c_str());
    DeleteFileA((dir + "\\" + n).c_str());
  }
  held_target(dir);
  stale_temps(dir);
  separators(dir);
  std::printf("%s\n", failures ? "out_file_win32: failures" : "out_file_win32: all checks hold");
  return failures ? 1 : 0;
}
