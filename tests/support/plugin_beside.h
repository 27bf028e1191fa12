/*
** plugin_beside.h: loading the plug-in the way the charting host does, for
** the stand-in hosts (the Wine test host and its native twin, the soak, the
** timing host): the library from the executable's own folder (oxel.dll with
** LoadLibraryA on Windows, liboxel.so with dlopen elsewhere), its one
** export RegisterTdxFunc looked up by name, and the table taken from it.
*/
#ifndef OXEL_SUPPORT_PLUGIN_BESIDE_H
#define OXEL_SUPPORT_PLUGIN_BESIDE_H

#include "oxel.h"

#include <stddef.h>

typedef int32_t(OXEL_CDECL *RegisterFn)(FuncInfo **);

/* The plug-in's file name on this system: oxel.dll or liboxel.so. */
extern const char kPluginFile[];

/* The folder of this executable, with a trailing separator ("" when unknown). */
const char *own_dir(void);
/* own_dir() followed by file, into buf. */
void path_beside(char *buf, size_t cap, const char *file);

typedef struct HostLib {
  void *handle;
  RegisterFn reg;
} HostLib;

/* Loads the plug-in beside the executable; 0, with a line on stderr, when it cannot. */
int host_lib_load(HostLib *lib);
/* Unloads it; 1 when the library is really gone from the process. */
int host_lib_unload(HostLib *lib);
/* The same for a copy of the plug-in beside the executable named file. */
int host_lib_load_file(HostLib *lib, const char *file);
int host_lib_unload_file(HostLib *lib, const char *file);
/* The table RegisterTdxFunc hands out, or null when it refuses. */
FuncInfo *host_lib_register(const HostLib *lib);

#endif
