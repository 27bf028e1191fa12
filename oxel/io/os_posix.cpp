/*
** os_posix.cpp: the emulator's system calls on Linux and other POSIX systems.
*/
#include "io/os.h"
#include "io/parallel.h"

#include <algorithm>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

void oxel_os_start(int *argc, char ***argv) {
  (void)argc;
  (void)argv;
}

bool oxel_os_is_terminal(FILE *stream) { return isatty(fileno(stream)) == 1; }

unsigned oxel_os_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

const char *oxel_os_plugin_file() { return "liboxel.so"; }

std::string oxel_os_exe_dir() {
  char buf[PATH_MAX];
  ssize_t len = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (len <= 0) return "";
  std::string exe(buf, static_cast<size_t>(len));
  return exe.substr(0, exe.find_last_of('/') + 1);
}

void *oxel_os_library_open(const std::string &path, std::string *why) {
  /* dlopen searches the library path for a name without a slash. */
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void *h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char *e = dlerror();
    *why = e ? e : "unknown error";
  }
  return h;
}

void *oxel_os_library_symbol(void *library, const char *name) { return dlsym(library, name); }

void oxel_os_library_close(void *library) {
  if (library) dlclose(library);
}

bool oxel_os_is_separator(char c) { return c == '/'; }

std::string oxel_os_base_name(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string oxel_os_join(const std::string &dir, const std::string &name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool oxel_os_file_info(const std::string &path, OsFileInfo *info, std::string *why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *why = oxel_os_error_text(errno);
    return false;
  }
  info->kind = S_ISREG(st.st_mode)   ? OsKind::File
               : S_ISDIR(st.st_mode) ? OsKind::Folder
                                     : OsKind::Other;
  info->device = static_cast<uint64_t>(st.st_dev);
  info->index = static_cast<uint64_t>(st.st_ino);
  info->size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool oxel_os_folder_names(const std::string &dir, std::vector<std::string> *names,
                          std::string *why) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) {
    *why = oxel_os_error_text(errno);
    return false;
  }
  while (struct dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
  closedir(d);
  return true;
}

/* Fresh memory is made present, and large files read, in parts of at least these sizes. */
static const size_t kPagesPart = 1u << 20, kPartBytes = 4u << 20;

/* The size of a huge page, where the system backs memory with them on request. */
static const size_t kHugePage = 2u << 20;

/* The pages of [p, p + n), rounded out to whole pages. */
static void page_range(void *p, size_t n, uintptr_t *first, uintptr_t *end) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t base = reinterpret_cast<uintptr_t>(p);
  *first = base / page * page, *end = (base + n + page - 1) / page * page;
}

/*
** Huge pages where the system gives them on request: a first touch then
** costs one fault for 2 MB instead of 512, and a long history's columns
** take a few hundred faults instead of tens of thousands.
*/
void oxel_os_huge_pages(void *p, size_t n) {
#ifdef MADV_HUGEPAGE
  if (n < kHugePage) return;
  uintptr_t first, end;
  page_range(p, n, &first, &end);
  madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
  (void)p, (void)n;
#endif
}

void oxel_os_prefault(void *p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  size_t parts = std::min<size_t>(oxel_work_cores(), n / kPagesPart);
  if (parts == 0) return;
  oxel_os_huge_pages(p, n);
  uintptr_t base = reinterpret_cast<uintptr_t>(p), first, end;
  page_range(p, n, &first, &end);
  /* The parts end on huge pages, so that no two threads fault the same one. */
  oxel_parallel(parts, [&](size_t k) {
    uintptr_t from = k == 0 ? first : (base + n / parts * k) / kHugePage * kHugePage;
    uintptr_t to = k + 1 == parts ? end : (base + n / parts * (k + 1)) / kHugePage * kHugePage;
    from = std::max(from, first), to = std::min(to, end);
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
  });
#else
  (void)p, (void)n;
#endif
}

/* Reads on from *have to the end of the file, growing all as needed; false with the reason. */
static bool read_on(int fd, std::string *all, size_t *have, std::string *why) {
  for (;;) {
    if (*have == all->size()) all->resize(all->size() * 2);
    ssize_t got = read(fd, &(*all)[*have], all->size() - *have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = "read error: " + oxel_os_error_text(errno);
      return false;
    }
    if (got == 0) return true;
    *have += static_cast<size_t>(got);
  }
}

