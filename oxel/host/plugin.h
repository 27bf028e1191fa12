/*
** plugin.h: the emulator's side of the host ABI.
** Loads a plug-in shared library, takes its function table through
** RegisterTdxFunc alone (as the host does) and its position table through
** oxelPositions, and calls the numbered functions the way a host formula
** does. The plug-in's module state lives in the loaded library: one LoadedPlugin
** per process is one host.
*/
#ifndef OXEL_PLUGIN_H
#define OXEL_PLUGIN_H

#include "io/feed.h"
#include "oxel.h" /* types only: FuncInfo, OxelNumberedFunc, OxelPosition */

#include <functional>
#include <string>
#include <vector>

/* One entry of the plug-in's position table, copied out of the library. */
struct PluginPosition {
  int32_t position;
  int32_t token;
  std::string name;
  int32_t route = OXEL_ROUTE_RESERVED; /* OXEL_ROUTE_ENGINE, _DIRECT or _RESERVED */
  int32_t value = OXEL_VALUE_ZERO;     /* an OxelValueKind */
  int32_t countMax = 0;
  int32_t warmup = 0;
  bool volumeUnit = false;
  std::string reading, definition;
  std::string nameZh, readingZh; /* for Chinese readers: the display name and the reading */
};

/* An entry of the plug-in's table (oxelPositions) as the emulator holds it. */
PluginPosition oxel_plugin_position(const OxelPosition &e);

struct LoadedPlugin {
  void *handle = nullptr;
  std::string path;
  OxelNumberedFunc feedA = nullptr, feedB = nullptr, getSig = nullptr;
  std::vector<PluginPosition> positions; /* 36 entries, position order */
};

/*
** The plug-in beside the running executable (liboxel.so), or in ../lib
** from it; empty when neither exists.
*/
std::string oxel_default_plugin_path();

/*
** Loads the library at path (a bare file name is taken relative to the
** current directory, never looked up in the library search path), registers
** and checks the function table (functions 1, 2 and 3) and the position
** table (positions 1 to 36 in order, distinct positive tokens that a float
** holds exactly, distinct names of letters and digits, known routes). False with a one-line message otherwise, with nothing left loaded.
*/
bool oxel_plugin_open(const std::string &path, LoadedPlugin *p, std::string *err);
void oxel_plugin_close(LoadedPlugin *p);

/* The position entry of a name, or null. */
const PluginPosition *oxel_plugin_find(const LoadedPlugin &p, const std::string &name);

/*
** The inputs of the plug-in's calls, kept across a run of requests so that
** it allocates and fills them once: req, tok and zero are a request's inA,
** inB and inC, out its answer. After each call they are checked: a plug-in
** that writes into its inputs (which are the host's own series) is at fault,
** and fault then says which call and input, and stays set.
*/
struct RequestBuffers {
  std::vector<float> req, tok, zero, out;
  const HostFeed *filledFor = nullptr; /* the feed req and zero were filled from */
  int32_t token = 0;                   /* the token tok holds */
  std::string fault;                   /* empty while the plug-in kept to its outputs */
};

/*
** Function 1 with close, high, low, then function 2 with volume, amount,
** open (copies in buffers, or in buffers of its own). False when the plug-in
** wrote into one of them: buffers->fault says which.
*/
bool oxel_plugin_feed(const LoadedPlugin &p, const HostFeed &feed,
                      RequestBuffers *buffers = nullptr);

/*
** Function 3 for one token, as a formula line TDXDLLn(3, req, token, 0)
** passes it: inA the request series, inB n copies of the token, inC n
** zeros; the answer starts as zeros. Returns the n floats the plug-in wrote.
*/
std::vector<float> oxel_plugin_request(const LoadedPlugin &p, const HostFeed &feed, int32_t token,
                                       RequestBuffers *buffers = nullptr);
/*
** The same answer in buffers->out, valid until the next request with those
** buffers (which may take it: the next request then makes a new one). The
** feed must stay unchanged across the requests of one set of buffers; a
** new feed goes through oxel_plugin_feed with them, which refills them.
*/
const std::vector<float> &oxel_plugin_answer(const LoadedPlugin &p, const HostFeed &feed,
                                             int32_t token, RequestBuffers *buffers);

/*
** The answers to function 3 for each of tokens in turn, the one for the
** k-th token handed to take(k, answer), which may take the vector or leave
** it for reuse. The same calls with the same inputs, in the same order, as
** oxel_plugin_answer for one token after another; but the checks and the
** hand-over of one answer run on another thread while the plug-in computes
** the next, so take is called from such threads, for each k once, and must
** touch only what belongs to k. False when the plug-in wrote into the
** inputs of a request, buffers->fault saying which (the first such in
** order); the requests after it are then not all made nor handed over.
*/
using AnswerTaker = std::function<void(size_t, std::vector<float> *)>;
bool oxel_plugin_answers(const LoadedPlugin &p, const HostFeed &feed,
                         const std::vector<int32_t> &tokens, RequestBuffers *buffers,
                         const AnswerTaker &take);

#endif
