/*
** prims_reference.cpp: the literal primitives.
** Each function follows its definition step by step. Two rules apply to all
** of them: any NaN written is the quiet NaN (the series convention), and a
** shift that would look at later bars (tdx_ref with s < 0, tdx_ref_dyn with
** a shift truncating to -1 or less) gives NaN, the choice the library made
** where the definition leaves it open. Per-bar parameters are examined as
** doubles (std::trunc, comparisons), never converted while out of range.
*/
#include "prims_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace lit {

// Computes each series primitive by plain loops over n bars, writing one output per input bar. NaN
// serves both as the "no value" output and, in the recursive averages, as the state meaning "not
// seeded yet". Windowed functions share small scanners that take an inclusive range of bars, with
// the callers clamping its start to bar 0. The two indicators at the end are built from the
// earlier functions, so a NaN in an intermediate series restarts the averages that read it.
static const double NaN = std::numeric_limits<double>::quiet_NaN();
// 2^31, one past the largest int. A per-bar parameter this big means "all bars so far" to
// extreme_dyn and count_dyn, but "no value" to ref_dyn.
static const double TWO31 = 2147483648.0;

// NaNs can differ in sign and payload bits, so computed results pass through here to leave one bit
// pattern.
static double canon(double v) { return std::isnan(v) ? NaN : v; }
// NaN counts as false, so not_ turns it into 1; infinities are true and -0.0 is false.
static bool truth(double v) { return !std::isnan(v) && v != 0.0; }

void ma(const double *X, int n, int N, double *Y) {
  if (n <= 0) return;
  for (long long i = 0; i < n; i++) {
    if (N <= 0 || i < (long long)N - 1) {
      Y[i] = NaN;
      continue;
    }
    double sum = 0;
    bool missing = false;
    // Floating-point addition depends on order, so reversing this loop could change the last bits
    // of the sum.
    for (long long k = i; k >= i - N + 1; k--) { /* newest first */
      if (std::isnan(X[k])) missing = true;
      sum += X[k];
    }
    Y[i] = missing ? NaN : canon(sum / N);
  }
}

void ema(const double *X, int n, int N, double *Y) {
  if (n <= 0) return;
  if (N <= 0) {
    for (int i = 0; i < n; i++) Y[i] = NaN;
    return;
  }
  double alpha = 2.0 / N;
  double E = NaN;
  for (int i = 0; i < n; i++) {
    if (std::isnan(X[i])) {
      E = NaN;
      Y[i] = NaN;
    } else if (std::isnan(E)) {
      // The first number after a gap is the seed and is output as is; nothing from before the NaN
      // survives.
      E = X[i];
      Y[i] = X[i];
    } else {
      E = E * (1 - alpha) + X[i] * alpha;
      Y[i] = canon(E);
    }
  }
}

void sma(const double *X, int n, int N, int M, double *Y) {
  if (n <= 0) return;
  if (N <= 0 || M <= 0 || M > N) {
    for (int i = 0; i < n; i++) Y[i] = NaN;
    return;
  }
  double S = NaN;
  for (int i = 0; i < n; i++) {
    if (std::isnan(X[i])) {
      S = NaN;
      Y[i] = NaN;
    } else if (std::isnan(S)) {
      S = X[i];
      Y[i] = X[i];
    } else {
      int rest = N - M;
      // One division after the weighted sum; splitting it would round differently. With N=3, M=1,
      // S=10 and X=16 this gives (10*2 + 16)/3 = 12.
      S = (S * rest + X[i] * M) / N;
      Y[i] = canon(S);
    }
  }
}

/* Scan X[from..i] oldest first, NaN skipped, keeping a strictly better value. */
static double scan_extreme(const double *X, long long from, long long i, bool high) {
  bool have = false;
  double best = NaN;
  for (long long k = from; k <= i; k++) {
    if (std::isnan(X[k])) continue;
    if (!have || (high ? X[k] > best : X[k] < best)) best = X[k];
    have = true;
  }
  return best;
}

static void extreme(const double *X, int n, int N, double *Y, bool high) {
  if (n <= 0) return;
  for (long long i = 0; i < n; i++) {
    if (N <= 0) {
      Y[i] = NaN;
      continue;
    }
    long long from = i - N + 1;
    // Early bars use the shorter window there is, unlike ma: N=5 at bar 2 scans bars 0 to 2.
    if (from < 0) from = 0;
    Y[i] = scan_extreme(X, from, i, high);
  }
}

