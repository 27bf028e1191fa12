/*
** plugin.cpp: loading the plug-in and calling it like the host.
*/
#include "host/plugin.h"
#include "io/os.h"
#include "io/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

static bool file_exists(const std::string &path) {
  OsFileInfo info;
  std::string why;
  return oxel_os_file_info(path, &info, &why);
}

std::string oxel_default_plugin_path() {
  std::string dir = oxel_os_exe_dir();
  if (dir.empty()) return "";
  std::string file = oxel_os_plugin_file();
  for (const std::string &rel : {file, "../lib/" + file})
    if (file_exists(dir + rel)) return dir + rel;
  return "";
}

typedef int32_t(OXEL_CDECL *RegisterFunc)(FuncInfo **slot);
typedef const OxelPosition *(*PositionsFunc)(void);

/* Takes functions 1, 2 and 3 from the table that RegisterTdxFunc handed over. */
static bool take_table(const FuncInfo *table, LoadedPlugin *p, std::string *err) {
  for (int i = 0; i < 256; i++) {
    FuncInfo e;
    memcpy(&e, table + i, sizeof e); /* packed entries: no alignment assumed */
    if (e.func == nullptr) break;
    if (e.number == 1) p->feedA = e.func;
    if (e.number == 2) p->feedB = e.func;
    if (e.number == 3) p->getSig = e.func;
  }
  if (p->feedA && p->feedB && p->getSig) return true;
  *err = p->path + ": the function table lacks function 1, 2 or 3";
  return false;
}

static bool plain_name(const char *name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char *c = name; *c; c++)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
      return false;
  return true;
}

static bool known_route(int32_t route) {
  return route == OXEL_ROUTE_ENGINE || route == OXEL_ROUTE_DIRECT || route == OXEL_ROUTE_RESERVED;
}

PluginPosition oxel_plugin_position(const OxelPosition &e) {
  PluginPosition q;
  q.position = e.position, q.token = e.token, q.name = e.name, q.route = e.route;
  q.value = e.value, q.countMax = e.countMax, q.warmup = e.warmup;
  q.volumeUnit = e.volumeUnit != 0;
  q.reading = e.reading ? e.reading : "", q.definition = e.definition ? e.definition : "";
  q.nameZh = e.nameZh ? e.nameZh : "", q.readingZh = e.readingZh ? e.readingZh : "";
  return q;
}

static bool take_positions(const OxelPosition *table, LoadedPlugin *p, std::string *err) {
  std::set<int32_t> tokens;
  std::set<std::string> names;
  for (int i = 0; i < OXEL_POSITION_COUNT; i++) {
    const OxelPosition &e = table[i];
    /* The host passes the token as a float: it must survive the trip. */
    bool ok = e.position == i + 1 && e.token > 0 && e.token < (1 << 24) && plain_name(e.name) &&
              known_route(e.route) && tokens.insert(e.token).second &&
              names.insert(e.name).second && e.value >= OXEL_VALUE_ZERO &&
              e.value <= OXEL_VALUE_PERCENT && (e.value == OXEL_VALUE_COUNT) == (e.countMax > 0) &&
              e.warmup >= 0 && (e.value == OXEL_VALUE_ZERO) == (e.route == OXEL_ROUTE_RESERVED) &&
              e.reading != nullptr && e.definition != nullptr && e.nameZh != nullptr &&
              e.readingZh != nullptr;
    if (!ok) {
      *err = p->path + ": position table entry " + std::to_string(i + 1) + " is malformed";
      return false;
    }
    p->positions.push_back(oxel_plugin_position(e));
  }
  const OxelPosition &end = table[OXEL_POSITION_COUNT];
  if (end.position != 0 || end.token != 0 || end.name != nullptr) {
    *err = p->path + ": position table does not end after 36 entries";
    return false;
  }
  return true;
}

/*
** The position table. The Windows DLL exports RegisterTdxFunc alone, as the
** host needs; there the emulator carries the table itself, linked from the
** same source (OXEL_LINKED_CORE).
*/
static PositionsFunc positions_of(void *handle) {
  PositionsFunc pos =
      reinterpret_cast<PositionsFunc>(oxel_os_library_symbol(handle, "oxelPositions"));
#ifdef OXEL_LINKED_CORE
  if (pos == nullptr) pos = oxelPositions;
#endif
  return pos;
}

