/*
** host_model.h: a plain model of the host interface's bar cache and request
** rules, written from the contract and not from the plug-in's code. The ABI
** fuzzer and the fault-injection replay run it beside the real plug-in and
** compare after every call.
**
** The model holds what the module state must be after each call (capacity,
** count, dirty flag, both caches bar by bar, whether an engine exists, how
** many builds ran) and says what a request must
** write: nothing, zeros, or an engine or direct-set series that the caller
** computes afresh from the model's own copy of the cache. A stale engine, a
** wrong column order, a read past the count or a leftover from a failed
** growth then shows as a mismatch.
**
** The kept direct set is modelled by what it was computed for: its bar
** count (0 when none is kept), the request series' bits and those of the
** close, high and low it read. A growth drops it, and so does a FeedA that
** changes one of the first 23 bars (from which it is computed whole); a
** direct-set request
** either matches it (the same bar count, request series and bars: it
** allocates nothing) or drops it and, when it is answered, computes and
** keeps a new one (bringing the old one up to date is computing).
**
** Allocation failures are an input: a feed that grows is told which of its
** two cache blocks could be had; an engine request that had to build is told
** whether a fault fired (a request allocates only for the engine's build).
*/
#ifndef OXEL_HOST_MODEL_H
#define OXEL_HOST_MODEL_H

#include "oxel_test.h"

#include <cstdint>
#include <string>
#include <vector>

struct CacheModel {
  bool hasA = false, hasB = false; /* the cache block exists */
  std::vector<double> A, B;        /* 3 columns of as many bars as allocated, in input order */
  int32_t cap = 0, len = 0, dirty = 0;
  bool engine = false;             /* an engine is cached */
  uint32_t builds = 0;             /* engine builds since load */
  uint64_t version = 0;            /* bumped whenever the cached bars may have changed */
  int32_t directLen = 0;           /* bars of the kept direct set, 0: none */
  std::vector<uint32_t> directReq; /* the bits of the request series it was computed from */
  std::vector<double> directCHL;   /* the close, high and low it read, one after another */
};

enum WantKind { WANT_NOTHING, WANT_ZEROS, WANT_ENGINE, WANT_DIRECT };

struct Want {
  WantKind kind = WANT_NOTHING;
  int32_t position = 0; /* for WANT_ENGINE and WANT_DIRECT */
  bool direct = false;  /* the token names a direct-set position (answered or not) */
};

/* The token in inB[0] as the dispatcher reads it (0 when none is passed). */
int32_t model_token(int32_t n, const float *inB);
/* 1-based position of token in the table, 0 when it is not there. */
int32_t model_position(const OxelPosition *table, int32_t token);

/* A feed with n bars would grow the caches. */
bool model_grows(const CacheModel &m, int32_t n);
/*
** FeedA (which = 0) or FeedB (which = 1). When the call grows the caches,
** okA and okB say whether each of the two blocks was obtained.
*/
void model_feed(CacheModel *m, int which, int32_t n, const float *a, const float *b, const float *c,
                bool okA = true, bool okB = true);

/* What GetSig(n, out, inA, inB, ...) must write. */
Want model_request(const CacheModel &m, const OxelPosition *table, int32_t n, const float *out,
                   const float *inA, const float *inB);
/* The request rebuilds (or must build) the engine: it allocates. */
bool model_engine_builds(const CacheModel &m);
/*
** The effect of an engine request that the model said is answered from the
** engine. fired: an injected allocation failure hit this request.
*/
void model_engine_request(CacheModel *m, bool fired);

/* The kept direct set answers GetSig(n, out, inA, ...) without computing. */
bool model_direct_kept(const CacheModel &m, int32_t n, const float *inA);
/*
** The effect of GetSig on the kept direct set, for a request the model
** answered with w; fired: an injected allocation failure hit this request.
*/
void model_direct_request(CacheModel *m, const Want &w, int32_t n, const float *inA, bool fired);

/* The six series the engine must be built from: C, H, L, O, V, A (len bars). */
void model_columns(const CacheModel &m, std::vector<double> cols[6]);
/* FeedA's close, high, low (len bars). */
void model_chl(const CacheModel &m, std::vector<double> *C, std::vector<double> *H,
               std::vector<double> *L);

/* The output conversion: NaN is 0, beyond the float range +-infinity,
   anything else the nearest float. */
float model_float(double v);

/* Empty when the plug-in's state equals the model's, else what differs. */
std::string model_compare(const CacheModel &m, const OxelHostState &s);

#endif
