/*
** tdx_signals_wide.cpp: the engine's stages built once more for processors
** with AVX2, their element-wise steps four bars at a time. The source is
** tdx_signals.cpp itself, so both builds compute the same steps; the narrow
** build chooses this one at run time where the processor has AVX2.
*/
#define OXEL_ENGINE_WIDE 1
#include "tdx_signals.cpp"
