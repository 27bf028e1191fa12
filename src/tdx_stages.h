/*
** tdx_stages.h: what the engine record (tdx_signals.cpp) and the builds of
** its stages (tdx_stages.cpp) share: the spacing of the series in the
** engine block and the entries of the two builds, two bars (SSE2) and four
** bars (AVX2) to a lane. Stages run in the numbering of tdx_engine_seam.h.
*/
#ifndef TDX_STAGES_H
#define TDX_STAGES_H

#include "oxel.h"

#include <cstddef>
#include <cstdint>

/* ------------------------------------------------------------- the block */

/*
** Series start on 64-byte boundaries; a stride that is a whole number of
** pages would put every series on the same cache sets, so it is nudged.
*/
static size_t series_stride(int32_t n) {
  size_t stride = ((size_t)n + 7) & ~(size_t)7;
  if (stride % 512 == 0) stride += 8;
  return stride;
}

/* The namespace of the build of the stages w bars to a lane. */
#define OXEL_STAGES_NS_(w) oxel_stages_x##w
#define OXEL_STAGES_NS(w) OXEL_STAGES_NS_(w)

/* Stages first..last of the build over the engine e, whose record and
   input copies are in place; false when the build could not complete. */
namespace oxel_stages_x2 {
bool run_stages_entry(Engine *e, int first, int last);
}
namespace oxel_stages_x4 {
bool run_stages_entry(Engine *e, int first, int last);
}

#endif /* TDX_STAGES_H */
