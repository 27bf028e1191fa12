/*
** wide_vs_narrow.cpp: the two builds of the engine's stages in this build
** of the core, the narrow one (two bars a step, SSE2) and the wide one (four,
** AVX2) that the plug-in takes where the processor has it, must give the
** same bits: every series of the plain build and every answer of the
** windowed build (at the host's chunk and at odd ones), as the host's
** floats and as doubles (which are the plain build's own), on the bundled bars
** and on wild random bars. Built for Windows and run under Wine, it checks
** the 32-bit build of both, whichever of them the DLL picks on a machine.
**
**   wide_vs_narrow
** Exit status 0 when all agree; 1 with each differing series named; 77
** (skipped) when the wide build cannot run on this processor.
*/
#include "oxel.h"
#include "support/bits.h"
#include "support/price_bars.h"
#include "support/wild_bars.h"
#include "tdx_engine_seam.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

EngineInput input_of(const PriceBars &b) {
  EngineInput in = {b.n(),         b.close.data(),  b.high.data(),  b.low.data(),
                    b.open.data(), b.volume.data(), b.amount.data()};
  return in;
}

/* 1 after printing a difference, 0 for none. */
int report(const std::string &what, const std::string &difference) {
  if (difference.empty()) return 0;
  std::printf("%s: wide against narrow: %s\n", what.c_str(), difference.c_str());
  return 1;
}

/* Differences of every series and answer between the builds, printed; 0 when none. */
int compare(const std::string &what, const PriceBars &b) {
  const EngineInput in = input_of(b);
  const size_t n = (size_t)b.n();
  int failures = 0;
  Engine *narrow = oxel_engine_create_variant(&in, 0), *wide = oxel_engine_create_variant(&in, 1);
  if (!narrow || !wide) {
    std::printf("%s: a build failed\n", what.c_str());
    failures++;
  } else {
#define OXEL_CMP_(name)                                                                            \
  failures += report(what, bit_difference(#name, wide->name, n, narrow->name, n));
    OXEL_ENGINE_SERIES(OXEL_CMP_)
#undef OXEL_CMP_
  }
  /* the plain build's series of the engine's positions, slot by slot */
  std::vector<double> plain(OXEL_ENGINE_HOST_COUNT * n);
  for (int32_t p = 1; narrow && p <= OXEL_POSITION_COUNT; p++) {
    const int32_t slot = oxelEngineHostSlot(p);
    const double *s = oxelEngineSignal(narrow, (uint32_t)p);
    if (slot >= 0) std::copy(s, s + n, plain.begin() + (long)((size_t)slot * n));
  }
  oxelEngineDestroy(narrow);
  oxelEngineDestroy(wide);
  for (int chunk : {OXEL_ENGINE_HOST_CHUNK, 97, 1000}) {
    std::vector<float> a(OXEL_ENGINE_HOST_COUNT * n, 1.0f), w(OXEL_ENGINE_HOST_COUNT * n, -1.0f);
    std::vector<double> ad(plain.size(), 1.0), wd(plain.size(), -1.0);
    if (!oxel_engine_host_variant(&in, a.data(), chunk, 0) ||
        !oxel_engine_host_variant(&in, w.data(), chunk, 1) ||
        !oxel_engine_double_variant(&in, ad.data(), chunk, 0) ||
        !oxel_engine_double_variant(&in, wd.data(), chunk, 1)) {
      std::printf("%s: a windowed build failed (chunk %d)\n", what.c_str(), chunk);
      failures++;
      continue;
    }
    const std::string at = ", chunk " + std::to_string(chunk);
    failures += report(what, bit_difference("windowed answers" + at, w.data(), w.size(), a.data(),
                                            a.size()));
    failures += report(what, bit_difference("windowed doubles" + at, wd.data(), wd.size(),
                                            ad.data(), ad.size()));
    if (narrow)
      failures += report(what + " (narrow's plain build against its windowed doubles)",
                         bit_difference("windowed doubles" + at, ad.data(), ad.size(),
                                        plain.data(), plain.size()));
  }
  return failures;
}

} // namespace

int main() {
  const EngineInput none = {1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  Engine *probe = oxel_engine_create_variant(&none, 1);
  if (!probe) {
    std::printf("SKIPPED: the wide build of the stages does not run on this processor\n");
    return 77;
  }
  oxelEngineDestroy(probe);
  int failures = 0, cases = 0;
  for (const char *file : {"600000.SH.day.csv", "000151.SZ.day.csv", "600000.SH.1min.csv"}) {
    failures += compare(file, bundled_bars(file));
    cases++;
  }
  for (unsigned seed = 1; seed <= 12; seed++) {
    const int n = (int)(seed * 613u % 5000u) + (int)seed;
    failures +=
        compare("wild bars, seed " + std::to_string(seed) + ", " + std::to_string(n) + " bars",
                wild_bars(seed, n));
    cases++;
  }
  std::printf("%d inputs, %d differences\n", cases, failures);
  return failures == 0 ? 0 : 1;
}
