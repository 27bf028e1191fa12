/*
** platform_fp.h: the host's floating-point environment at the plug-in's edge.
**
** The host's process is not ours: a host may unmask floating-point
** exceptions, round downward or flush denormals to zero, and it may read the
** sticky exception flags as its own. The plug-in's answers are verified with
** every exception masked, round to nearest and no flush to zero, and its
** series meet NaN in ordered comparisons and 0/0 as a matter of course. So
** each entry the host calls saves the host's environment, computes under
** that one, and puts the host's back before it returns: the control words as
** they were, and the flags as they were before the call (whatever was raised
** inside is dropped).
**
** On x86 both units count: the series are SSE2 (MXCSR, which also governs
** the AVX2 build of the stages; VZEROUPPER touches no part of it), and the
** x87 unit still returns every float and double on 32-bit x86, converts
** 64-bit integers there and runs the C library's formatting. Its work word
** is the one Linux and Wine start processes with (64-bit precision), under
** which the answers of both builds are verified; a host that lowers the
** precision, as some graphics libraries do, gets the same bits.
**
** Cost: a handful of instructions each way; the x87 environment is stored
** and loaded whole only when the work raised an x87 flag the host did not
** have and the host had flags of its own to keep.
*/
#ifndef OXEL_PLATFORM_FP_H
#define OXEL_PLATFORM_FP_H

#include <stdint.h>

#if defined(__i386__) || defined(__x86_64__)

typedef struct OxelFpEnv {
  uint32_t mxcsr;
  uint16_t x87Control, x87Status;
} OxelFpEnv;

/* MXCSR: all six exceptions masked, round to nearest, no FTZ or DAZ, no flag. */
#define OXEL_FP_MXCSR_WORK 0x1F80u
/* x87: all six exceptions masked, round to nearest, 64-bit precision. */
#define OXEL_FP_X87_WORK 0x037Fu
/* The status word's exception flags, stack fault and error summary. */
#define OXEL_FP_X87_FLAGS 0x00FFu

/* The x87 environment as fnstenv stores it (the 28-byte form, in 32- and 64-bit mode). */
typedef struct OxelX87Env {
  uint32_t control, status, tags, rest[4];
} OxelX87Env;

/* The MXCSR bits that are not flags: masks, rounding, FTZ and DAZ. */
#define OXEL_FP_MXCSR_CONTROL 0xFFC0u

/*
** A control word already the work's is not loaded again (loading one costs
** tens of cycles, and the host's usually is the work's); flags left in
** MXCSR meanwhile change no result. On the way out the x87 words are loaded
** only when they differ from the host's, and MXCSR is loaded always.
*/
static inline void oxel_fp_enter(OxelFpEnv *host) {
  const uint32_t mxcsr = OXEL_FP_MXCSR_WORK;
  const uint16_t control = OXEL_FP_X87_WORK;
  __asm__ __volatile__("stmxcsr %0\n\t"
                       "fnstcw %1\n\t"
                       "fnstsw %2"
                       : "=m"(host->mxcsr), "=m"(host->x87Control), "=m"(host->x87Status)
                       :
                       : "memory");
  if ((host->mxcsr & OXEL_FP_MXCSR_CONTROL) != OXEL_FP_MXCSR_WORK)
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr) : "memory");
  if (host->x87Control != OXEL_FP_X87_WORK)
    __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
}

static inline void oxel_fp_leave(const OxelFpEnv *host) {
  uint16_t status;
  __asm__ __volatile__("fnstsw %0" : "=m"(status) : : "memory");
  if (((status ^ host->x87Status) & OXEL_FP_X87_FLAGS) != 0) {
    if ((host->x87Status & OXEL_FP_X87_FLAGS) == 0) {
      __asm__ __volatile__("fnclex" : : : "memory");
    } else {
      OxelX87Env env;
      __asm__ __volatile__("fnstenv %0" : "=m"(env) : : "memory");
      env.status = (env.status & ~(uint32_t)OXEL_FP_X87_FLAGS) |
                   (host->x87Status & OXEL_FP_X87_FLAGS);
      __asm__ __volatile__("fldenv %0" : : "m"(env) : "memory");
    }
  }
  if (host->x87Control != OXEL_FP_X87_WORK)
    __asm__ __volatile__("fldcw %0" : : "m"(host->x87Control) : "memory");
  /* loaded whatever it holds now: reading it back (stmxcsr) to compare
     costs more than the load (measured: 45 against 40 ns a call), and the
     work has usually raised a flag anyway */
  __asm__ __volatile__("ldmxcsr %0" : : "m"(host->mxcsr) : "memory");
}

#else /* elsewhere the C library's environment holds the same */

#include <fenv.h>

typedef struct OxelFpEnv {
  fenv_t env;
} OxelFpEnv;

static inline void oxel_fp_enter(OxelFpEnv *host) {
  feholdexcept(&host->env); /* saved, flags cleared, nothing traps */
  fesetround(FE_TONEAREST);
}

static inline void oxel_fp_leave(const OxelFpEnv *host) { fesetenv(&host->env); }

#endif

#endif