/*
** A large file is read on several threads, a part each: fresh memory costs
** mostly its first touch, which the system then does for all the parts at
** once (the pages are made present before they are zeroed, part by part),
** and the copies from the system's cache run side by side. True when all
** size bytes came; false (nothing reported) when a part came short, as when
** the file shrinks meanwhile: the caller then reads it from the start.
*/
static bool read_parts(int fd, size_t size, std::string *all) {
  size_t parts = std::min<size_t>(oxel_work_cores(), size / kPartBytes);
  all->reserve(size + 1);
  oxel_os_prefault(&(*all)[0], size);
  all->resize(size + 1);
  std::vector<char> whole(parts, 1);
  oxel_parallel(parts, [&](size_t k) {
    size_t at = size / parts * k, end = k + 1 == parts ? size : size / parts * (k + 1);
    while (at < end) {
      ssize_t got = pread(fd, &(*all)[at], end - at, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      at += static_cast<size_t>(got);
    }
    whole[k] = at == end;
  });
  return std::find(whole.begin(), whole.end(), 0) == whole.end() &&
         lseek(fd, static_cast<off_t>(size), SEEK_SET) == static_cast<off_t>(size);
}

bool oxel_os_read_file(const std::string &path, std::string *bytes, std::string *why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot open: " + oxel_os_error_text(errno);
    return false;
  }
  /* Read straight into a string of the file's size (one more byte, so that
     the end is seen at once); a file that grows meanwhile is read on. */
  struct stat st;
  bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  size_t size = sized ? static_cast<size_t>(st.st_size) : 0, have = 0;
  std::string all;
  bool parts = size >= 2 * kPartBytes, ok = true;
  if (parts && read_parts(fd, size, &all)) {
    have = size;
  } else if (parts && lseek(fd, 0, SEEK_SET) != 0) {
    *why = "read error: " + oxel_os_error_text(errno);
    ok = false;
  } else {
    all.assign(size > 0 ? size + 1 : 65536, '\0');
  }
  ok = ok && read_on(fd, &all, &have, why);
  close(fd);
  if (!ok) return false;
  all.resize(have);
  *bytes = std::move(all);
  return true;
}

/*
** The system's copy into memory whose offset in its page is near the
** source's (the page cache's, a page's start) runs several times slower
** (its loads wait on its own stores to the same low address bits), so the
** bytes start half a page away from a page's start.
*/
bool oxel_os_read_file_into(const std::string &path, OsFileBytes *b, std::string *why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot open: " + oxel_os_error_text(errno);
    return false;
  }
  struct stat st;
  bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  size_t size = sized ? static_cast<size_t>(st.st_size) : 0;
  if (size >= 2 * kPartBytes) { /* in parts on several threads: not kept from file to file */
    close(fd);
    b->at = 0;
    bool ok = oxel_os_read_file(path, &b->store, why);
    b->size = b->store.size();
    return ok;
  }
  const size_t page = 4096;
  size_t want = (size > 0 ? size + 1 : 65536) + page; /* what was there before is read over */
  if (b->store.size() < want) b->store.resize(want);
  b->at = (page + page / 2 - reinterpret_cast<uintptr_t>(b->store.data()) % page) % page;
  size_t have = b->at;
  bool ok = read_on(fd, &b->store, &have, why);
  close(fd);
  b->size = have - b->at;
  return ok;
}

std::string oxel_os_error_text(int code) { return strerror(code); }

/* ---------------------------------------------------------------- outputs */

/*
** The temporary being written, for the signal handler: a fixed buffer, as
** the handler may only call async-signal-safe functions. One output at a
** time is written through a temporary.
*/
static char pendingTemp[PATH_MAX + 1];

static void remove_temp_and_die(int sig) {
  if (pendingTemp[0] != '\0') unlink(pendingTemp);
  signal(sig, SIG_DFL);
  raise(sig);
}

static const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

static void block_cleanup_signals(bool block, sigset_t *old) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kCleanupSignals) sigaddset(&set, s);
  sigprocmask(block ? SIG_BLOCK : SIG_SETMASK, block ? &set : old, block ? old : nullptr);
}

