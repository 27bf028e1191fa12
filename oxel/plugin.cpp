/*
** plugin.cpp: loading the plug-in and calling it like the host.
*/
#include "plugin.h"
#include "os.h"

#include <cstring>
#include <set>

// Loads a plug-in library, checks what it hands over, and calls its numbered functions with the
// host's data. oxel_plugin_open runs bind, which gets the function table from RegisterTdxFunc and
// the position table from oxelPositions, and copies what it needs of both into the LoadedPlugin.
// The feed and answer calls use the stored function pointers without testing them, so an open must
// have succeeded first and the library must still be loaded. A failed open goes through
// oxel_plugin_close, which leaves the structure empty.
static bool file_exists(const std::string &path) {
  OsFileInfo info;
  std::string why;
  return oxel_os_file_info(path, &info, &why);
}

// The directory and the file name are joined with nothing between them, so oxel_os_exe_dir has to
// give its result with a trailing separator.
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
  // The table ends at the first entry with a null function; the bound of 256 stops the scan when
  // no such entry comes.
  for (int i = 0; i < 256; i++) {
    FuncInfo e;
    memcpy(&e, table + i, sizeof e); /* packed entries: no alignment assumed */
    if (e.func == nullptr) break;
    // Numbers other than 1 to 3 are passed over, and if a number appears twice the later entry
    // wins.
    if (e.number == 1) p->feedA = e.func;
    if (e.number == 2) p->feedB = e.func;
    if (e.number == 3) p->getSig = e.func;
  }
  if (p->feedA && p->feedB && p->getSig) return true;
  *err = p->path + ": the function table lacks function 1, 2 or 3";
  return false;
}

// Spelled-out ASCII ranges keep the answer independent of the locale, which isalnum would not.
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

// A null reading or definition becomes an empty string, but name goes straight into a std::string
// and must not be null. take_positions makes sure of that before calling here.
PluginPosition oxel_plugin_position(const OxelPosition &e) {
  PluginPosition q;
  q.position = e.position, q.token = e.token, q.name = e.name, q.route = e.route;
  q.value = e.value, q.countMax = e.countMax, q.warmup = e.warmup;
  q.volumeUnit = e.volumeUnit != 0;
  q.reading = e.reading ? e.reading : "", q.definition = e.definition ? e.definition : "";
  return q;
}

static bool take_positions(const OxelPosition *table, LoadedPlugin *p, std::string *err) {
  // Inserting doubles as the duplicate test, since insert(...).second is false for a value already
  // present. plain_name has to come before the insertion of the name, because building a
  // std::string from null is undefined.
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
              e.reading != nullptr && e.definition != nullptr;
    // Two of the conditions are equivalences: countMax is positive exactly for count values, and
    // the zero value goes exactly with the reserved route. The token limit comes from the 24-bit
    // significand of a float: 16777217 would arrive as 16777216.
    if (!ok) {
      *err = p->path + ": position table entry " + std::to_string(i + 1) + " is malformed";
      return false;
    }
    p->positions.push_back(oxel_plugin_position(e));
  }
  // This reads one entry past the positions, so the plug-in's array must hold a closing entry with
  // zero position, zero token and null name.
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
  // A table exported by the library takes precedence; the linked one is used when the symbol is
  // absent.
  if (pos == nullptr) pos = oxelPositions;
#endif
  return pos;
}

// On failure the handle may still be open and the positions partly filled; the caller cleans up.
// The path is stored first because take_table and take_positions name it in their messages.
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
  // The plug-in writes the address of its table into the slot; both a return of 1 and a non-null
  // table are needed to go on.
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

// The structure is reset without closing what it held, so a plug-in already open in *p must be
// closed before this call.
bool oxel_plugin_open(const std::string &path, LoadedPlugin *p, std::string *err) {
  *p = LoadedPlugin();
  if (bind(path, p, err)) return true;
  oxel_plugin_close(p);
  return false;
}

void oxel_plugin_close(LoadedPlugin *p) {
  // After a failed load the handle passed here is null. The reset that follows also drops the
  // function pointers, which point into the unloaded library.
  oxel_os_library_close(p->handle);
  *p = LoadedPlugin();
}

// The pointer refers to an element of p.positions and is valid until that vector changes or the
// plug-in is closed.
const PluginPosition *oxel_plugin_find(const LoadedPlugin &p, const std::string &name) {
  for (const PluginPosition &e : p.positions)
    if (name == e.name) return &e;
  return nullptr;
}

/*
** The ABI takes non-const pointers; the plug-in gets copies so that whatever
** it does to its inputs cannot change the next call's.
*/
void oxel_plugin_feed(const LoadedPlugin &p, const HostFeed &feed) {
  // The output is required by the call but discarded here. Each series in the feed must hold at
  // least feed.n values, as the plug-in is told that length for all of them.
  std::vector<float> out(static_cast<size_t>(feed.n)), a, b, c;
  a = feed.close, b = feed.high, c = feed.low;
  p.feedA(feed.n, out.data(), a.data(), b.data(), c.data());
  a = feed.volume, b = feed.amount, c = feed.open;
  p.feedB(feed.n, out.data(), a.data(), b.data(), c.data());
}

const std::vector<float> &oxel_plugin_answer(const LoadedPlugin &p, const HostFeed &feed,
                                             int32_t token, RequestBuffers *buffers) {
  RequestBuffers &b = *buffers;
  size_t n = static_cast<size_t>(feed.n);
  // assign keeps the capacity from earlier requests, and the zeros ensure that elements the
  // plug-in does not write read as 0 rather than as the previous answer.
  b.out.assign(n, 0.0f);
  b.req.assign(feed.req.begin(), feed.req.end());
  // The conversion is exact for tokens from the checked position table, which are all below 2^24.
  b.tok.assign(n, static_cast<float>(token));
  b.zero.assign(n, 0.0f);
  p.getSig(feed.n, b.out.data(), b.req.data(), b.tok.data(), b.zero.data());
  return b.out;
}

std::vector<float> oxel_plugin_request(const LoadedPlugin &p, const HostFeed &feed, int32_t token,
                                       RequestBuffers *buffers) {
  RequestBuffers own;
  RequestBuffers &b = buffers ? *buffers : own;
  oxel_plugin_answer(p, feed, token, &b);
  // Moving the answer out avoids a copy but takes the storage of out from the caller's buffers, so
  // the next request allocates it again; req, tok and zero keep theirs. oxel_plugin_answer avoids
  // this.
  return std::move(b.out);
}
