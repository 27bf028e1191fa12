/*
** tdx_probe.cpp: the files the plug-in writes beside the host: the load
** log, one line per load, and the probe log, which traces every call once
** the marker file tdx_probe_on is there.
*/
#include "platform.h"
#include "tdx_host.h"

#include <string.h>

/*
** Directory of the host executable into name (OXEL_NAME_CAP characters).
** Returns the directory's length, or -1 when there is no name or it was cut
** short. The name is cut at its last separator; a name without one is used
** whole when wholeIfBare is set, and gives an empty directory otherwise.
*/
static int host_dir(char *name, int wholeIfBare) {
  uint32_t got = oxel_platform_exe_name(name, OXEL_NAME_CAP);
  if (got == 0 || got >= OXEL_NAME_CAP) return -1;
  name[got] = '\0';
  const char *cut = strrchr(name, OXEL_PATH_SEP);
  if (cut) return (int)(cut - name);
  return wholeIfBare ? (int)got : 0;
}

/*
** path = directory, separator, file; at most OXEL_NAME_CAP - 1 characters.
** The length is checked before anything is copied, so a directory at the
** limit can never write past path. Returns 0 when the path does not fit.
*/
static int join_path(char *path, const char *dir, int dirLen, const char *file) {
  size_t fileLen = strlen(file);
  if ((size_t)dirLen + 1u + fileLen > OXEL_NAME_CAP - 1u) return 0;
  memcpy(path, dir, (size_t)dirLen);
  path[dirLen] = OXEL_PATH_SEP;
  memcpy(path + dirLen + 1, file, fileLen + 1u);
  return 1;
}

/* The marker and log paths, from the host's folder (a bare name: no folder). */
static void probe_paths(OxelProbe *probe) {
  char dir[OXEL_NAME_CAP];
  int dirLen = host_dir(dir, 0);
  probe->paths = dirLen >= 0 && join_path(probe->markerPath, dir, dirLen, "tdx_probe_on") &&
                 join_path(probe->logPath, dir, dirLen, "tdx_probe.log");
}

/* The probe's paths, then one line per load; any failure only skips the line. */
void oxel_probe_on_load(OxelProbe *probe) {
  probe_paths(probe);
  char dir[OXEL_NAME_CAP], path[OXEL_NAME_CAP];
  int dirLen = host_dir(dir, 1);
  if (dirLen < 0 || !join_path(path, dir, dirLen, "tdx_dll_loaded.txt")) return;
  FILE *f = oxel_platform_append(path);
  if (!f) return;
  fprintf(f, "loaded at %lu\n", (unsigned long)oxel_platform_tick());
  fclose(f);
}

/*
** Opens the log when the marker is there. Until then the calls look for it
** with the platform's cheapest existence check, which still costs more
** than a call should: the first call after load looks, and then at most
** one call per OXEL_PROBE_LOOK_MS milliseconds of the tick.
*/
static void probe_open(OxelProbe *probe) {
  if (probe->log || !probe->paths) return;
  uint32_t now = oxel_platform_tick();
  if (probe->looked && (uint32_t)(now - probe->tick) < (uint32_t)OXEL_PROBE_LOOK_MS) return;
  probe->looked = 1;
  probe->tick = now;
  if (!oxel_platform_exists(probe->markerPath)) return;
  probe->log = oxel_platform_append(probe->logPath);
  if (!probe->log) return;
  fputs("\n===== probe start =====\n", probe->log); /* flushed by the record */
}

/* Element i of a probed array; a null array shows as -99999. */
static double probe_value(const float *x, int32_t i) { return x ? (double)x[i] : -99999.0; }

void oxel_probe_call(OxelProbe *probe, const char *label, int32_t len, const float *out,
                     const float *inA, const float *inB, const float *inC) {
  probe_open(probe);
  FILE *log = probe->log;
  if (!log) return;
  fprintf(log, "%s len=%d out=%p a=%p b=%p c=%p\n", label, (int)len, (const void *)out,
          (const void *)inA, (const void *)inB, (const void *)inC);
  if (len > 0) {
    int32_t last = len - 1;
    fprintf(log, "   a[0]=%.4f a[last]=%.4f\n", probe_value(inA, 0), probe_value(inA, last));
    fprintf(log, "   b[0]=%.4f b[last]=%.4f\n", probe_value(inB, 0), probe_value(inB, last));
    fprintf(log, "   c[0]=%.4f c[last]=%.4f\n", probe_value(inC, 0), probe_value(inC, last));
  }
  fflush(log);
}

void oxel_probe_close(OxelProbe *probe) {
  if (!probe->log) return;
  fclose(probe->log);
  probe->log = nullptr;
}
