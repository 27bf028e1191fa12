/*
** host_support.cpp: loading fresh copies of the plug-in, files, bars.
*/
#include "host_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Stores the looked-up address even when it is null, and reports by its result whether the name
// was found, so callers can chain lookups with && and stop at the first one missing.
template <typename F> static bool bind(void *h, const char *name, F *fn) {
  void *sym = dlsym(h, name);
  *fn = reinterpret_cast<F>(sym);
  return sym != nullptr;
}

/* Copies the built library to a name of its own, loads it, and removes the copy. */
static void *load_fresh_copy() {
  // The loader hands back the same library for the same file, so each load needs a file of its own
  // to get separate static state.
  static unsigned serial = 0;
  char dir[] = "/tmp/oxel-host-XXXXXX";
  if (!mkdtemp(dir)) return nullptr;
  std::string copy = std::string(dir) + "/liboxel-" + std::to_string(getpid()) + "-" +
                     std::to_string(++serial) + ".so";
  {
    // The inner scope closes both streams, which flushes the copy to disk before dlopen reads it.
    std::ifstream in(OXEL_PLUGIN_PATH, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  void *h = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) ADD_FAILURE() << "dlopen " << copy << ": " << dlerror();
  // The loaded mapping outlives its file name, so the copy can go at once; it must go before
  // rmdir, which removes only empty directories.
  std::remove(copy.c_str());
  rmdir(dir);
  return h;
}

bool plugin_open(Plugin *p) {
  *p = Plugin();
  p->handle = load_fresh_copy();
  if (!p->handle) return false;
  bool ok = bind(p->handle, "RegisterTdxFunc", &p->reg) &&
            bind(p->handle, "oxelTestHostState", &p->state) &&
            bind(p->handle, "oxelMemFailAt", &p->failAt) &&
            bind(p->handle, "oxelMemLive", &p->live) &&
            bind(p->handle, "oxelMemInjected", &p->injected) &&
            bind(p->handle, "oxelEngineSignal", &p->engineSignal) &&
            bind(p->handle, "oxelEngineCreate", &p->engineCreate) &&
            bind(p->handle, "oxelEngineDestroy", &p->engineDestroy) &&
            bind(p->handle, "oxelDirectCompute", &p->directCompute) &&
            bind(p->handle, "oxelPositions", &p->positions) &&
            bind(p->handle, "oxelHostFloat", &p->hostFloat);
  // The chain stopped at the failing lookup, so dlerror still describes that name.
  if (!ok) ADD_FAILURE() << "missing export: " << dlerror();
  return ok;
}

bool plugin_load(Plugin *p) {
  if (!plugin_open(p)) return false;
  if (p->reg(&p->table) != 1 || !p->table) {
    ADD_FAILURE() << "RegisterTdxFunc refused a fresh slot";
    return false;
  }
  p->feedA = p->table[0].func;
  p->feedB = p->table[1].func;
  p->getSig = p->table[2].func;
  return true;
}

void plugin_unload(Plugin *p) {
  if (p->handle) dlclose(p->handle);
  *p = Plugin();
}

OxelHostState plugin_state(const Plugin &p) {
  OxelHostState s;
  // A nonzero fill makes a field the plug-in leaves unwritten stand out instead of passing for a
  // plausible zero.
  std::memset(&s, 0xA5, sizeof s);
  p.state(&s);
  return s;
}

// Positions count from 1, so position 1 reads entry 0; the range is not checked.
int32_t token_of_position(const Plugin &p, int position) {
  return p.positions()[position - 1].token;
}

std::string name_of_position(const Plugin &p, int position) {
  return p.positions()[position - 1].name;
}

std::vector<int> positions_routed(const Plugin &p, std::initializer_list<int32_t> routes) {
  std::vector<int> at;
  // The table ends at an entry with a null name. Results follow table order, whatever the order of
  // the routes.
  for (const OxelPosition *e = p.positions(); e->name; e++)
    for (int32_t r : routes)
      if (e->route == r) at.push_back(e->position);
  return at;
}

std::string host_dir() {
  char buf[4096];
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  std::string s(buf);
  return s.substr(0, s.rfind('/'));
}

void remove_file(const std::string &path) { std::remove(path.c_str()); }

HostBars make_bars(int32_t n, uint32_t seed) {
  HostBars b;
  // Xorshift never leaves zero, so seed 0 is replaced and gives the same bars as seed 1.
  uint32_t x = seed ? seed : 1u;
  auto next = [&x]() { /* xorshift32: reproducible everywhere */
                       x ^= x << 13;
                       x ^= x >> 17;
                       x ^= x << 5;
                       return (double)(x % 10000u) / 10000.0;
  };
  double close = 10.0;
  // Each bar draws five numbers in a fixed order, so with one seed a shorter series is a prefix of
  // a longer one.
  for (int32_t i = 0; i < n; i++) {
    double open = close * (1.0 + (next() - 0.5) * 0.04);
    close = close * (1.0 + (next() - 0.5) * 0.06);
    // The factor is at least 1 here and at most 1 for the low, so high and low always enclose open
    // and close.
    double hi = std::fmax(open, close) * (1.0 + next() * 0.02);
    double lo = std::fmin(open, close) * (1.0 - next() * 0.02);
    double vol = 1000.0 + next() * 100000.0;
    b.open.push_back((float)open);
    b.close.push_back((float)close);
    b.high.push_back((float)hi);
    b.low.push_back((float)lo);
    b.volume.push_back((float)vol);
    b.amount.push_back((float)(vol * close * 100.0));
  }
  return b;
}

void feed_all(const Plugin &p, const HostBars &b) {
  HostBars c = b; /* the host's arrays are not const */
  p.feedA(c.n(), nullptr, c.close.data(), c.high.data(), c.low.data());
  p.feedB(c.n(), nullptr, c.volume.data(), c.amount.data(), c.open.data());
}

std::vector<float> request_token(const Plugin &p, float token, int32_t n, const float *req) {
  // A count of zero or less still gets one-element buffers, while getSig receives the count
  // unchanged.
  size_t m = n > 0 ? (size_t)n : 1u;
  // Prefilling with 42 exposes any output the plug-in fails to write.
  std::vector<float> out(m, 42.0f), tok(m, token), zero(m, 0.0f);
  p.getSig(n, out.data(), const_cast<float *>(req), tok.data(), zero.data());
  out.resize(n > 0 ? (size_t)n : 0u);
  return out;
}

std::vector<float> request(const Plugin &p, int position, int32_t n, const float *req) {
  return request_token(p, (float)token_of_position(p, position), n, req);
}

bool all_zero_bits(const std::vector<float> &v) {
  // Comparing bits rejects -0.0f, which would equal zero as a float; an empty series passes.
  for (float f : v)
    if (bits_of(f) != 0u) return false;
  return true;
}