static bool bind(const std::string &path, LoadedPlugin *p, std::string *err) {
  p->path = path;
  std::string why;
  p->handle = oxel_os_library_open(path, &why);
  if (p->handle == nullptr) {
    *err = path + ": cannot load the plug-in: " + why;
    return false;
  }
  RegisterFunc reg =
      reinterpret_cast<RegisterFunc>(oxel_os_library_symbol(p->handle, "RegisterTdxFunc"));
  PositionsFunc pos = positions_of(p->handle);
  if (reg == nullptr || pos == nullptr) {
    *err = path + ": not an oxel plug-in (no RegisterTdxFunc or oxelPositions)";
    return false;
  }
  FuncInfo *table = nullptr;
  if (reg(&table) != 1 || table == nullptr) {
    *err = path + ": RegisterTdxFunc refused to register";
    return false;
  }
  if (!take_table(table, p, err)) return false;
  const OxelPosition *positions = pos();
  if (positions == nullptr) {
    *err = path + ": no position table";
    return false;
  }
  return take_positions(positions, p, err);
}

bool oxel_plugin_open(const std::string &path, LoadedPlugin *p, std::string *err) {
  *p = LoadedPlugin();
  if (bind(path, p, err)) return true;
  oxel_plugin_close(p);
  return false;
}

void oxel_plugin_close(LoadedPlugin *p) {
  oxel_os_library_close(p->handle);
  *p = LoadedPlugin();
}

const PluginPosition *oxel_plugin_find(const LoadedPlugin &p, const std::string &name) {
  for (const PluginPosition &e : p.positions)
    if (name == e.name) return &e;
  return nullptr;
}

/*
** The ABI takes non-const pointers, and the host's series are its own: a
** plug-in that writes into its inputs is at fault. The plug-in gets the
** inputs in the request buffers, which are checked after each call against
** what they were given, so that such a write is reported (RequestBuffers::fault)
** instead of reaching the next call. The buffers are filled once for a run
** of requests: only the token changes between them.
**
** A long history makes each request's own work (the token's series, the
** answer's zeros, the checks: 12 MB read for a million bars) cost more
** than the plug-in's copy of a kept answer; it is split in slices over the
** cores, each slice checked as a whole, so that the fault found is the
** same whatever the slices.
*/

/* From this many bars on, a request's fills and checks run in slices on several threads. */
static const size_t kSliceBars = 1u << 18;

/* job(from, to) over [0, n) in slices of whole cache lines, on several threads when n is large. */
template <typename Job> static void in_slices(size_t n, const Job &job) {
  size_t jobs = n >= kSliceBars ? std::min<size_t>(oxel_work_cores(), n / (kSliceBars / 2)) : 1;
  jobs = std::max<size_t>(jobs, 1);
  size_t step = (n / jobs + 15) / 16 * 16;
  oxel_parallel(jobs, [&](size_t k) {
    size_t from = std::min(n, k * step), to = k + 1 == jobs ? n : std::min(n, (k + 1) * step);
    job(from, to);
  });
}

/* True when every float of x[from, to) has the bits of v. */
static bool all_bits(const float *x, size_t from, size_t to, float v) {
  uint32_t want, diff = 0;
  memcpy(&want, &v, sizeof want);
  for (size_t i = from; i < to; i++) {
    uint32_t u;
    memcpy(&u, x + i, sizeof u);
    diff |= u ^ want;
  }
  return diff == 0;
}

static void note_fault(const LoadedPlugin &p, RequestBuffers *b, const char *input, int function,
                       int32_t token) {
  if (!b->fault.empty()) return;
  b->fault = p.path + ": the plug-in wrote into its input " + input + " of function " +
             std::to_string(function);
  if (function == 3) b->fault += " (token " + std::to_string(token) + ")";
  b->filledFor = nullptr; /* refilled from the feed on the next request */
}

/* Room for n floats in *v, its content unset; fresh memory is made present first. */
static void room(std::vector<float> *v, size_t n) {
  if (v->capacity() < n) {
    std::vector<float>().swap(*v);
    v->reserve(n);
    oxel_os_prefault(v->data(), n * sizeof(float));
  }
  v->resize(n);
}

/* n zeros in *v (on several threads, when large). */
static void zeros(std::vector<float> *v, size_t n) {
  room(v, n);
  float *p = v->data();
  in_slices(n, [&](size_t from, size_t to) { std::fill(p + from, p + to, 0.0f); });
}

