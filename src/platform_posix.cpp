/*
** platform_posix.cpp: the Linux stand-ins for the Windows kernel calls, and
** the shared library's load and unload entry.
*/
#include "oxel.h"
#include "platform.h"
