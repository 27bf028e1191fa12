/*
** platform.h: what the host interface needs from the operating system.
** Windows gives it through the kernel; Linux has stand-ins with the same
** result conventions, so that tdx_main.cpp has one code path for both.
*/
#ifndef OXEL_PLATFORM_H
#define OXEL_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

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

#ifdef __cplusplus
}
#endif

#endif