bool oxel_plugin_feed(const LoadedPlugin &p, const HostFeed &feed, RequestBuffers *buffers) {
  RequestBuffers own;
  RequestBuffers &b = buffers ? *buffers : own;
  const std::vector<float> *cols[2][3] = {{&feed.close, &feed.high, &feed.low},
                                          {&feed.volume, &feed.amount, &feed.open}};
  OxelNumberedFunc fn[2] = {p.feedA, p.feedB};
  std::vector<float> *ins[3] = {&b.req, &b.tok, &b.zero};
  static const char *const names[3] = {"inA", "inB", "inC"};
  b.filledFor = nullptr;
  for (std::vector<float> *v : {&b.req, &b.tok, &b.zero}) zeros(v, static_cast<size_t>(feed.n));
  const size_t n = static_cast<size_t>(feed.n);
  for (int k = 0; k < 2; k++) {
    room(&b.out, n);
    for (int j = 0; j < 3; j++) room(ins[j], cols[k][j]->size());
    in_slices(n, [&](size_t from, size_t to) {
      std::fill(b.out.data() + from, b.out.data() + to, 0.0f);
      for (int j = 0; j < 3; j++) {
        const float *c = cols[k][j]->data();
        size_t have = cols[k][j]->size();
        std::copy(c + std::min(from, have), c + std::min(to, have), ins[j]->data() + from);
      }
    });
    fn[k](feed.n, b.out.data(), b.req.data(), b.tok.data(), b.zero.data());
    std::atomic<bool> wrote[3] = {{false}, {false}, {false}};
    in_slices(n, [&](size_t from, size_t to) {
      for (int j = 0; j < 3; j++) {
        size_t have = cols[k][j]->size(), upto = std::min(to, have);
        if (from < upto && memcmp(ins[j]->data() + from, cols[k][j]->data() + from,
                                  (upto - from) * sizeof(float)) != 0)
          wrote[j] = true;
      }
    });
    for (int j = 0; j < 3; j++)
      if (wrote[j] || ins[j]->size() != cols[k][j]->size()) note_fault(p, &b, names[j], k + 1, 0);
  }
  return b.fault.empty();
}

const std::vector<float> &oxel_plugin_answer(const LoadedPlugin &p, const HostFeed &feed,
                                             int32_t token, RequestBuffers *buffers) {
  RequestBuffers &b = *buffers;
  size_t n = static_cast<size_t>(feed.n);
  float t = static_cast<float>(token);
  bool refill = b.filledFor != &feed || b.req.size() != n, retoken = refill || b.token != token;
  if (refill) {
    room(&b.req, n);
    room(&b.zero, n);
    room(&b.tok, n);
    b.filledFor = &feed;
  }
  b.token = token;
  room(&b.out, n);
  float *req = b.req.data(), *tok = b.tok.data(), *zero = b.zero.data(), *out = b.out.data();
  const float *given = feed.req.data();
  const size_t have = std::min(n, feed.req.size()); /* feed.req holds n floats, as fed */
  in_slices(n, [&](size_t from, size_t to) {
    if (refill) {
      std::copy(given + std::min(from, have), given + std::min(to, have), req + from);
      std::fill(req + std::max(from, std::min(to, have)), req + to, 0.0f);
      std::fill(zero + from, zero + to, 0.0f);
    }
    if (retoken) std::fill(tok + from, tok + to, t);
    std::fill(out + from, out + to, 0.0f);
  });
  p.getSig(feed.n, out, req, tok, zero);
  /* The slices only ever set a flag, so the fault found does not depend on them. */
  std::atomic<bool> wrote[3] = {{feed.req.size() != n}, {false}, {false}};
  in_slices(n, [&](size_t from, size_t to) {
    size_t upto = std::min(to, have);
    if (from < upto && memcmp(req + from, given + from, (upto - from) * sizeof(float)) != 0)
      wrote[0] = true;
    if (!all_bits(tok, from, to, t)) wrote[1] = true;
    if (!all_bits(zero, from, to, 0.0f)) wrote[2] = true;
  });
  if (wrote[0]) note_fault(p, &b, "inA", 3, token);
  if (wrote[1]) note_fault(p, &b, "inB", 3, token);
  if (wrote[2]) note_fault(p, &b, "inC", 3, token);
  return b.out;
}

std::vector<float> oxel_plugin_request(const LoadedPlugin &p, const HostFeed &feed, int32_t token,
                                       RequestBuffers *buffers) {
  RequestBuffers own;
  RequestBuffers &b = buffers ? *buffers : own;
  oxel_plugin_answer(p, feed, token, &b);
  return std::move(b.out);
}
