/*
** prims_reference.h: the series primitives written literally, one fresh loop
** per bar exactly as the definitions read (O(n*N) windows, quadratic counts),
** for the differential tests. Slow on purpose; nothing here is clever.
*/
#ifndef PRIMS_REFERENCE_H
#define PRIMS_REFERENCE_H

namespace lit {

void ma(const double *X, int n, int N, double *Y);
void ema(const double *X, int n, int N, double *Y);
void sma(const double *X, int n, int N, int M, double *Y);
void hhv(const double *X, int n, int N, double *Y);
void llv(const double *X, int n, int N, double *Y);
void ref(const double *X, int n, int s, double *Y);
void ref_dyn(const double *X, int n, const double *S, double *Y);
void hhv_dyn(const double *X, int n, const double *P, double *Y);
void llv_dyn(const double *X, int n, const double *P, double *Y);
void count(const double *C, int n, int N, double *Y);
void count_dyn(const double *C, int n, const double *P, double *Y);
void barslast(const double *C, int n, double *Y);
void cross(const double *A, const double *B, int n, double *Y);
void valuewhen(const double *C, const double *X, int n, double *Y);
void scalar_op(const double *X, int n, double x, int op, double *Y);
void and_(const double *A, const double *B, int n, double *Y);
void or_(const double *A, const double *B, int n, double *Y);
void not_(const double *A, int n, double *Y);
double round1(double v, int d);
void macd(const double *X, int n, int shortN, int longN, int signalN, double *DIF, double *DEA,
          double *BAR);
void kdj(const double *H, const double *L, const double *C, int n, int N, int M1, int M2, double *K,
         double *D, double *J);

} // namespace lit

#endif
