/*
** platform_win32.cpp: the Windows kernel calls and the DLL entry point.
*/
#include "oxel.h"
#include "platform.h"
