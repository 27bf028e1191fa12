/*
** wide_vs_narrow.cpp: the core's two builds, the narrow one (SSE2, two bars
** a step in the stages) and the wide one (AVX2, four) that the plug-in
** takes where the processor has it, must give the same bits: every series
** of the plain build and every answer of the windowed build (at the host's
** chunk and at odd ones, as the host's floats and as doubles, which are the
** plain build's own); every primitive, over every column as input,
** condition and per-bar parameter, at windows from 0 to beyond the bars;
** and every form of the direct set (whole series and by chunks, doubles and
** the host's floats), on the bundled bars and on wild random bars (NaN,
** infinities of both signs, -0, huge values, ties). Built for Windows and
** run under Wine, it checks the 32-bit build of both, whichever of them the
** DLL picks on a machine; built for Linux, the 64-bit one.
**
**   wide_vs_narrow
** Exit status 0 when all agree; 1 with each differing series named; 77
** (skipped) when the wide build cannot run on this processor.
*/
#include "oxel_test.h"
#include "support/bits.h"
#include "support/price_bars.h"
#include "support/wild_bars.h"
#include "tdx_engine_seam.h"
#include "tdx_recur.h"
#include "tdx_wide.h"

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

typedef std::vector<double> Series;

/*
** Each primitive by both builds over the bars' columns: every column as
** the input X (the extremes' pairs and crossings over two of them), as a
** condition (any value: NaN, -0 and huge ones are conditions too) and, for
** the per-bar forms, as the window or shift of each bar, beside a
** parameter series of its own that runs through negative, fractional,
** zero and huge values and NaN.
*/
int compare_prims(const std::string &what, const PriceBars &b) {
  const int n = b.n();
  const size_t nn = (size_t)n;
  int failures = 0;
  auto same = [&](const std::string &name, const Series &w, const Series &a) {
    failures += report(what, bit_difference(name, w.data(), w.size(), a.data(), a.size()));
  };
  const Series *cols[] = {&b.close, &b.high, &b.low, &b.open, &b.volume, &b.amount};
  const char *colNames[] = {"close", "high", "low", "open", "volume", "amount"};
  Series ramp(nn);
  const double odd[] = {kNaN, -1.0, 0.0, 0.5, 2147483648.0, 1e300, -0.0, 3.75};
  for (size_t i = 0; i < nn; i++) ramp[i] = i % 11 == 5 ? odd[i / 11 % 8] : (double)(i % 61);
  const int windows[] = {0, 1, 2, 3, 9, 20, 47, 250, n, n + 1};
  for (size_t c = 0; c < 6; c++) {
    const Series &X = *cols[c], &Y = *cols[(c + 1) % 6];
    const std::string col = colNames[c];
    Series a(nn), w(nn), a2(nn), w2(nn), a3(nn), w3(nn), a4(nn), w4(nn);
#define OXEL_BOTH_(name, ...)                                                                      \
  do {                                                                                             \
    std::fill(a.begin(), a.end(), 7.0), std::fill(w.begin(), w.end(), -7.0);                       \
    ::tdx_##name(__VA_ARGS__, a.data());                                                           \
    oxel_prims_x4::tdx_##name(__VA_ARGS__, w.data());                                              \
    same(#name " of " + col + label, w, a);                                                        \
  } while (0)
    for (int N : windows) {
      const std::string label = ", window " + std::to_string(N);
      OXEL_BOTH_(ma, X.data(), n, N);
      OXEL_BOTH_(ema, X.data(), n, N);
      OXEL_BOTH_(sma, X.data(), n, N, 1);
      OXEL_BOTH_(sma, X.data(), n, N, N > 2 ? 2 : 1);
      OXEL_BOTH_(hhv, X.data(), n, N);
      OXEL_BOTH_(llv, X.data(), n, N);
      OXEL_BOTH_(ref, X.data(), n, N);
      OXEL_BOTH_(count, X.data(), n, N);
      ::tdx_hhv_llv(X.data(), Y.data(), n, N, a.data(), a2.data());
      oxel_prims_x4::tdx_hhv_llv(X.data(), Y.data(), n, N, w.data(), w2.data());
      same("hhv_llv high of " + col + label, w, a);
      same("hhv_llv low" + label, w2, a2);
      const Series &Z = *cols[(c + 3) % 6];
      ::tdx_hhv_llv_pair(X.data(), Y.data(), Z.data(), n, N, a.data(), a2.data(), a3.data(),
                         a4.data());
      oxel_prims_x4::tdx_hhv_llv_pair(X.data(), Y.data(), Z.data(), n, N, w.data(), w2.data(),
                                      w3.data(), w4.data());
      same("hhv_llv_pair HH of " + col + label, w, a);
      same("hhv_llv_pair LL" + label, w2, a2);
      same("hhv_llv_pair XH" + label, w3, a3);
      same("hhv_llv_pair XL" + label, w4, a4);
      if (N >= 1) {
        int32_t oka = ::tdx_macd(X.data(), n, N, N + 5, 9, a.data(), a2.data(), a3.data());
        int32_t okw =
            oxel_prims_x4::tdx_macd(X.data(), n, N, N + 5, 9, w.data(), w2.data(), w3.data());
        failures += report(what, oka == okw ? "" : "macd: the builds disagree on success");
        same("macd DIF of " + col + label, w, a);
        same("macd DEA" + label, w2, a2);
        same("macd BAR" + label, w3, a3);
        oka = ::tdx_kdj(X.data(), Y.data(), Z.data(), n, N, 3, 3, a.data(), a2.data(), a3.data());
        okw = oxel_prims_x4::tdx_kdj(X.data(), Y.data(), Z.data(), n, N, 3, 3, w.data(), w2.data(),
                                     w3.data());
        failures += report(what, oka == okw ? "" : "kdj: the builds disagree on success");
        same("kdj K of " + col + label, w, a);
        same("kdj D" + label, w2, a2);
        same("kdj J" + label, w3, a3);
      }
    }
    for (const Series *P : {static_cast<const Series *>(&ramp), cols[(c + 2) % 6]}) {
      const std::string label = P == &ramp ? ", per-bar ramp" : ", per-bar column";
      OXEL_BOTH_(ref_dyn, X.data(), n, P->data());
      OXEL_BOTH_(hhv_dyn, X.data(), n, P->data());
      OXEL_BOTH_(llv_dyn, X.data(), n, P->data());
      OXEL_BOTH_(count_dyn, X.data(), n, P->data());
    }
    const std::string label;
    OXEL_BOTH_(barslast, X.data(), n);
    OXEL_BOTH_(cross, X.data(), Y.data(), n);
    OXEL_BOTH_(valuewhen, X.data(), Y.data(), n);
    for (int op = 0; op <= 5; op++)
      for (double x : {0.0, -0.0, 10.0, kNaN}) OXEL_BOTH_(scalar_op, X.data(), n, x, op);
    OXEL_BOTH_(and, X.data(), Y.data(), n);
    OXEL_BOTH_(or, X.data(), Y.data(), n);
    OXEL_BOTH_(not, X.data(), n);
#undef OXEL_BOTH_
    for (int d : {-400, -2, 0, 1, 2, 4, 320}) {
      for (size_t i = 0; i < nn; i++)
        a[i] = ::tdx_round1(X[i], d), w[i] = oxel_prims_x4::tdx_round1(X[i], d);
      same("round1 of " + col + ", digits " + std::to_string(d), w, a);
    }
  }
  return failures;
}

/*
** The direct set by both builds, in all four forms, the request series the
** volume (as the host passes it) and then the amount; the chunked forms at
** the host's chunk and at odd ones.
*/
int compare_direct(const std::string &what, const PriceBars &b) {
  const int32_t n = b.n();
  const size_t nn = (size_t)n, all = OXEL_DIRECT_COUNT * nn;
  int failures = 0;
  for (const Series *reqSeries : {&b.volume, &b.amount}) {
    const Series &req = *reqSeries;
    const std::string on = what + (reqSeries == &b.volume ? ", req volume" : ", req amount");
    const double *C = b.close.data(), *H = b.high.data(), *L = b.low.data();
    Series a(all, 7.0), w(all, -7.0), scratch(OXEL_DIRECT_HOST_SCRATCH * nn);
    double *as[OXEL_DIRECT_COUNT], *ws[OXEL_DIRECT_COUNT];
    for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++)
      as[k] = a.data() + k * nn, ws[k] = w.data() + k * nn;
    int ok = oxel_direct_into_variant(n, req.data(), C, H, L, as, scratch.data(), 0);
    ok &= oxel_direct_into_variant(n, req.data(), C, H, L, ws, scratch.data(), 1);
    failures += report(on, ok ? bit_difference("direct set", w.data(), all, a.data(), all)
                              : "a build of the direct set failed");
    std::vector<float> fa(all, 7.0f), fw(all, -7.0f);
    ok = oxel_direct_host_variant(n, req.data(), C, H, L, fa.data(), scratch.data(), 0);
    ok &= oxel_direct_host_variant(n, req.data(), C, H, L, fw.data(), scratch.data(), 1);
    failures +=
        report(on, ok ? bit_difference("direct set, host floats", fw.data(), all, fa.data(), all)
                      : "a build of the direct set failed (host floats)");
    std::vector<float> fr(req.begin(), req.end());
    for (int32_t chunk : {OXEL_DIRECT_CHUNK, 1, 19, 20, 333}) {
      Series cs(oxelDirectChunkScratch(n, chunk));
      std::fill(a.begin(), a.end(), 7.0), std::fill(w.begin(), w.end(), -7.0);
      ok = oxel_direct_chunks_variant(n, req.data(), C, H, L, a.data(), chunk, cs.data(), 0);
      ok &= oxel_direct_chunks_variant(n, req.data(), C, H, L, w.data(), chunk, cs.data(), 1);
      const std::string c = ", chunk " + std::to_string(chunk);
      failures +=
          report(on, ok ? bit_difference("direct set by chunks" + c, w.data(), all, a.data(), all)
                        : "a chunked build of the direct set failed" + c);
      std::fill(fa.begin(), fa.end(), 7.0f), std::fill(fw.begin(), fw.end(), -7.0f);
      ok = oxel_direct_host_chunks_variant(n, fr.data(), C, H, L, fa.data(), chunk, cs.data(), 0);
      ok &= oxel_direct_host_chunks_variant(n, fr.data(), C, H, L, fw.data(), chunk, cs.data(), 1);
      failures += report(on, ok ? bit_difference("direct set by chunks, host floats" + c, fw.data(),
                                                 all, fa.data(), all)
                                : "a chunked build of the direct set failed (host floats)" + c);
    }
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
    const PriceBars b = bundled_bars(file);
    failures += compare(file, b) + compare_prims(file, b) + compare_direct(file, b);
    cases++;
  }
  for (unsigned seed = 1; seed <= 12; seed++) {
    const int n = (int)(seed * 613u % 5000u) + (int)seed;
    const std::string what =
        "wild bars, seed " + std::to_string(seed) + ", " + std::to_string(n) + " bars";
    const PriceBars b = wild_bars(seed, n);
    failures += compare(what, b) + compare_prims(what, b) + compare_direct(what, b);
    cases++;
  }
  /* On 32 bits a windowed build whose chunk spans more bars than one block
     of windows can hold is refused before anything is allocated or read:
     the block's size must not wrap around. The counts step through the
     sizes where it would wrap to a small block (some 80 series of windows
     a bar); only a few real bars stand behind them, so a build that went
     ahead would read far past them. */
  if (sizeof(size_t) == 4) {
    std::vector<double> few(64, 10.0);
    std::vector<float> sink(64);
    for (int count = 40000000; count <= 70000000; count += 1000000) {
      const EngineInput big = {count,      few.data(), few.data(), few.data(),
                               few.data(), few.data(), few.data()};
      for (int wide = 0; wide <= 1; wide++)
        if (oxel_engine_host_variant(&big, sink.data(), count, wide) != 0) {
          std::printf("a windowed build of %d bars in one chunk was not refused\n", count);
          failures++;
        }
    }
    cases++;
  }
  std::printf("%d inputs, %d differences\n", cases, failures);
  return failures == 0 ? 0 : 1;
}
