/*
** os_win32.cpp: the emulator's system calls on Windows.
** Paths come in UTF-8 and go to the wide (UTF-16) functions, so names in
** any script work whatever the machine's ANSI code page. Errors are told
** in the words the POSIX build uses, so messages read the same on both.
*/
#include "io/os.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <new>

/* ------------------------------------------------------------ conversions */

static std::wstring wide(const std::string &s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

static std::string narrow(const wchar_t *w, size_t len) {
  if (len == 0) return std::string();
  int wl = static_cast<int>(len);
  int n = WideCharToMultiByte(CP_UTF8, 0, w, wl, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, wl, &s[0], n, nullptr, nullptr);
  return s;
}

static std::string narrow(const wchar_t *w) { return narrow(w, wcslen(w)); }

/* The errno value of a Windows error, for the error words shared with POSIX. */
static int errno_of(DWORD e) {
  switch (e) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_BAD_NETPATH:
  case ERROR_INVALID_DRIVE: return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION: return EACCES;
  case ERROR_DIRECTORY: return ENOTDIR;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS: return EEXIST;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return ENOSPC;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY: return ENOMEM;
  case ERROR_WRITE_PROTECT: return EROFS;
  case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
  default: return EIO;
  }
}

static std::string last_error_text() { return oxel_os_error_text(errno_of(GetLastError())); }

std::string oxel_os_error_text(int code) {
  /* The C library's words differ between systems; these are the POSIX ones. */
  switch (code) {
  case ENOENT: return "No such file or directory";
  case EACCES: return "Permission denied";
  case ENOTDIR: return "Not a directory";
  case EISDIR: return "Is a directory";
  case EEXIST: return "File exists";
  case ENOSPC: return "No space left on device";
  case ENOMEM: return "Cannot allocate memory";
  case EROFS: return "Read-only file system";
  case ENAMETOOLONG: return "File name too long";
  case EIO: return "Input/output error";
  default: return strerror(code);
  }
}

/* ---------------------------------------------------------------- startup */

/* msvcrt's own parse of the wide command line, the twin of the argv it gives main. */
struct OxelStartupInfo {
  int newmode;
};
extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***env, int glob,
                              OxelStartupInfo *info);

static UINT g_savedOutputCp;

static void restore_console() {
  if (g_savedOutputCp) SetConsoleOutputCP(g_savedOutputCp);
}

/* Ctrl-C ends the process without atexit: the code page is set back here too. */
static BOOL WINAPI restore_console_on_break(DWORD event) {
  (void)event;
  restore_console();
  return FALSE; /* the next handler, then the default one that ends the process */
}

void oxel_os_start(int *argc, char ***argv) {
  int wargc = 0;
  wchar_t **wargv = nullptr, **wenv = nullptr;
  OxelStartupInfo info = {0};
  if (__wgetmainargs(&wargc, &wargv, &wenv, 0, &info) == 0 && wargv) {
    /* Kept for the whole run, as main's own argv is. */
    static std::vector<std::string> utf8;
    static std::vector<char *> ptrs;
    for (int i = 0; i < wargc; i++) utf8.push_back(narrow(wargv[i]));
    for (std::string &s : utf8) ptrs.push_back(&s[0]);
    ptrs.push_back(nullptr);
    *argc = wargc;
    *argv = ptrs.data();
  }
  /* Output bytes are the POSIX build's bytes: no "\r\n" for "\n". */
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  /* A console shows the UTF-8 text as it is; its code page is set back at exit. */
  if (oxel_os_is_terminal(stdout) || oxel_os_is_terminal(stderr)) {
    UINT cp = GetConsoleOutputCP();
    if (cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      g_savedOutputCp = cp;
      atexit(restore_console);
      SetConsoleCtrlHandler(restore_console_on_break, TRUE);
    }
  }
}

bool oxel_os_is_terminal(FILE *stream) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

unsigned oxel_os_cores() {
  DWORD_PTR process = 0, system = 0;
  unsigned n = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process; process &= process - 1) n++;
  return n ? n : 1;
}

/* ------------------------------------------------------------- libraries */

const char *oxel_os_plugin_file() { return "oxel.dll"; }

std::string oxel_os_exe_dir() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD got = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (got == 0) return "";
    if (got < buf.size()) {
      std::string exe = narrow(buf.data(), got);
      size_t cut = exe.find_last_of("\\/");
      return cut == std::string::npos ? "" : exe.substr(0, cut + 1);
    }
    buf.resize(buf.size() * 2);
  }
}

