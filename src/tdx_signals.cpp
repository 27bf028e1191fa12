/*
** tdx_signals.cpp: the signal engine.
*/
#include "oxel.h"
