/*
** tdx_direct.cpp: the direct signal set's computation, a pure function of
** the request series and the close, high and low. Its request frame (cache
** checks, output conversion) is the host interface's, in tdx_main.cpp.
*/
#include "oxel.h"