/* Sets (or with an empty path clears) the temporary the handler removes. */
static void set_pending_temp(const std::string &path) {
  static bool installed = false;
  if (!installed) {
    for (int s : kCleanupSignals) {
      struct sigaction old;
      /* A signal the caller chose to ignore stays ignored. */
      if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      struct sigaction sa;
      memset(&sa, 0, sizeof sa);
      sa.sa_handler = remove_temp_and_die;
      sigaction(s, &sa, nullptr);
    }
    installed = true;
  }
  size_t n = path.size() < PATH_MAX ? path.size() : PATH_MAX;
  memcpy(pendingTemp, path.data(), n);
  pendingTemp[n] = '\0';
}

/*
** The file a path names once symbolic links in its last part are followed;
** the path itself when it is no link. A relative link is taken from the
** link's folder.
*/
static std::string follow_links(const std::string &path) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    char buf[PATH_MAX];
    ssize_t n = readlink(p.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return p;
    std::string to(buf, static_cast<size_t>(n));
    size_t slash = p.find_last_of('/');
    if (to[0] != '/' && slash != std::string::npos) to = p.substr(0, slash + 1) + to;
    p = to;
  }
  return p;
}

/*
** Temporaries are named ".BASE.tmpPID-XXXXXX" beside their target BASE: PID
** the writing process, XXXXXX mkstemp's six letters or digits. One that a
** killed run left (SIGKILL cannot be caught) is removed by the next output
** to the same target when all of these hold: its name is exactly of that
** pattern, it is a regular file itself (lstat: a link of that name is
** neither followed nor removed), its process is not running here (a
** running one, of any user, is still writing it), and it has not changed
** for kStaleSeconds, so that a writer on another machine sharing the
** folder, whose pid means nothing here, keeps its temporary.
*/
static const time_t kStaleSeconds = 5 * 60;

/* The pid in name when it is a temporary of base's, else 0. */
static pid_t temp_owner(const char *name, const std::string &base) {
  std::string head = "." + base + ".tmp";
  if (strncmp(name, head.c_str(), head.size()) != 0) return 0;
  const char *p = name + head.size();
  long long pid = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; p++, digits++)
    if ((pid = pid * 10 + (*p - '0')) > INT_MAX) return 0;
  if (digits == 0 || *p++ != '-' || strlen(p) != 6) return 0;
  for (; *p; p++)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
      return 0;
  return static_cast<pid_t>(pid);
}

static void remove_stale_temps(const std::string &dir, const std::string &base) {
  DIR *d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  time_t now = time(nullptr);
  while (struct dirent *e = readdir(d)) {
    pid_t pid = temp_owner(e->d_name, base);
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        now - st.st_mtime < kStaleSeconds)
      continue;
    unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

/* The mode a newly created file gets (0666 less the umask). */
static mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

/*
** A fresh temporary beside target with the given mode; -1 with errno set.
** When it replaces a file of another owner (as root), it takes that owner
** where the system allows, before the mode, which a change of owner resets.
*/
static int create_temp(const std::string &target, mode_t mode, const struct stat *replaced,
                       std::string *temp) {
  size_t slash = target.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  remove_stale_temps(dir, base);
  std::string t = dir + "." + base + ".tmp" + std::to_string(getpid()) + "-XXXXXX";
  sigset_t old;
  block_cleanup_signals(true, &old);
  int fd = mkstemp(&t[0]);
  int saved = errno;
  if (fd >= 0 && replaced && (replaced->st_uid != geteuid() || replaced->st_gid != getegid()))
    (void)!fchown(fd, replaced->st_uid, replaced->st_gid);
  if (fd >= 0 && fchmod(fd, mode) != 0) saved = errno, close(fd), unlink(t.c_str()), fd = -1;
  if (fd >= 0) set_pending_temp(t), *temp = t;
  block_cleanup_signals(false, &old);
  errno = saved;
  return fd;
}

void oxel_os_output_stdout(OsOutput *o) {
  *o = OsOutput();
  o->handle = STDOUT_FILENO;
  o->through = true;
}

static bool output_fail(const std::string &path, const std::string &why, std::string *err) {
  *err = path + ": " + why;
  return false;
}

bool oxel_os_output_open(const std::string &path, OsOutput *o, std::string *err) {
  *o = OsOutput();
  std::string target = follow_links(path);
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT)
    return output_fail(path, "cannot write: " + oxel_os_error_text(errno), err);
  if (exists && S_ISDIR(st.st_mode))
    return output_fail(path, "is a folder; --out names the file to write", err);
  if (exists && !S_ISREG(st.st_mode)) { /* a FIFO, a device: nothing to replace */
    int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return output_fail(path, "cannot open: " + oxel_os_error_text(errno), err);
    o->handle = fd;
    o->through = true;
    return true;
  }
  int fd = create_temp(target, exists ? st.st_mode & 07777 : new_file_mode(),
                       exists ? &st : nullptr, &o->temp);
  if (fd < 0)
    return output_fail(path, "cannot create a file in its folder: " + oxel_os_error_text(errno),
                       err);
  o->handle = fd;
  o->target = target;
  return true;
}

