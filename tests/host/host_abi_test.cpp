/*
** Registration, the function table, the position table and the load marker.
*/
#include "host_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>

TEST(Register, NullFilledAndFreshSlots) {
  Plugin p;
  ASSERT_TRUE(plugin_open(&p));
  EXPECT_EQ(p.reg(nullptr), 0);

  FuncInfo dummy[1] = {{7, nullptr}};
  FuncInfo *filled = dummy;
  EXPECT_EQ(p.reg(&filled), 0);
  EXPECT_EQ(filled, dummy);

  FuncInfo *slot = nullptr;
  EXPECT_EQ(p.reg(&slot), 1);
  ASSERT_NE(slot, nullptr);
  FuncInfo *first = slot;
  EXPECT_EQ(p.reg(&slot), 0); /* filled by the first call */
  EXPECT_EQ(slot, first);

  /* A fresh slot always gets the same, single table. */
  FuncInfo *again = nullptr;
  EXPECT_EQ(p.reg(&again), 1);
  EXPECT_EQ(again, first);

  /* Registering touches no module state. */
  OxelHostState s = plugin_state(p);
  EXPECT_EQ(s.colC, nullptr);
  EXPECT_EQ(s.colV, nullptr);
  EXPECT_EQ(s.cacheCap, 0);
  EXPECT_EQ(s.probe.log, nullptr);
  plugin_unload(&p);
}

TEST_F(HostTest, TableHoldsThreeFunctionsAndAZeroTerminator) {
  /* Packed: no gap between the 16-bit number and the pointer. */
  EXPECT_EQ(sizeof(FuncInfo), 2 + sizeof(void *));
  /* Packed members are copied out before comparing: no references into them. */
  OxelNumberedFunc fn[3];
  for (int i = 0; i < 3; i++) {
    uint16_t number = p.table[i].number;
    fn[i] = p.table[i].func;
    EXPECT_EQ(number, i + 1);
    EXPECT_NE(fn[i], nullptr);
  }
  EXPECT_NE(fn[0], fn[1]);
  EXPECT_NE(fn[1], fn[2]);
  unsigned char zero[sizeof(FuncInfo)] = {0};
  EXPECT_EQ(std::memcmp(&p.table[3], zero, sizeof(FuncInfo)), 0);
}

TEST_F(HostTest, PositionTableIsConsistent) {
  const OxelPosition *t = p.positions();
  std::set<int32_t> tokens;
  std::set<std::string> names;
  for (int i = 0; i < OXEL_POSITION_COUNT; i++) {
    EXPECT_EQ(t[i].position, i + 1);
    EXPECT_GE(t[i].token, 10000) << "position " << i + 1;
    EXPECT_LE(t[i].token, 99999) << "position " << i + 1;
    tokens.insert(t[i].token);
    ASSERT_NE(t[i].name, nullptr);
    EXPECT_GT(std::strlen(t[i].name), 0u);
    names.insert(t[i].name);
  }
  EXPECT_EQ(tokens.size(), (size_t)OXEL_POSITION_COUNT);
  EXPECT_EQ(names.size(), (size_t)OXEL_POSITION_COUNT);
  const OxelPosition &end = t[OXEL_POSITION_COUNT];
  EXPECT_EQ(end.position, 0);
  EXPECT_EQ(end.token, 0);
  EXPECT_EQ(end.name, nullptr);
}

static std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

TEST(LoadMarker, OneLinePerLoadBesideTheHost) {
  std::string marker = host_dir() + "/tdx_dll_loaded.txt";
  std::string before = read_file(marker);
  Plugin a, b;
  ASSERT_TRUE(plugin_load(&a));
  plugin_unload(&a); /* unloading writes nothing */
  ASSERT_TRUE(plugin_load(&b));
  std::string after = read_file(marker);
  plugin_unload(&b);

  ASSERT_EQ(after.compare(0, before.size(), before), 0) << "the file is only appended to";
  std::string added = after.substr(before.size());
  ASSERT_FALSE(added.empty());
  EXPECT_EQ(added.back(), '\n');
  std::vector<std::string> lines = lines_of(added);
  ASSERT_EQ(lines.size(), 2u);
  std::regex line("loaded at [0-9]+");
  for (const std::string &l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

/*
** The host's directory at the length limit. Paths are limited to 259
** characters and the module name to 259 (260 means it was cut short). Each
** case runs a bare host whose executable path has an exact length and looks
** at what the plug-in dared to create. A sanitizer build also checks that no
** buffer is overrun on the way.
*/
struct LongPathCase {
  size_t dirLen; /* length of the host's directory */
  size_t exeLen; /* length of the host executable's full name */
  bool marker;   /* tdx_dll_loaded.txt written */
  bool log;      /* tdx_probe.log written (tdx_probe_on is always there) */
};

static const LongPathCase kLongPaths[] = {
    {240, 250, true, true},   /* dir + "/tdx_dll_loaded.txt" is exactly 259 */
    {241, 250, false, true},  /* 260: the marker does not fit */
    {245, 250, false, true},  /* dir + "/tdx_probe.log" is exactly 259 */
    {246, 250, false, false}, /* the marker fits (259), the log (260) does not */
    {247, 250, false, false}, /* tdx_probe_on itself does not fit */
    {240, 259, true, true},   /* the longest name that is not cut */
    {240, 260, false, false}, /* cut short: nothing beside the host */
    {240, 300, false, false},
};

static std::string make_dir_of_length(size_t len) {
  char base[] = "/tmp/oxel-long-XXXXXX";
  if (!mkdtemp(base)) return "";
  std::string dir = base;
  if (len > dir.size() + 1) dir += "/" + std::string(len - dir.size() - 1, 'd');
  mkdir(dir.c_str(), 0755);
  return dir.size() == len ? dir : "";
}

static int run_child(const std::string &exe) {
  std::string cmd = "'" + exe + "' '" OXEL_PLUGIN_PATH "'";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(HostPathLimits, FilesBesideALongHostPathAreSkippedNotOverrun) {
  for (const LongPathCase &c : kLongPaths) {
    SCOPED_TRACE("dir " + std::to_string(c.dirLen) + ", exe " + std::to_string(c.exeLen));
    std::string dir = make_dir_of_length(c.dirLen);
    ASSERT_FALSE(dir.empty());
    std::string exe = dir + "/" + std::string(c.exeLen - c.dirLen - 1, 'h');
    write_file(exe, read_file(OXEL_HOST_CHILD_PATH));
    chmod(exe.c_str(), 0755);
    write_file(dir + "/tdx_probe_on", "");

    EXPECT_EQ(run_child(exe), 0);
    EXPECT_EQ(file_exists(dir + "/tdx_dll_loaded.txt"), c.marker);
    EXPECT_EQ(file_exists(dir + "/tdx_probe.log"), c.log);

    std::string rm = "rm -rf '" + dir.substr(0, std::strlen("/tmp/oxel-long-XXXXXX")) + "'";
    ASSERT_EQ(std::system(rm.c_str()), 0);
  }
}
