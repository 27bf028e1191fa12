/*
** plugin.cpp: loading the plug-in and calling it like the host.
*/
#include "host/plugin.h"
#include "io/os.h"
#include "io/parallel.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>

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
*/
static bool same_floats(const std::vector<float> &a, const std::vector<float> &b) {
  return a.size() == b.size() &&
         (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

/* True when every float of x has the bits of v. */
static bool all_bits(const std::vector<float> &x, float v) {
  uint32_t want, diff = 0;
  memcpy(&want, &v, sizeof want);
  const float *p = x.data();
  for (size_t i = 0; i < x.size(); i++) {
    uint32_t u;
    memcpy(&u, p + i, sizeof u);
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

static void copy_into(std::vector<float> *to, const std::vector<float> &from) {
  to->assign(from.begin(), from.end());
}

/* n zeros in *v; fresh memory is made present first (on several threads, when large). */
static void zeros(std::vector<float> *v, size_t n) {
  if (v->capacity() < n) {
    std::vector<float>().swap(*v);
    v->reserve(n);
    oxel_os_prefault(v->data(), n * sizeof(float));
  }
  v->assign(n, 0.0f);
}

/* from copied into *to, whose fresh memory is made present first (as zeros does). */
static void copy_fresh(std::vector<float> *to, const std::vector<float> &from) {
  if (to->capacity() < from.size()) {
    std::vector<float>().swap(*to);
    to->reserve(from.size());
    oxel_os_prefault(to->data(), from.size() * sizeof(float));
  }
  copy_into(to, from);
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
  /* The three columns are copied, and checked after the call, on as many threads. */
  for (int k = 0; k < 2; k++) {
    zeros(&b.out, static_cast<size_t>(feed.n));
    oxel_parallel(3, [&](size_t j) { copy_fresh(ins[j], *cols[k][j]); });
    fn[k](feed.n, b.out.data(), b.req.data(), b.tok.data(), b.zero.data());
    char same[3];
    oxel_parallel(3, [&](size_t j) { same[j] = same_floats(*ins[j], *cols[k][j]); });
    for (int j = 0; j < 3; j++)
      if (!same[j]) note_fault(p, &b, names[j], k + 1, 0);
  }
  return b.fault.empty();
}

/* The inputs of a request for token filled (those kept from the last one
   left), its answer zeros. */
static void prepare(const HostFeed &feed, int32_t token, RequestBuffers *b) {
  size_t n = static_cast<size_t>(feed.n);
  float t = static_cast<float>(token);
  if (b->filledFor != &feed || b->req.size() != n) {
    copy_into(&b->req, feed.req);
    zeros(&b->zero, n);
    b->tok.assign(n, t);
    b->filledFor = &feed;
  } else if (b->token != token) {
    std::fill(b->tok.begin(), b->tok.end(), t);
  }
  b->token = token;
  zeros(&b->out, n);
}

/* After the call: whether the plug-in left its inputs as it got them (b->fault otherwise). */
static void check(const LoadedPlugin &p, const HostFeed &feed, RequestBuffers *b) {
  float t = static_cast<float>(b->token);
  if (!same_floats(b->req, feed.req)) note_fault(p, b, "inA", 3, b->token);
  if (!all_bits(b->tok, t)) note_fault(p, b, "inB", 3, b->token);
  if (!all_bits(b->zero, 0.0f)) note_fault(p, b, "inC", 3, b->token);
}

static void call(const LoadedPlugin &p, const HostFeed &feed, RequestBuffers *b) {
  p.getSig(feed.n, b->out.data(), b->req.data(), b->tok.data(), b->zero.data());
}

const std::vector<float> &oxel_plugin_answer(const LoadedPlugin &p, const HostFeed &feed,
                                             int32_t token, RequestBuffers *buffers) {
  prepare(feed, token, buffers);
  call(p, feed, buffers);
  check(p, feed, buffers);
  return buffers->out;
}

/*
** The requests take turns over kSets sets of buffers. Only the calls run
** here, one after another in order; the rest of a request (the checks of
** its inputs, the hand-over of its answer, its set made ready for the
** request kSets on: passes over n floats, longer than a call that copies
** an answer the plug-in keeps) runs on a thread of its own meanwhile. A set
** is used again only once its thread has ended, so each thread has its set
** to itself. A fault ends the run before the next call that would reuse
** its set; it is reported as the first faulty request in order, as one
** request at a time would.
*/
enum { kSets = 4 };

/* Runs job on a thread of its own in *t, or here when the system refuses one. */
template <typename Job> static void start(std::thread *t, const Job &job) {
  try {
    *t = std::thread(job);
  } catch (const std::system_error &) {
    job();
  }
}

bool oxel_plugin_answers(const LoadedPlugin &p, const HostFeed &feed,
                         const std::vector<int32_t> &tokens, RequestBuffers *buffers,
                         const AnswerTaker &take) {
  RequestBuffers more[kSets - 1];
  RequestBuffers *sets[kSets] = {buffers};
  for (size_t s = 1; s < kSets; s++) sets[s] = &more[s - 1];
  std::thread after[kSets];
  std::vector<std::string> faults(tokens.size());
  std::vector<char> faulty(tokens.size(), 0);
  /* the other sets are made ready while the first request runs */
  for (size_t k = 1; k < kSets && k < tokens.size(); k++)
    start(&after[k], [&feed, &tokens, &sets, k] { prepare(feed, tokens[k], sets[k]); });
  for (size_t k = 0; k < tokens.size(); k++) {
    RequestBuffers *b = sets[k % kSets];
    std::thread &t = after[k % kSets];
    if (t.joinable()) t.join();
    if (k == 0) prepare(feed, tokens[0], b);
    if (k >= kSets && faulty[k - kSets]) break; /* the earlier ones were seen before */
    call(p, feed, b);
    start(&t, [&, b, k] {
      check(p, feed, b);
      if (!b->fault.empty()) {
        faults[k] = b->fault, faulty[k] = 1;
        return;
      }
      take(k, &b->out);
      if (k + kSets < tokens.size()) prepare(feed, tokens[k + kSets], b);
    });
  }
  for (std::thread &t : after)
    if (t.joinable()) t.join();
  for (size_t k = 0; k < tokens.size(); k++)
    if (faulty[k]) {
      buffers->fault = faults[k];
      return false;
    }
  return true;
}

std::vector<float> oxel_plugin_request(const LoadedPlugin &p, const HostFeed &feed, int32_t token,
                                       RequestBuffers *buffers) {
  RequestBuffers own;
  RequestBuffers &b = buffers ? *buffers : own;
  oxel_plugin_answer(p, feed, token, &b);
  return std::move(b.out);
}