bool oxel_os_output_write(OsOutput *o, const char *p, size_t left, int *code) {
  int fd = static_cast<int>(o->handle);
  while (left > 0) {
    ssize_t w = write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *code = w == 0 ? EIO : errno;
      return false;
    }
    p += w;
    left -= static_cast<size_t>(w);
    o->written += static_cast<uint64_t>(w);
  }
#ifdef SYNC_FILE_RANGE_WRITE
  /*
  ** A temporary is flushed to disk before it is renamed: start writing back
  ** what has piled up as it comes, so that the flush at the end waits for
  ** the last part only. Only a hint: its failure is the flush's to report.
  */
  static const uint64_t kSendBytes = 8u << 20;
  if (!o->temp.empty() && o->written - o->sent >= kSendBytes) {
    sync_file_range(fd, static_cast<off_t>(o->sent), static_cast<off_t>(o->written - o->sent),
                    SYNC_FILE_RANGE_WRITE);
    o->sent = o->written;
  }
#endif
  return true;
}

int oxel_os_output_close(OsOutput *o, bool commit) {
  if (o->handle < 0) return 0;
  int fd = static_cast<int>(o->handle), error = 0;
  o->handle = -1;
  if (fd == STDOUT_FILENO) return 0;
  if (commit && !o->temp.empty() && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (o->temp.empty()) return commit ? error : 0;
  sigset_t old;
  block_cleanup_signals(true, &old);
  if (commit && error == 0 && rename(o->temp.c_str(), o->target.c_str()) != 0) error = errno;
  if (!commit || error != 0) unlink(o->temp.c_str());
  set_pending_temp("");
  block_cleanup_signals(false, &old);
  o->temp.clear();
  return commit ? error : 0;
}

/*
** All of in through iconv from one encoding to another, appended to *out.
** 0 when whole; else the errno that stopped it (EILSEQ: no such character or
** not of the source encoding; EINVAL: a character cut at the end), with *stop
** the offset in the input where it stopped; -1 when iconv cannot convert.
*/
static int iconv_all(const char *to, const char *from, const std::string &in, std::string *out,
                     size_t *stop) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  std::vector<char> buf(4096);
  char *p = const_cast<char *>(in.data());
  size_t left = in.size();
  int err = 0;
  while (left > 0) {
    char *o = buf.data();
    size_t oLeft = buf.size();
    size_t r = iconv(cd, &p, &left, &o, &oLeft);
    out->append(buf.data(), buf.size() - oLeft);
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    err = errno;
    break;
  }
  iconv_close(cd);
  *stop = static_cast<size_t>(p - in.data());
  return err;
}

bool oxel_os_gbk_to_utf8(const std::string &bytes, bool partial, std::string *out) {
  std::string result;
  size_t stop = 0;
  const int err = iconv_all("UTF-8", "GBK", bytes, &result, &stop);
  const bool ok = err == 0 || (err == EINVAL && partial); /* EINVAL: a character cut at the end */
  if (ok) *out = std::move(result);
  return ok;
}

bool oxel_os_utf8_to_gbk(const std::string &utf8, std::string *out, size_t *bad) {
  std::string result;
  size_t stop = 0;
  const int err = iconv_all("GBK", "UTF-8", utf8, &result, &stop);
  if (err < 0) return *bad = 0, false;
  bool ok = err == 0;
  if (!ok) *bad = stop;
  /* The euro is 0x80 in code page 936 alone; GBK proper, and the readers here, have no such byte. */
  size_t euro = utf8.find("\xE2\x82\xAC");
  if (euro != std::string::npos && (ok || euro < *bad)) ok = false, *bad = euro;
  if (ok) out->append(result);
  return ok;
}

bool oxel_os_crlf_text() { return false; }

/* A Linux user picks Chinese outright (--lang zh, OXEL_LANG=zh): the output stays the same anywhere. */
bool oxel_os_ui_chinese() { return false; }
