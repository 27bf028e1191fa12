/*
** platform_win32.cpp: the Windows kernel calls and the DLL entry point.
*/
#include "tdx_core.h"
#include "platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

uint32_t oxel_platform_exe_name(char *buf, uint32_t cap) {
  if (!buf || cap == 0) return 0;
  return (uint32_t)GetModuleFileNameA(GetModuleHandleA(NULL), buf, (DWORD)cap);
}

uint32_t oxel_platform_tick(void) { return (uint32_t)GetTickCount(); }

/* The attributes alone: no file is opened. */
int oxel_platform_exists(const char *path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

/*
** Loading can never be refused by the plug-in: every reason answers TRUE.
** Thread attach and detach calls are switched off; the plug-in keeps no
** per-thread state.
*/
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    oxel_on_load();
  } else if (reason == DLL_PROCESS_DETACH) {
    oxel_on_unload();
  }
  return TRUE;
}
