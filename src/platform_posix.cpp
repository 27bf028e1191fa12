/*
** platform_posix.cpp: the Linux stand-ins for the Windows kernel calls, and
** the shared library's load and unload entry.
*/
#include "tdx_core.h"
#include "platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/*
** /proc/self/exe names the executable of the process that loaded us, as
** GetModuleFileNameA(GetModuleHandleA(NULL)) does on Windows. readlink does
** not terminate the name and never says whether it was cut; a result that
** fills the whole buffer leaves no room for the terminator and counts as cut.
*/
uint32_t oxel_platform_exe_name(char *buf, uint32_t cap) {
  if (!buf || cap == 0) return 0;
  ssize_t got = readlink("/proc/self/exe", buf, cap);
  if (got <= 0) {
    buf[0] = '\0';
    return 0;
  }
  if ((size_t)got >= cap) {
    buf[cap - 1] = '\0';
    return cap;
  }
  buf[got] = '\0';
  return (uint32_t)got;
}

/* One system call, no file opened. */
int oxel_platform_exists(const char *path) { return access(path, F_OK) == 0; }

/*
** Opened without blocking (a FIFO with no reader fails at once instead of
** waiting for one), never as a controlling terminal, then kept only when
** what was opened is a regular file.
*/
FILE *oxel_platform_append(const char *path) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  FILE *f = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) f = fdopen(fd, "ab");
  if (!f) close(fd);
  return f;
}

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

void oxel_platform_lock(void) { pthread_mutex_lock(&g_lock); }

void oxel_platform_unlock(void) { pthread_mutex_unlock(&g_lock); }

uint32_t oxel_platform_tick(void) {
  /* the coarse clock (a few milliseconds' grain, like GetTickCount's) is
     read without the fine one's counter: every call of the plug-in asks */
#if defined(CLOCK_MONOTONIC_COARSE)
  const clockid_t clock = CLOCK_MONOTONIC_COARSE;
#else
  const clockid_t clock = CLOCK_MONOTONIC;
#endif
  struct timespec ts;
  if (clock_gettime(clock, &ts) != 0 && clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
  return (uint32_t)ms; /* wraps after 49.7 days, like GetTickCount */
}

/* The shared library's stand-in for DllMain's process attach and detach. */
__attribute__((constructor)) static void oxel_posix_attach(void) { oxel_on_load(); }
__attribute__((destructor)) static void oxel_posix_detach(void) { oxel_on_unload(); }
