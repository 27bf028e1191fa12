/*
** platform_none.cpp: the platform layer of the Python extension, which has
** no host. No executable name means no folder beside a host, so the host
** interface never opens its load log or probe log here; nothing calls the
** load step anyway.
*/
#include "platform.h"

#include <pthread.h>

uint32_t oxel_platform_exe_name(char *buf, uint32_t cap) {
  (void)buf;
  (void)cap;
  return 0;
}

uint32_t oxel_platform_tick(void) { return 0; }

int oxel_platform_exists(const char *path) {
  (void)path;
  return 0;
}

FILE *oxel_platform_append(const char *path) {
  (void)path;
  return nullptr;
}

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

void oxel_platform_lock(void) { pthread_mutex_lock(&g_lock); }

void oxel_platform_unlock(void) { pthread_mutex_unlock(&g_lock); }
