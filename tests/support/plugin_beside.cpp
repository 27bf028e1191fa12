/*
** plugin_beside.cpp: the host's way of loading the plug-in, Windows and
** Linux forms side by side.
*/
#include "support/plugin_beside.h"

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
const char kPluginFile[] = "oxel.dll";
static const char kSep = '\\';
#else
#include <dlfcn.h>
#include <unistd.h>
const char kPluginFile[] = "liboxel.so";
static const char kSep = '/';
#endif

/* Found on the first call and kept: a host under test may have no heap left later. */
const char *own_dir(void) {
  static char dir[1024];
  static int known = 0;
  if (known) return dir;
  char name[1024];
#if defined(_WIN32)
  DWORD n = GetModuleFileNameA(NULL, name, sizeof name);
#else
  // readlink writes no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", name, sizeof name - 1);
#endif
  // GetModuleFileNameA returns 0 on failure and the buffer size when it cuts the name; readlink
  // returns -1 on failure. These all become the empty name, so the folder is "".
  if (n <= 0 || (size_t)n >= sizeof name) n = 0;
  name[n] = '\0';
  char *cut = strrchr(name, kSep);
  if (cut)
    cut[1] = '\0';
  else
    name[0] = '\0';
  snprintf(dir, sizeof dir, "%s", name);
  known = 1;
  return dir;
}

void path_beside(char *buf, size_t cap, const char *file) {
  // With an unknown folder the bare file name is left, and the system loader looks for it along
  // its own search path.
  snprintf(buf, cap, "%s%s", own_dir(), file);
}

int host_lib_load(HostLib *lib) { return host_lib_load_file(lib, kPluginFile); }
int host_lib_unload(HostLib *lib) { return host_lib_unload_file(lib, kPluginFile); }

int host_lib_load_file(HostLib *lib, const char *file) {
  char path[1100];
  // own_dir() gives at most 1023 characters, which leaves 76 for the file name.
  path_beside(path, sizeof path, file);
#if defined(_WIN32)
  HMODULE h = LoadLibraryA(path);
  lib->handle = (void *)h;
  lib->reg = h ? (RegisterFn)(void *)GetProcAddress(h, "RegisterTdxFunc") : NULL;
  if (!lib->handle || !lib->reg) fprintf(stderr, "cannot load %s\n", path);
#else
  lib->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  lib->reg = lib->handle ? (RegisterFn)dlsym(lib->handle, "RegisterTdxFunc") : NULL;
  if (!lib->handle || !lib->reg) {
    const char *why = dlerror();
    fprintf(stderr, "cannot load %s: %s\n", path, why ? why : "no RegisterTdxFunc");
  }
#endif
  return lib->handle && lib->reg;
}

int host_lib_unload_file(HostLib *lib, const char *file) {
#if defined(_WIN32)
  int ok = FreeLibrary((HMODULE)lib->handle) != 0;
  // GetModuleHandleA neither loads nor adds a reference, so a non-null answer means something
  // still holds the library.
  return ok && GetModuleHandleA(file) == NULL;
#else
  int ok = dlclose(lib->handle) == 0;
  char path[1100];
  path_beside(path, sizeof path, file);
  // RTLD_NOLOAD gives a handle only when the library is still resident, but that handle counts as
  // a reference and must be closed again.
  void *again = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (again) dlclose(again);
  return ok && again == NULL;
#endif
}

FuncInfo *host_lib_register(const HostLib *lib) {
  FuncInfo *table = NULL;
  // Any result but 1 is a refusal, even if the table pointer was set.
  return lib->reg(&table) == 1 ? table : NULL;
}