void *oxel_os_library_open(const std::string &path, std::string *why) {
  /* As the host does: the library by its path, never by a search of the PATH. */
  std::wstring w = wide(path);
  if (w.find_first_of(L"\\/") == std::wstring::npos) w = L".\\" + w;
  HMODULE h = LoadLibraryExW(w.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (h == nullptr) {
    DWORD e = GetLastError();
    wchar_t *msg = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, e, 0, reinterpret_cast<wchar_t *>(&msg), 0, nullptr);
    std::string text = msg ? narrow(msg) : "";
    if (msg) LocalFree(msg);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
      text.pop_back();
    *why = text.empty() ? "error " + std::to_string(e) : text;
  }
  return reinterpret_cast<void *>(h);
}

void *oxel_os_library_symbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void oxel_os_library_close(void *library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

/* ------------------------------------------------------------------ paths */

bool oxel_os_is_separator(char c) { return c == '/' || c == '\\'; }

std::string oxel_os_base_name(const std::string &path) {
  size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string oxel_os_join(const std::string &dir, const std::string &name) {
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\' || dir.back() == ':')
    return dir + name;
  size_t last = dir.find_last_of("/\\");
  return dir + (last != std::string::npos ? dir[last] : '\\') + name;
}

/* ------------------------------------------------------------------ files */

bool oxel_os_file_info(const std::string &path, OsFileInfo *info, std::string *why) {
  /* Backup semantics opens folders as well; the handle follows links. */
  HANDLE h =
      CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = last_error_text();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION fi;
  bool disk = GetFileType(h) == FILE_TYPE_DISK;
  bool ok = disk && GetFileInformationByHandle(h, &fi);
  CloseHandle(h);
  if (!ok) { /* a device such as NUL or CON */
    info->kind = OsKind::Other;
    info->device = info->index = 0;
    return true;
  }
  info->kind = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? OsKind::Folder : OsKind::File;
  info->device = fi.dwVolumeSerialNumber;
  info->index = (static_cast<uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
  info->size = (static_cast<uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
  return true;
}

bool oxel_os_folder_names(const std::string &dir, std::vector<std::string> *names,
                          std::string *why) {
  std::wstring pattern = wide(dir);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return true; /* an empty folder (a drive's root) */
    *why = oxel_os_error_text(errno_of(e));
    return false;
  }
  do {
    if (wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0)
      names->push_back(narrow(fd.cFileName));
  } while (FindNextFileW(h, &fd));
  bool ok = GetLastError() == ERROR_NO_MORE_FILES;
  if (!ok) *why = last_error_text();
  FindClose(h);
  return ok;
}

/* The pages come as they are touched: nothing to do ahead. */
void oxel_os_prefault(void *p, size_t n) { (void)p, (void)n; }

void oxel_os_huge_pages(void *p, size_t n) { (void)p, (void)n; }

bool oxel_os_read_file(const std::string &path, std::string *bytes, std::string *why) {
  std::wstring w = wide(path);
  DWORD attr = GetFileAttributesW(w.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) {
    *why = "read error: " + oxel_os_error_text(EISDIR);
    return false;
  }
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = "cannot open: " + last_error_text();
    return false;
  }
  std::string all;
  std::vector<char> buf(65536);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break; /* a pipe's writer is done */
      *why = "read error: " + last_error_text();
      CloseHandle(h);
      return false;
    }
    if (got == 0) break;
    all.append(buf.data(), got);
  }
  CloseHandle(h);
  *bytes = std::move(all);
  return true;
}

bool oxel_os_read_file_into(const std::string &path, OsFileBytes *b, std::string *why) {
  b->at = 0;
  bool ok = oxel_os_read_file(path, &b->store, why);
  b->size = b->store.size();
  return ok;
}

/* ---------------------------------------------------------------- outputs */

/*
** The temporary being written, for the console's interrupt handler. The
** handler runs on a thread of its own, so it is an ordinary thread taking
** the lock: the whole name, however long, is deleted, never a cut one. The
** temporary is opened with FILE_SHARE_DELETE, so the handler can delete it
** while it is open.
*/
static SRWLOCK g_pendingLock = SRWLOCK_INIT;
static std::wstring *g_pendingTemp; /* null or empty: none */

static BOOL WINAPI remove_temp_on_break(DWORD event) {
  (void)event;
  AcquireSRWLockExclusive(&g_pendingLock);
  if (g_pendingTemp && !g_pendingTemp->empty()) DeleteFileW(g_pendingTemp->c_str());
  ReleaseSRWLockExclusive(&g_pendingLock);
  return FALSE; /* the default handler ends the process */
}

static void set_pending_temp(const std::wstring &path) {
  static bool installed = false;
  if (!installed) SetConsoleCtrlHandler(remove_temp_on_break, TRUE), installed = true;
  AcquireSRWLockExclusive(&g_pendingLock);
  try {
    if (g_pendingTemp == nullptr) g_pendingTemp = new std::wstring;
    *g_pendingTemp = path;
  } catch (const std::bad_alloc &) { /* then no name at all rather than a cut one */
    if (g_pendingTemp) g_pendingTemp->clear();
  }
  ReleaseSRWLockExclusive(&g_pendingLock);
}

