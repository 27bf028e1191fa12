/*
** tdx_wide.h: the core's AVX2 builds beside the stages' (tdx_stages.h): the
** primitives (tdx_prims.cpp compiled once more with AVX2, in the namespace
** oxel_prims_x4) and the direct set (tdx_direct.cpp likewise), which the
** wide build of the stages and the direct set's entry points take where the
** processor and the system have AVX2. Same source, same operations, so the
** same bits as the narrow build (the public tdx_* functions, SSE2); the
** compiler only encodes them with three operands and, on a 32-bit build,
** without the register copies the two-operand forms need. Also the test
** seam that runs either build of the direct set.
*/
#ifndef TDX_WIDE_H
#define TDX_WIDE_H

#include "tdx_core.h"

#include <cstddef>
#include <cstdint>

/* Where the wide builds run: the processor's features are read once, by a
   constructor of the compiler's runtime, before anything here can run; this
   only reads the result, which counts AVX2 only where the system has
   enabled the wide registers. False where the wide builds are not made. */
static inline bool oxel_wide_runs_here(void) {
#if defined(OXEL_HAVE_WIDE)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

/* The wide primitives: the declarations of tdx_core.h, from its list, and
   of tdx_recur.h, one for one (a signature that drifts from its definition
   fails to link). */
namespace oxel_prims_x4 {
OXEL_PRIMITIVES(OXEL_DECLARE_PRIMITIVE)
void tdx_hhv_llv(const double *H, const double *L, int n, int N, double *HH, double *LL);
void tdx_hhv_llv_pair(const double *H, const double *L, const double *X, int n, int N, double *HH,
                      double *LL, double *XH, double *XL);
} // namespace oxel_prims_x4

/* Inside a namespace of the wide build: its unqualified calls of the
   primitives reach the wide ones. */
#define OXEL_USE_WIDE_PRIMITIVE_(result, name, parameters) using oxel_prims_x4::name;
#define OXEL_USE_WIDE_PRIMS                                                                        \
  OXEL_PRIMITIVES(OXEL_USE_WIDE_PRIMITIVE_)                                                        \
  using oxel_prims_x4::tdx_hhv_llv;                                                                \
  using oxel_prims_x4::tdx_hhv_llv_pair;

/* The direct set's kernels of one build, behind the entry points of
   tdx_direct.cpp (which check their arguments first): the forms of
   oxelDirectComputeInto, oxelDirectComputeHost, oxelDirectComputeChunks and
   oxelDirectComputeHostChunks. */
#define OXEL_DIRECT_KERNELS_                                                                       \
  void set_into(int32_t n, const double *req, const double *C, const double *H, const double *L,  \
                double *const *out, double *scratch);                                              \
  void set_host(int32_t n, const double *req, const double *C, const double *H, const double *L,  \
                float *out, double *scratch);                                                      \
  void chunks(int32_t n, const double *req, const double *C, const double *H, const double *L,    \
              double *out, int32_t chunk, double *scratch);                                        \
  void chunks(int32_t n, const float *req, const double *C, const double *H, const double *L,     \
              float *out, int32_t chunk, double *scratch);                                         \
  void rows(int32_t n, const double *req, const double *C, const double *H, const double *L,      \
            double *const *out, int32_t chunk, double *scratch, double *sink);                     \
  void rows(int32_t n, const double *req, const double *C, const double *H, const double *L,      \
            float *const *out, int32_t chunk, double *scratch, float *sink);                       \
  void rows(int32_t n, const float *req, const double *C, const double *H, const double *L,       \
            float *const *out, int32_t chunk, double *scratch, float *sink);
namespace oxel_direct_x2 {
OXEL_DIRECT_KERNELS_
}
namespace oxel_direct_x4 {
OXEL_DIRECT_KERNELS_
}

/* Test seam: the direct set's entry points by the wide (1) or the narrow
   (0) build; 0 also when the wide one is asked for and does not run here. */
extern "C" {
int32_t oxel_direct_into_variant(int32_t n, const double *req, const double *C, const double *H,
                                 const double *L, double *const *out, double *scratch, int wide);
int32_t oxel_direct_host_variant(int32_t n, const double *req, const double *C, const double *H,
                                 const double *L, float *out, double *scratch, int wide);
int32_t oxel_direct_chunks_variant(int32_t n, const double *req, const double *C,
                                   const double *H, const double *L, double *out, int32_t chunk,
                                   double *scratch, int wide);
int32_t oxel_direct_host_chunks_variant(int32_t n, const float *req, const double *C,
                                        const double *H, const double *L, float *out,
                                        int32_t chunk, double *scratch, int wide);
}

#endif /* TDX_WIDE_H */
