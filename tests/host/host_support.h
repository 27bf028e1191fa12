/*
** host_support.h: loading the plug-in for a test the way the host does.
**
** Every Plugin is a fresh, uniquely named copy of the built library, so it
** is a new module with load-time state (a second dlopen of the same file
** would share the first one's state). Only RegisterTdxFunc and the table are
** used to call the numbered functions; the other symbols are the library's
** test and engine exports.
*/
#ifndef OXEL_HOST_SUPPORT_H
#define OXEL_HOST_SUPPORT_H

#include "oxel_test.h"
#include "tdx_host.h" /* the module state a test copies */
#include "support/files.h"
#include "support/same_bits.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct Plugin {
  void *handle = nullptr;
  FuncInfo *table = nullptr;
  OxelNumberedFunc feedA = nullptr, feedB = nullptr, getSig = nullptr;
  void (*state)(OxelHostState *) = nullptr;
  int32_t (*reg)(FuncInfo **) = nullptr;
  void (*failAt)(long, int) = nullptr;
  long (*live)(void) = nullptr;
  long (*injected)(void) = nullptr;
  const double *(*engineSignal)(const Engine *, uint32_t) = nullptr;
  Engine *(*engineCreate)(const EngineInput *) = nullptr;
  void (*engineDestroy)(Engine *) = nullptr;
  int32_t (*directCompute)(int32_t, int32_t, const double *, const double *, const double *,
                           const double *, double *) = nullptr;
  const OxelPosition *(*positions)(void) = nullptr;
  float (*hostFloat)(double) = nullptr;
};

/* Loads a fresh copy without registering; false (with a gtest failure) on error. */
bool plugin_open(Plugin *p);
/* Loads a fresh copy and takes the table through RegisterTdxFunc. */
bool plugin_load(Plugin *p);
/* Unloads it: the library's unload steps run. */
void plugin_unload(Plugin *p);
OxelHostState plugin_state(const Plugin &p);

/* The token and the name of a selector position, from the plug-in's own table. */
int32_t token_of_position(const Plugin &p, int position);
std::string name_of_position(const Plugin &p, int position);
/* The positions the plug-in's table routes any of these ways, in table order. */
std::vector<int> positions_routed(const Plugin &p, std::initializer_list<int32_t> routes);

/* Directory of this test binary: the "host directory" of the plug-in. */
std::string host_dir();
void remove_file(const std::string &path);

/* A chart as the host holds it: six columns of floats. */
struct HostBars {
  std::vector<float> close, high, low, open, volume, amount;
  int32_t n() const { return (int32_t)close.size(); }
};
/* A deterministic random walk of n bars. */
HostBars make_bars(int32_t n, uint32_t seed);

/* Calls through the table the way a host formula does. */
void feed_all(const Plugin &p, const HostBars &b);
/* One request of position with n bars, inA = req; returns the n floats. */
std::vector<float> request(const Plugin &p, int position, int32_t n, const float *req);
/* The same with a raw token value in inB[0]. */
std::vector<float> request_token(const Plugin &p, float token, int32_t n, const float *req);

bool all_zero_bits(const std::vector<float> &v);

#include <gtest/gtest.h>

/* A freshly loaded and registered plug-in per test, unloaded afterwards. */
class HostTest : public ::testing::Test {
protected:
  Plugin p;
  void SetUp() override { ASSERT_TRUE(plugin_load(&p)); }
  void TearDown() override { plugin_unload(&p); }
  OxelHostState st() const { return plugin_state(p); }
};

#endif