void hhv(const double *X, int n, int N, double *Y) { extreme(X, n, N, Y, true); }
void llv(const double *X, int n, int N, double *Y) { extreme(X, n, N, Y, false); }

void ref(const double *X, int n, int s, double *Y) {
  if (n <= 0) return;
  for (long long i = 0; i < n; i++) Y[i] = (s >= 0 && i - s >= 0) ? canon(X[i - s]) : NaN;
}

void ref_dyn(const double *X, int n, const double *S, double *Y) {
  if (n <= 0) return;
  for (long long i = 0; i < n; i++) {
    double sh = S[i];
    if (std::isnan(sh) || sh >= TWO31) {
      Y[i] = NaN;
      continue;
    }
    double t = std::trunc(sh);
    // A shift of -0.5 truncates to zero and reads the current bar. After these tests t lies
    // between 0 and i, so the cast and the index below are in range.
    if (t <= -1 || (double)i - t < 0) {
      Y[i] = NaN;
      continue;
    }
    Y[i] = canon(X[i - (long long)t]);
  }
}

static void extreme_dyn(const double *X, int n, const double *P, double *Y, bool high) {
  if (n <= 0) return;
  for (long long i = 0; i < n; i++) {
    double p = P[i];
    if (std::isnan(p) || p < 0) {
      Y[i] = NaN;
      continue;
    }
    long long from = 0;
    if (p < TWO31) {
      double t = std::trunc(p);
      const double f = (double)i - t;
      from = f > 0 ? (long long)f : 0;
    }
    Y[i] = scan_extreme(X, from, i, high);
  }
}

void hhv_dyn(const double *X, int n, const double *P, double *Y) { extreme_dyn(X, n, P, Y, true); }
void llv_dyn(const double *X, int n, const double *P, double *Y) { extreme_dyn(X, n, P, Y, false); }

static double count_window(const double *C, long long from, long long i) {
  int c = 0;
  for (long long k = from; k <= i; k++)
    if (truth(C[k])) c++;
  return c;
}

void count(const double *C, int n, int N, double *Y) {
  if (n <= 0) return;
  for (long long i = 0; i < n; i++) {
    if (N <= 0) {
      Y[i] = 0.0;
      continue;
    }
    long long from = i - N + 1;
    Y[i] = count_window(C, from < 0 ? 0 : from, i);
  }
}

void count_dyn(const double *C, int n, const double *P, double *Y) {
  if (n <= 0) return;
  for (long long i = 0; i < n; i++) {
    double p = P[i];
    // A NaN parameter, such as barslast gives before its first true bar, counts from bar 0: at bar
    // 4, p becomes 5 and from is 4 - 5 + 1 = 0.
    if (std::isnan(p)) p = (double)(i + 1);
    if (p <= 0) {
      Y[i] = 0.0;
      continue;
    }
    long long from = 0;
    if (p < TWO31) {
      double t = std::trunc(p);
      if (t == 0) {
        Y[i] = 0.0;
        continue;
      }
      const double f = (double)i - t + 1;
      from = f > 0 ? (long long)f : 0;
    }
    Y[i] = count_window(C, from, i);
  }
}

void barslast(const double *C, int n, double *Y) {
  if (n <= 0) return;
  long long last = -1;
  for (long long i = 0; i < n; i++) {
    if (truth(C[i])) {
      Y[i] = 0.0;
      last = i;
    } else {
      Y[i] = last < 0 ? NaN : (double)(i - last);
    }
  }
}

// The tolerance is relative for large b and never below 1e-9; for b = 100 it is 1e-7.
static double tau(double b) { return 1e-9 * std::max(std::fabs(b), 1.0); }

void cross(const double *A, const double *B, int n, double *Y) {
  if (n <= 0) return;
  Y[0] = 0.0;
  for (int i = 1; i < n; i++) {
    bool numbers =
        !std::isnan(A[i - 1]) && !std::isnan(B[i - 1]) && !std::isnan(A[i]) && !std::isnan(B[i]);
    // A previous A slightly above B but within the tolerance still counts as not yet crossed. An
    // infinite B never gives a cross, since B + tau is then infinity or NaN.
    bool crossed = numbers && A[i - 1] <= B[i - 1] + tau(B[i - 1]) && A[i] > B[i] + tau(B[i]);
    Y[i] = crossed ? 1.0 : 0.0;
  }
}

