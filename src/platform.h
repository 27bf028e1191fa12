/*
** platform.h: what the host interface needs from the operating system.
** Windows gives it through the kernel; Linux has stand-ins with the same
** result conventions, so that tdx_main.cpp has one code path for both.
*/
#ifndef OXEL_PLATFORM_H
#define OXEL_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Separator between a directory and a file name on this system. */
#if defined(_WIN32)
#define OXEL_PATH_SEP '\\'
#else
#define OXEL_PATH_SEP '/'
#endif

/*
** Full file name of the host executable into buf (cap characters), with the
** result of GetModuleFileNameA: the length written (buf is then
** NUL-terminated), 0 on failure, cap when the name was cut short.
*/
uint32_t oxel_platform_exe_name(char *buf, uint32_t cap);

/* Milliseconds since system start, wrapped to 32 bits. */
uint32_t oxel_platform_tick(void);

/* 1 when something exists at path (a file or a folder), else 0. */
int oxel_platform_exists(const char *path);

/*
** The file at path opened for appending, created when missing: only when it
** is a regular file (or is created as one); null for anything else and for
** any failure. A FIFO, a device or a pipe named as one of the plug-in's logs
** would block the host or take its output; it is skipped, as an unwritable
** log is.
*/
FILE *oxel_platform_append(const char *path);

/*
** The one lock of the host interface, held around each numbered function's
** work so that a host calling from several threads at once cannot overlap
** two of them. Statically initialised: nothing to make at load or to fail.
*/
void oxel_platform_lock(void);
void oxel_platform_unlock(void);

/*
** How often the probe may look for its marker: at most once per this many
** milliseconds of the tick (the first call after load always looks). Any
** look is a system call: GetFileAttributesA cost about 23 us under Wine,
** and access() 1 to 1.6 us on the Linux machines measured, more than a whole
** call that answers a few thousand bars otherwise takes, and a refresh makes
** 38 calls. The tick itself is read without entering the kernel.
*/
#define OXEL_PROBE_LOOK_MS 250

#ifdef __cplusplus
}
#endif

#endif