/*
** Temporaries are named ".BASE.tmpPID-XXXXXXXX" beside their target BASE:
** PID the writing process, eight hex digits. One that a killed run left is
** removed by the next output to the same target when all of these hold:
** its name is exactly of that pattern, it is a plain file (no folder, no
** link or other reparse point), its process is not running, and it has not
** changed for kStaleMinutes, so that a writer on another machine sharing
** the folder, whose pid means nothing here, keeps its temporary.
*/
static const ULONGLONG kStaleMinutes = 5;

/* The pid in name when it is a temporary of base's, else 0. */
static DWORD temp_owner(const std::wstring &name, const std::wstring &base) {
  std::wstring head = L"." + base + L".tmp";
  if (name.compare(0, head.size(), head) != 0) return 0;
  size_t i = head.size(), digits = 0;
  unsigned long long pid = 0;
  for (; i < name.size() && name[i] >= L'0' && name[i] <= L'9'; i++, digits++)
    if ((pid = pid * 10 + static_cast<unsigned>(name[i] - L'0')) > 0xFFFFFFFFull) return 0;
  if (digits == 0 || i + 9 != name.size() || name[i] != L'-') return 0;
  for (i++; i < name.size(); i++)
    if (!((name[i] >= L'0' && name[i] <= L'9') || (name[i] >= L'a' && name[i] <= L'f'))) return 0;
  return static_cast<DWORD>(pid);
}

static bool process_running(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (h == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER; /* denied: it runs */
  DWORD code = 0;
  bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
}

static ULONGLONG file_time(const FILETIME &t) {
  return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

static void remove_stale_temps(const std::wstring &dir, const std::wstring &base) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"." + base + L".tmp*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  FILETIME nowTime;
  GetSystemTimeAsFileTime(&nowTime);
  const ULONGLONG now = file_time(nowTime), stale = kStaleMinutes * 60 * 10000000ull;
  do {
    DWORD pid = temp_owner(fd.cFileName, base);
    if (pid == 0 || pid == GetCurrentProcessId()) continue;
    if (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    if (now < file_time(fd.ftLastWriteTime) + stale || process_running(pid)) continue;
    DeleteFileW((dir + fd.cFileName).c_str());
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

/*
** Whether the rename over target failed because another program holds it
** open. A sharing violation says so. Access denied (what the system says
** for a target open elsewhere) may also mean a read-only file or one we may
** not delete; those are told apart: not read-only, and either opening it to
** delete fails with a sharing violation, or the open works (we may delete
** it), so only an open handle elsewhere can have refused the rename.
*/
static bool in_use(const std::wstring &target, DWORD moveError) {
  if (moveError == ERROR_SHARING_VIOLATION || moveError == ERROR_LOCK_VIOLATION) return true;
  if (moveError != ERROR_ACCESS_DENIED) return false;
  DWORD attr = GetFileAttributesW(target.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES ||
      (attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return false;
  HANDLE h =
      CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return true;
}

static HANDLE handle_of(const OsOutput *o) { return reinterpret_cast<HANDLE>(o->handle); }

void oxel_os_output_stdout(OsOutput *o) {
  *o = OsOutput();
  o->handle = reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE));
  o->through = true;
}

static bool output_fail(const std::string &path, const std::string &why, std::string *err) {
  *err = path + ": " + why;
  return false;
}

/* A device or a pipe (NUL, CON, \\.\pipe\...): opened and written through. */
static bool open_through(const std::wstring &w, OsOutput *o) {
  HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(h) == FILE_TYPE_DISK) {
    CloseHandle(h);
    return false;
  }
  o->handle = reinterpret_cast<intptr_t>(h);
  o->through = true;
  return true;
}

bool oxel_os_output_open(const std::string &path, OsOutput *o, std::string *err) {
  *o = OsOutput();
  std::wstring target = wide(path);
  DWORD attr = GetFileAttributesW(target.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY))
    return output_fail(path, "is a folder; --out names the file to write", err);
  if (open_through(target, o)) return true;
  size_t cut = target.find_last_of(L"\\/:");
  std::wstring dir = cut == std::wstring::npos ? L"" : target.substr(0, cut + 1);
  std::wstring base = cut == std::wstring::npos ? target : target.substr(cut + 1);
  remove_stale_temps(dir, base);
  /* A fresh name beside the target: the same volume, so the move is a rename. */
  std::wstring tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD pid = GetCurrentProcessId(), seed = GetTickCount() ^ (pid << 16);
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; attempt++) {
    wchar_t suffix[40];
    _snwprintf(suffix, 40, L".tmp%lu-%08lx", static_cast<unsigned long>(pid),
               static_cast<unsigned long>(seed + attempt * 7919u));
    suffix[39] = L'\0';
    tmp = dir + L"." + base + suffix;
    h = CreateFileW(tmp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE)
    return output_fail(path, "cannot create a file in its folder: " + last_error_text(), err);
  set_pending_temp(tmp);
  o->handle = reinterpret_cast<intptr_t>(h);
  o->temp = narrow(tmp.data(), tmp.size());
  o->target = path;
  return true;
}

bool oxel_os_output_write(OsOutput *o, const char *p, size_t left, int *code) {
  while (left > 0) {
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left), put = 0;
    if (!WriteFile(handle_of(o), p, chunk, &put, nullptr) || put == 0) {
      *code = put == 0 && GetLastError() == 0 ? EIO : errno_of(GetLastError());
      return false;
    }
    p += put;
    left -= put;
  }
  return true;
}

int oxel_os_output_close(OsOutput *o, bool commit) {
  if (o->handle == -1) return 0;
  HANDLE h = handle_of(o);
  o->handle = -1;
  if (h == GetStdHandle(STD_OUTPUT_HANDLE)) return 0;
  int error = 0;
  if (commit && !o->temp.empty() && !FlushFileBuffers(h)) error = errno_of(GetLastError());
  if (!CloseHandle(h) && error == 0) error = errno_of(GetLastError());
  if (o->temp.empty()) return commit ? error : 0;
  std::wstring tmp = wide(o->temp), target = wide(o->target);
  if (commit && error == 0 &&
      !MoveFileExW(tmp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD e = GetLastError();
    error = errno_of(e);
    o->targetInUse = in_use(target, e);
  }
  if (!commit || error != 0) DeleteFileW(tmp.c_str());
  set_pending_temp(L"");
  o->temp.clear();
  return commit ? error : 0;
}

/* ------------------------------------------------------------------- text */

/* Length of the GBK character at s[i]: 1 for ASCII, 2 after a lead byte. */
static size_t gbk_char(const unsigned char *s, size_t i) {
  return s[i] < 0x81 || s[i] == 0xFF ? 1 : 2;
}

bool oxel_os_gbk_to_utf8(const std::string &bytes, bool partial, std::string *out) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(bytes.data());
  size_t n = bytes.size(), i = 0;
  while (i < n && i + gbk_char(s, i) <= n) i += gbk_char(s, i);
  if (i < n && !partial) return false; /* a lead byte with nothing after it */
  /* GBK's own bytes: 0x80 and 0xFF are no characters (code page 936 maps 0x80 to the euro). */
  for (size_t k = 0; k < i; k++)
    if (s[k] == 0x80 || s[k] == 0xFF) return false;
  if (i == 0) {
    out->clear();
    return true;
  }
  const char *p = bytes.data();
  int len = static_cast<int>(i);
  int wn = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, p, len, nullptr, 0);
  if (wn <= 0) return false;
  std::wstring w(static_cast<size_t>(wn), L'\0');
  MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, p, len, &w[0], wn);
  *out = narrow(w.data(), w.size());
  return true;
}

