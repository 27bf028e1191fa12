/*
** wide_vs_narrow.cpp: the two builds of the engine's stages in this build
** of the core, the narrow one (two bars a step, SSE2) and the wide one (four,
** AVX2) that the plug-in takes where the processor has it, must give the
** same bits: every series of the plain build and every answer of the
** windowed build (at the host's chunk and at odd ones), on the bundled bars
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
  oxelEngineDestroy(narrow);
  oxelEngineDestroy(wide);
  for (int chunk : {OXEL_ENGINE_HOST_CHUNK, 97, 1000}) {
    std::vector<float> a(OXEL_ENGINE_HOST_COUNT * n, 1.0f), w(OXEL_ENGINE_HOST_COUNT * n, -1.0f);
    if (!oxel_engine_host_variant(&in, a.data(), chunk, 0) ||
        !oxel_engine_host_variant(&in, w.data(), chunk, 1)) {
      std::printf("%s: a windowed build failed (chunk %d)\n", what.c_str(), chunk);
      failures++;
      continue;
    }
    failures += report(what, bit_difference("windowed answers, chunk " + std::to_string(chunk),
                                            w.data(), w.size(), a.data(), a.size()));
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
