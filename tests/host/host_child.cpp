/*
** host_child.cpp: a minimal host process for tests that need the plug-in to
** run from a chosen executable path. Loads the library named by argv[1],
** registers, feeds two bars, and unloads. Exit status 0 on success.
*/
#include "oxel.h"

#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  void *h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  int32_t (*reg)(FuncInfo **) = (int32_t(*)(FuncInfo **))dlsym(h, "RegisterTdxFunc");
  FuncInfo *table = NULL;
  if (!reg || reg(&table) != 1) return 4;
  float x[2] = {1.0f, 2.0f};
  table[0].func(2, NULL, x, x, x);
  dlclose(h);
  return 0;
}
