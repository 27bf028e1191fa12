/*
** os_posix.cpp: the emulator's system calls on Linux and other POSIX systems.
*/
#include "os.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

// Nothing needs preparing here; the arguments stay as they were passed.
void oxel_os_start(int *argc, char ***argv) {
  (void)argc;
  (void)argv;
}

bool oxel_os_is_terminal(FILE *stream) { return isatty(fileno(stream)) == 1; }

const char *oxel_os_plugin_file() { return "liboxel.so"; }

std::string oxel_os_exe_dir() {
  char buf[PATH_MAX];
  // readlink does not terminate its result, so the string is built from the returned length. Where
  // this link does not exist the call fails and the folder is reported as empty.
  ssize_t len = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (len <= 0) return "";
  std::string exe(buf, static_cast<size_t>(len));
  // The final slash is kept, so a file name can be appended directly: /opt/x/oxel gives /opt/x/.
  return exe.substr(0, exe.find_last_of('/') + 1);
}

void *oxel_os_library_open(const std::string &path, std::string *why) {
  /* dlopen searches the library path for a name without a slash. */
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
  // the library's symbols from resolving references in libraries loaded later.
  void *h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    // Reading dlerror also clears it, so the pointer is fetched once and then tested.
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

// A path ending in a slash gives an empty name.
std::string oxel_os_base_name(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool oxel_os_file_info(const std::string &path, OsFileInfo *info, std::string *why) {
  // stat follows symbolic links, so a link and its target report the same device and index.
  // oxel_out_not_an_input relies on that pair to recognise an input under another name.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *why = oxel_os_error_text(errno);
    return false;
  }
  info->kind = S_ISREG(st.st_mode) ? OsKind::File : S_ISDIR(st.st_mode) ? OsKind::Folder
                                                                        : OsKind::Other;
  info->device = static_cast<uint64_t>(st.st_dev);
  info->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

// Names are appended to what the vector already holds, without the folder in front and in whatever
// order readdir gives them.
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

bool oxel_os_read_file(const std::string &path, std::string *bytes, std::string *why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot open: " + oxel_os_error_text(errno);
    return false;
  }
  std::string all;
  char buf[65536];
  for (;;) {
    ssize_t got = read(fd, buf, sizeof buf);
    // A signal arrived before any data was read; nothing is lost, so the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = "read error: " + oxel_os_error_text(errno);
      // Closed only after the message is made, since close may change errno.
      close(fd);
      return false;
    }
    if (got == 0) break;
    all.append(buf, static_cast<size_t>(got));
  }
  close(fd);
  *bytes = std::move(all);
  return true;
}

std::string oxel_os_error_text(int code) { return strerror(code); }

// With partial set, a character cut off at the end is dropped and the rest returned; an invalid
// sequence fails either way. On failure out is left untouched.
bool oxel_os_gbk_to_utf8(const std::string &bytes, bool partial, std::string *out) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result;
  std::vector<char> buf(4096);
  // iconv takes a non-const pointer but does not modify the input bytes.
  char *in = const_cast<char *>(bytes.data());
  size_t inLeft = bytes.size();
  bool ok = true;
  while (inLeft > 0) {
    char *o = buf.data();
    size_t oLeft = buf.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    // Kept before the result is checked, because iconv may have converted part of the input before
    // stopping.
    result.append(buf.data(), buf.size() - oLeft);
    if (r != static_cast<size_t>(-1)) continue;
    // The output buffer is full. iconv has already advanced in and inLeft, so the next round
    // continues from there with an emptied buffer.
    if (errno == E2BIG) continue;
    ok = errno == EINVAL && partial; /* EINVAL: a character cut at the end */
    break;
  }
  iconv_close(cd);
  if (ok) *out = std::move(result);
  return ok;
}
