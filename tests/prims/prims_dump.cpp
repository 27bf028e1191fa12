/*
** prims_dump.cpp: runs every primitive over a fixed set of inputs and writes
** all outputs as raw bytes to the file named on the command line. The Linux
** and the Windows builds must write the same bytes; the Wine test compares
** them. Inputs come from a small built-in generator, not the C library's,
** so both builds see the same series.
*/
#include "oxel_test.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

static const double NaN = std::numeric_limits<double>::quiet_NaN();
static const double Inf = std::numeric_limits<double>::infinity();

/* splitmix64: the same numbers on every platform */
static uint64_t g_state = 0x243f6a8885a308d3ull;
static uint64_t next_u64(void) {
  uint64_t z = (g_state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
static double unit(void) { return (double)(next_u64() >> 11) * (1.0 / 9007199254740992.0); }
static int below(int k) { return (int)(next_u64() % (uint64_t)k); }

static double special(void) {
  static const double s[] = {NaN, Inf, -Inf, 0.0, -0.0};
  return s[below(5)];
}

/* kind 0 walk, 1 small values with ties, 2 falling, 3 conditions */
static std::vector<double> series(int n, int kind) {
  std::vector<double> x((size_t)n);
  double level = 50.0 + 10.0 * unit();
  for (int i = 0; i < n; i++) {
    double v;
    if (below(40) == 0)
      v = special();
    else if (i > 0 && below(6) == 0)
      v = x[(size_t)i - 1];
    else if (kind == 0)
      v = (level += unit() - 0.5);
    else if (kind == 1)
      v = (below(7) - 3) * 0.5;
    else if (kind == 2)
      v = (level -= unit());
    else
      v = below(2) ? 1.0 : (below(2) ? 0.0 : -0.0);
    x[(size_t)i] = v;
  }
  return x;
}

static std::vector<double> params(int n) {
  static const double odd[] = {NaN, -0.0, -0.5, -1.0, 0.5, 1.9, 2147483648.0, 1e300, Inf, -Inf};
  std::vector<double> p((size_t)n);
  for (auto &v : p) v = below(4) == 0 ? odd[below(10)] : below(n + 3) + (below(2) ? 0.5 : 0.0);
  return p;
}

/*
** Every block written is one series of kBars doubles; stdout gets one line
** per block ("index what parameter"), so that a difference found in the
** file can be traced to the primitive that wrote it.
*/
static const int kBars = 700;
static FILE *g_out;
static int g_blocks;

static void emit(const double *y, const char *what, int param) {
  std::fwrite(y, sizeof(double), (size_t)kBars, g_out);
  std::printf("%d %s %d\n", g_blocks++, what, param);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: prims_dump OUTFILE\n");
    return 2;
  }
  g_out = std::fopen(argv[1], "wb");
  if (!g_out) {
    std::perror(argv[1]);
    return 1;
  }
  const int n = kBars;
  std::vector<double> y1((size_t)n), y2((size_t)n), y3((size_t)n);
  double *Y = y1.data();
  const int periods[] = {-1, 0, 1, 2, 3, 5, 9, 12, 20, 26, 47, 70, 120, 250, 699, 700, 701};
  for (int kind = 0; kind < 4; kind++) {
    const std::vector<double> x = series(n, kind), b = series(n, kind), p = params(n);
    const std::vector<double> c = series(n, 3);
    const double *X = x.data(), *B = b.data(), *P = p.data(), *C = c.data();
    for (int N : periods) {
      tdx_ma(X, n, N, Y), emit(Y, "ma", N);
      tdx_ema(X, n, N, Y), emit(Y, "ema", N);
      tdx_sma(X, n, N, 1, Y), emit(Y, "sma_m1", N);
      tdx_sma(X, n, N, N > 2 ? N / 2 : 1, Y), emit(Y, "sma_mhalf", N);
      tdx_hhv(X, n, N, Y), emit(Y, "hhv", N);
      tdx_llv(X, n, N, Y), emit(Y, "llv", N);
      tdx_ref(X, n, N, Y), emit(Y, "ref", N);
      tdx_count(C, n, N, Y), emit(Y, "count", N);
    }
    tdx_ref_dyn(X, n, P, Y), emit(Y, "ref_dyn", kind);
    tdx_hhv_dyn(X, n, P, Y), emit(Y, "hhv_dyn", kind);
    tdx_llv_dyn(X, n, P, Y), emit(Y, "llv_dyn", kind);
    tdx_count_dyn(C, n, P, Y), emit(Y, "count_dyn", kind);
    tdx_barslast(C, n, Y), emit(Y, "barslast", kind);
    tdx_count_dyn(C, n, Y, y2.data()), emit(y2.data(), "count_dyn_since", kind);
    tdx_cross(X, B, n, Y), emit(Y, "cross_ab", kind);
    tdx_cross(B, X, n, Y), emit(Y, "cross_ba", kind);
    tdx_valuewhen(C, X, n, Y), emit(Y, "valuewhen", kind);
    for (int op = 0; op <= 4; op++) tdx_scalar_op(X, n, x[10], op, Y), emit(Y, "scalar_op", op);
    tdx_and(X, C, n, Y), emit(Y, "and", kind);
    tdx_or(X, C, n, Y), emit(Y, "or", kind);
    tdx_not(X, n, Y), emit(Y, "not", kind);
    tdx_macd(X, n, 12, 26, 9, Y, y2.data(), y3.data());
    emit(Y, "macd_dif", kind), emit(y2.data(), "macd_dea", kind), emit(y3.data(), "macd_bar", kind);
    tdx_kdj(B, X, X, n, 9, 3, 3, Y, y2.data(), y3.data());
    emit(Y, "kdj_k", kind), emit(y2.data(), "kdj_d", kind), emit(y3.data(), "kdj_j", kind);
  }
  /* rounding at many digit counts, inside and outside the exact table */
  std::vector<int> digits;
  for (int d = -30; d <= 30; d++) digits.push_back(d);
  for (int d : {-330, -323, -320, -310, -308, -300, -200, 100, 200, 300, 307, 308, 309})
    digits.push_back(d);
  for (int d : digits) {
    for (int k = 0; k < n; k++) {
      const double v = (k < 40) ? special() : std::ldexp(unit() - 0.5, below(80) - 40);
      y1[(size_t)k] = tdx_round1(v, d);
    }
    emit(Y, "round1", d);
  }
  /* whole volumes (100 .. 1e9 shares), where the moving average keeps a
     running sum, now and then a special value or a fraction */
  std::vector<double> vol((size_t)n);
  for (auto &v : vol) {
    v = (double)(100 + next_u64() % 1000000000u);
    if (below(4) == 0) v = (double)(100 + next_u64() % 100000u);
    if (below(300) == 0)
      v = special();
    else if (below(300) == 0)
      v += 0.5;
  }
  for (int N : periods) tdx_ma(vol.data(), n, N, Y), emit(Y, "ma_volume", N);
  if (std::fclose(g_out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
