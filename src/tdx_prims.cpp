/*
** tdx_prims.cpp: the series primitives.
*/
#include "oxel.h"
