/*
** platform_win32.cpp: the Windows kernel calls and the DLL entry point.
*/
#include "tdx_core.h"
#include "platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

uint32_t oxel_platform_exe_name(char *buf, uint32_t cap) {
  if (!buf || cap == 0) return 0;
  return (uint32_t)GetModuleFileNameA(GetModuleHandleA(NULL), buf, (DWORD)cap);
}

uint32_t oxel_platform_tick(void) { return (uint32_t)GetTickCount(); }

/*
** A critical section, made at load and deleted at unload (DllMain, below):
** taken and left without a waiter, it is one interlocked step each way in
** the process itself, where Wine's slim lock also looks for threads to wake
** on every release (about 50 ns a call under Wine, with 38 calls a refresh).
*/
static CRITICAL_SECTION g_lock;

void oxel_platform_lock(void) { EnterCriticalSection(&g_lock); }

void oxel_platform_unlock(void) { LeaveCriticalSection(&g_lock); }

/* The attributes alone: no file is opened. */
int oxel_platform_exists(const char *path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

/*
** A disk file only. The attributes are looked at first, since opening some
** things blocks (Wine opens a Unix FIFO as a file, and waits for a reader;
** it reports the FIFO's attributes as invalid, a missing file as not
** found); what was opened must then be a disk file, not a named pipe, a
** console or another device. The handle becomes a C stream in append mode,
** as fopen(path, "ab") would make it.
*/
FILE *oxel_platform_append(const char *path) {
  DWORD attrs = GetFileAttributesA(path);
  if (attrs == INVALID_FILE_ATTRIBUTES ? GetLastError() != ERROR_FILE_NOT_FOUND
                                       : (attrs & (FILE_ATTRIBUTE_DIRECTORY |
                                                   FILE_ATTRIBUTE_DEVICE)) != 0)
    return NULL;
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return NULL;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return NULL;
  }
  int fd = _open_osfhandle((intptr_t)h, _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return NULL;
  }
  FILE *f = _fdopen(fd, "ab");
  if (!f) _close(fd);
  return f;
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
    InitializeCriticalSection(&g_lock);
    oxel_on_load();
  } else if (reason == DLL_PROCESS_DETACH) {
    oxel_on_unload();
    DeleteCriticalSection(&g_lock);
  }
  return TRUE;
}