/* The GBK form of one UTF-16 character (one or two units); false when 936 has none. */
static bool gbk_of(const wchar_t *w, int units, std::string *out) {
  char b[8];
  BOOL usedDefault = FALSE;
  int n =
      WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, w, units, b, sizeof b, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  /* Private-use characters land in code page 936's user-defined areas, which GBK leaves empty. */
  if (units == 1 && w[0] >= 0xE000 && w[0] <= 0xF8FF) return false;
  /* 0x80 is the euro in code page 936 alone; GBK proper has no one-byte form above 0x7F. */
  if (n == 1 && static_cast<unsigned char>(b[0]) >= 0x80) return false;
  out->append(b, static_cast<size_t>(n));
  return true;
}

/*
** Character by character, so that the first one without a GBK form is
** found where it is; a conversion of the whole text would only say that
** some character was replaced.
*/
bool oxel_os_utf8_to_gbk(const std::string &utf8, std::string *out, size_t *bad) {
  std::string result;
  result.reserve(utf8.size());
  const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8.data());
  size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      result += static_cast<char>(s[i++]);
      continue;
    }
    size_t len = s[i] >= 0xF0 ? 4 : s[i] >= 0xE0 ? 3 : s[i] >= 0xC0 ? 2 : 1;
    wchar_t w[2];
    int units = len <= n - i ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data() + i,
                                                   static_cast<int>(len), w, 2)
                             : 0;
    if (units <= 0 || !gbk_of(w, units, &result)) return *bad = i, false;
    i += len;
  }
  out->append(result);
  return true;
}

bool oxel_os_crlf_text() { return true; }

bool oxel_os_ui_chinese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE; }