void valuewhen(const double *C, const double *X, int n, double *Y) {
  if (n <= 0) return;
  double carried = NaN;
  for (int i = 0; i < n; i++) {
    // A true bar takes X even when it is NaN, which replaces the older carried value.
    if (truth(C[i])) carried = X[i];
    Y[i] = canon(carried);
  }
}

void scalar_op(const double *X, int n, double x, int op, double *Y) {
  if (n <= 0) return;
  for (int i = 0; i < n; i++) {
    bool holds;
    if (std::isnan(x) || std::isnan(X[i]))
      holds = false;
    else if (op == 0)
      holds = X[i] > x;
    else if (op == 1)
      holds = X[i] < x;
    else if (op == 2)
      holds = X[i] >= x;
    else if (op == 3)
      holds = X[i] <= x;
    else
      holds = X[i] == x;
    Y[i] = holds ? 1.0 : 0.0;
  }
}

void and_(const double *A, const double *B, int n, double *Y) {
  for (int i = 0; i < n; i++) Y[i] = truth(A[i]) && truth(B[i]) ? 1.0 : 0.0;
}

void or_(const double *A, const double *B, int n, double *Y) {
  for (int i = 0; i < n; i++) Y[i] = truth(A[i]) || truth(B[i]) ? 1.0 : 0.0;
}

void not_(const double *A, int n, double *Y) {
  for (int i = 0; i < n; i++) Y[i] = truth(A[i]) ? 0.0 : 1.0;
}

/* 10^d as a double: the nearest double, as the C library reads "1e<d>". */
static double pow10_nearest(int d) {
  char text[32];
  std::snprintf(text, sizeof text, "1e%d", d);
  return std::strtod(text, nullptr);
}

double round1(double v, int d) {
  double s = pow10_nearest(d);
  double y = v * s;
  // Zero times an infinite scale is NaN, so for d = 309 a zero comes back unchanged.
  if (std::isnan(y)) return v;
  if (y >= 0) return canon(std::trunc(y + 0.5) / s);
  // Halves go away from zero: v = -1.25 with d = 1 gives y = -12.5, ceil(-13) = -13, then -1.3.
  return canon(std::ceil(y - 0.5) / s);
}

void macd(const double *X, int n, int shortN, int longN, int signalN, double *DIF, double *DEA,
          double *BAR) {
  if (n <= 0) return;
  std::vector<double> es(n), el(n);
  ema(X, n, shortN, es.data());
  ema(X, n, longN, el.data());
  for (int i = 0; i < n; i++)
    DIF[i] = std::isnan(es[i]) || std::isnan(el[i]) ? NaN : canon(es[i] - el[i]);
  // DIF must be complete before this call and is read again below, so DEA and BAR need their own
  // arrays.
  ema(DIF, n, signalN, DEA);
  for (int i = 0; i < n; i++) {
    if (std::isnan(DIF[i]) || std::isnan(DEA[i])) {
      BAR[i] = NaN;
      continue;
    }
    double d = DIF[i] - DEA[i];
    BAR[i] = canon(d + d);
  }
}

void kdj(const double *H, const double *L, const double *C, int n, int N, int M1, int M2, double *K,
         double *D, double *J) {
  if (n <= 0) return;
  std::vector<double> hh(n), ll(n), rsv(n);
  hhv(H, n, N, hh.data());
  llv(L, n, N, ll.data());
  for (int i = 0; i < n; i++) {
    // A flat window would divide by zero, so it yields NaN, which makes K and D start afresh at
    // the next number. With a high of 12, a low of 8 and C = 11 the result is 75.
    if (std::isnan(hh[i]) || std::isnan(ll[i]) || hh[i] - ll[i] == 0)
      rsv[i] = NaN;
    else
      rsv[i] = canon((C[i] - ll[i]) / (hh[i] - ll[i]) * 100);
  }
  sma(rsv.data(), n, M1, 1, K);
  sma(K, n, M2, 1, D);
  for (int i = 0; i < n; i++)
    J[i] = std::isnan(K[i]) || std::isnan(D[i]) ? NaN : canon(3 * K[i] - 2 * D[i]);
}

} // namespace lit
