/*
** oxel_test.h: the test hooks and seams, for the tests and benchmarks
** only: the host interface's state and reset, the allocation seam's fault
** injection and counters, and the direct set's entry points that only the
** tests compare (the answer routine uses the others). The Linux library
** exports the hooks, because the host tests drive the library the emulator
** loads; the shipped DLL exports none of them (oxel.def), and its
** test-only build (tests/wine/faults.cmake) exports the seam.
*/
#ifndef OXEL_TEST_H
#define OXEL_TEST_H

#include "tdx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
** Test-only copy of the host interface's module state (tdx_host.h; the
** Linux library exports it, the DLL does not).
*/
typedef struct OxelHostState OxelHostState;
OXEL_API void oxelTestHostState(OxelHostState *state);
/* Unload steps, then all module state back to load time (probe log closed). */
OXEL_API void oxelTestReset(void);


/*
** The direct set with the answers as the host is answered (each value as
** oxelHostFloat gives it, the same bits as converting the doubles): out
** holds OXEL_DIRECT_COUNT series of n floats one after another, slot by
** slot, and scratch OXEL_DIRECT_HOST_SCRATCH series of n doubles; all
** distinct from each other and from the inputs. Allocates nothing; 0 only
** for n < 1 or a null pointer.
*/
#define OXEL_DIRECT_HOST_SCRATCH 6
int32_t oxelDirectComputeHost(int32_t n, const double *req, const double *C, const double *H,
                              const double *L, float *out, double *scratch);

/*
** The direct set chunk by chunk (oxelDirectChunkScratch(n, chunk) doubles
** of scratch, tdx_core.h), with the same bits as over the whole series:
** the doubles' form writes out as oxelDirectComputeAll does; the host's
** form widens its float request series a chunk at a time and writes out as
** oxelDirectComputeHost does, as the host interface's kept set is made.
** scratch is distinct from the inputs and out. Allocate nothing; 0 only
** for n < 1, chunk < 1 or a null pointer.
*/
int32_t oxelDirectComputeChunks(int32_t n, const double *req, const double *C, const double *H,
                                const double *L, double *out, int32_t chunk, double *scratch);
OXEL_API int32_t oxelDirectComputeHostChunks(int32_t n, const float *req, const double *C,
                                             const double *H, const double *L, float *out,
                                             int32_t chunk, double *scratch);

/*
** Fault injection: the k-th allocation from now fails (k >= 1); with persist
** set, every allocation after it fails too. k = 0 switches injection off.
*/
OXEL_API void oxelMemFailAt(long k, int persist);
OXEL_API long oxelMemLive(void);     /* blocks allocated and not yet freed */
OXEL_API long oxelMemInjected(void); /* failures injected since the last oxelMemFailAt */
/* Most bytes allocated and not freed at one time; reset restarts from now. */
OXEL_API size_t oxelMemPeakBytes(int reset);

#ifdef __cplusplus
}
#endif

#endif /* OXEL_TEST_H */
