/*
** scribbler.cpp: a plug-in at fault, for the emulator's tests: it has the
** real position table, answers zeros, and writes into one of its inputs.
** OXEL_SCRIBBLE names the call and the input, "3B" for inB of function 3;
** unset, it writes into nothing. The write changes one value near the end,
** which a check of the first values alone would miss. OXEL_SCRIBBLE_TOKENS
** ("12,34") limits the writes of function 3 to the requests for those tokens.
*/
#include "oxel.h"

#include <cstdlib>
#include <cstring>

static void scribble(int number, int32_t len, float *out, float *in[3]) {
  for (int32_t i = 0; i < len; i++) out[i] = 0.0f;
  const char *which = getenv("OXEL_SCRIBBLE");
  if (which == nullptr || strlen(which) != 2 || which[0] != '0' + number || len < 2) return;
  const char *tokens = getenv("OXEL_SCRIBBLE_TOKENS");
  if (number == 3 && tokens != nullptr) {
    bool listed = false;
    for (const char *t = tokens; *t; t = strchr(t, ',') ? strchr(t, ',') + 1 : t + strlen(t))
      listed = listed || atof(t) == in[1][0];
    if (!listed) return;
  }
  int k = which[1] - 'A';
  if (k >= 0 && k < 3 && in[k]) in[k][len - 2] = in[k][len - 2] == 7.0f ? 8.0f : 7.0f;
}

static void OXEL_CDECL fn1(int32_t len, float *out, float *a, float *b, float *c) {
  float *in[3] = {a, b, c};
  scribble(1, len, out, in);
}
static void OXEL_CDECL fn2(int32_t len, float *out, float *a, float *b, float *c) {
  float *in[3] = {a, b, c};
  scribble(2, len, out, in);
}
static void OXEL_CDECL fn3(int32_t len, float *out, float *a, float *b, float *c) {
  float *in[3] = {a, b, c};
  scribble(3, len, out, in);
}

static FuncInfo g_table[] = {{1, fn1}, {2, fn2}, {3, fn3}, {0, nullptr}};

int32_t OXEL_CDECL RegisterTdxFunc(FuncInfo **slot) {
  *slot = g_table;
  return 1;
}
