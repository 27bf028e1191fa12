/*
** write_file.cpp: all-or-nothing file output.
** The content goes to a temporary file beside the target, is flushed to
** disk, and only then renamed over the target; any failure removes the
** temporary file, so readers of path see the old file or the whole new one.
*/
#include "write.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static bool write_all(int fd, const std::string &content) {
  const char *p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t w = write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = EIO;
    if (w <= 0) return false;
    p += w;
    left -= static_cast<size_t>(w);
  }
  return true;
}

/* The mode a newly created file gets (0666 less the umask). */
static mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool oxel_write_file(const std::string &path, const std::string &content, std::string *err) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmp = dir + "." + base + ".tmpXXXXXX";
  int fd = mkstemp(&tmp[0]);
  if (fd < 0) {
    *err = path + ": cannot create a file in its folder: " + strerror(errno);
    return false;
  }
  bool ok = write_all(fd, content) && fchmod(fd, new_file_mode()) == 0 && fsync(fd) == 0;
  int saved = ok ? 0 : errno;
  if (close(fd) != 0 && ok) ok = false, saved = errno;
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
  if (ok) saved = errno;
  unlink(tmp.c_str());
  *err = path + ": cannot write: " + strerror(saved);
  return false;
}
