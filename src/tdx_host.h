/*
** tdx_host.h: the host interface's module state, in one struct (the
** module keeps one instance; the test view is a copy of it), and the probe
** and load logs beside the host (tdx_probe.cpp). Internal to the host
** interface and its tests.
*/
#ifndef OXEL_TDX_HOST_H
#define OXEL_TDX_HOST_H

#include "tdx_core.h" /* OxelEngineCheckpoints */

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The host's buffer size for module names, terminator included. */
#define OXEL_NAME_CAP 260u

/*
** The probe: its two files beside the host, named once at load (paths is
** 0 when either name did not fit); whether the marker was looked for since
** load, and the tick of that look; the log, which once open stays open
** until unload.
*/
typedef struct OxelProbe {
  FILE *log;
  char markerPath[OXEL_NAME_CAP], logPath[OXEL_NAME_CAP];
  int32_t paths, looked;
  uint32_t tick;
} OxelProbe;

/*
** Answers that are small whole numbers (most are flags and counts), a byte
** a bar beside the floats they came from, copied to the host from the
** bytes: a quarter of the floats' bytes read on every request. Series s:
** the first valid[s] bars of its bytes hold its floats' values; stuck[s]
** says bar valid[s] is no whole number from -128 to 127 (the packing stops
** there until that bar changes). bytes null (cap 0) for none. The bytes are
** made while the floats are copied, by requests after an update that
** resumed (resumed: it started after bar 0), that is while the chart ticks;
** after a whole build the floats are copied as they are, so that a host
** feeding other bars every time pays nothing for them.
*/
#define OXEL_PACKED_SERIES 16
typedef struct OxelPacked {
  int8_t *bytes; /* series of cap bytes one after another */
  int32_t cap;
  int32_t resumed;
  int32_t valid[OXEL_PACKED_SERIES];
  uint8_t stuck[OXEL_PACKED_SERIES];
} OxelPacked;

/*
** The module state (invariants at the head of tdx_main.cpp). Pointers in a
** copy are borrowed: valid until the next call into the plug-in.
*/
typedef struct OxelHostState OxelHostState;
struct OxelHostState {
  /* The two feeds' blocks, each three columns of cacheBars doubles in the
     feed's input order: FeedA close, high, low (the block starts at colC);
     FeedB volume, amount, open (at colV). */
  double *colC, *colH, *colL;
  double *colV, *colA, *colO;
  /* After each block's doubles, the same three columns as the floats the
     host passed (their bits: what the next feed is compared with); null
     where the block is. */
  float *keptA, *keptB;
  int32_t cacheBars;  /* bars each existing block was allocated for */
  int32_t cacheCap;   /* bars of both caches; 0 after a failed growth */
  int32_t cacheLen;   /* bar count of the last FeedA that stored */
  int32_t cacheDirty; /* a feed stored data since the last engine build */
  /* The engine positions' answers, as the host is answered, from the
     windowed build over the columns: OXEL_ENGINE_HOST_COUNT series of
     engineLen floats, each engineStride floats after the one before (the
     bars of a whole build; more room once bars are appended), slot by slot
     (oxelEngineHostSlot); null and 0 at load and after a failed build. The
     engine itself is never kept: only what the host is answered from grows
     with the bars, and the checkpoints of the answers' build. */
  float *engineAnswers;
  int32_t engineLen;
  int32_t engineStride;
  OxelEngineCheckpoints *checkpoints;
  size_t checkpointBytes; /* the checkpoints' records (oxelEngineCheckpointsBytes) */
  uint32_t engineBuilds;  /* engine builds since load */
  /* The kept direct set, the host's answers of the last computation:
     OXEL_DIRECT_COUNT series of directLen floats, directStride apart, slot by slot
     (oxelDirectSlot), then the request series they came from as the host
     passed it; null and 0 for none. A request brings it up to date from
     the first bar of the request series or FeedA's columns that changed
     (nothing to compute when none did). */
  float *directSet;
  int32_t directLen;
  int32_t directStride;  /* the floats of a series, directLen or more; 0 for none */
  uint32_t directBuilds; /* direct-set computations since load */
  /* The first bar that changed since the engine's answers were made, of the
     six columns, and since the direct set was, of FeedA's three (0: all of
     them; INT32_MAX: none); the bar the last update of the engine's answers
     started computing at (0 for a whole build, a later bar when it resumed,
     the bar count when nothing had changed), and of the direct set's. */
  int32_t engineChanged, directChanged;
  int32_t engineFrom, directFrom;
  /* The engine's answers and the direct set's as bytes (OxelPacked). */
  OxelPacked enginePacked, directPacked;
  OxelProbe probe;
};

/* At load: the probe's paths, then one line in the load log beside the host. */
void oxel_probe_on_load(OxelProbe *probe);
/* One record of a call, once the marker has been seen (the log opened). */
void oxel_probe_call(OxelProbe *probe, const char *label, int32_t len, const float *out,
                     const float *inA, const float *inB, const float *inC);
void oxel_probe_close(OxelProbe *probe);

#ifdef __cplusplus
}
#endif

#endif
