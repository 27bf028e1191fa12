/*
** names_test.cpp: signal names and tokens as users type them: case,
** tokens, suggestions for near misses, and the --signals lists.
*/
#include "host/names.h"
#include "position_names.h"

#include <gtest/gtest.h>

namespace {

/* The plug-in's table as its users know it (position p has token 81000 + p). */
std::vector<PluginPosition> table() {
  const auto &names = kPositionNames;
  std::vector<PluginPosition> t;
  for (int32_t p = 1; p <= 36; p++) {
    bool reserved = std::string(names[p - 1]).compare(0, 8, "reserved") == 0;
    PluginPosition e;
    e.position = p, e.token = 81000 + p, e.name = names[p - 1];
    e.route = reserved ? OXEL_ROUTE_RESERVED : OXEL_ROUTE_ENGINE;
    e.value = reserved ? OXEL_VALUE_ZERO : OXEL_VALUE_FLAG;
    t.push_back(e);
  }
  return t;
}

TEST(Names, FindByNameInAnyCaseOrByToken) {
  struct Case {
    const char *word;
    int32_t position; /* 0: not found */
    const char *errorHas;
  } cases[] = {
      {"highTurn", 8, ""},
      {"HIGHTURN", 8, ""},
      {"  quiet3 ", 30, ""},
      {"81009", 9, ""},        /* the token of position 9 */
      {"81037", 0, "'81037'"}, /* one past the last token */
      {"9", 0, "'9'"},         /* positions are not tokens */
      /* "trun" for "turn": two edits from highTurn, further from all others. */
      {"hightrun", 0, "did you mean highTurn?"},
      /* A part of several names suggests them in table order. */
      {"ema", 0, "did you mean highEma20, lowEma20, emaOverheat?"},
      {"zzzzzzzz", 0, "`oxel list` shows the names"},
      {"", 0, "empty signal name"},
  };
  std::vector<PluginPosition> t = table();
  for (const Case &c : cases) {
    std::string err;
    const PluginPosition *e = oxel_name_find(t, c.word, &err);
    if (c.position) {
      ASSERT_NE(e, nullptr) << c.word << ": " << err;
      EXPECT_EQ(e->position, c.position) << c.word;
    } else {
      EXPECT_EQ(e, nullptr) << c.word;
      EXPECT_NE(err.find(c.errorHas), std::string::npos) << c.word << ": " << err;
    }
  }
}

TEST(Names, PickLiveAllAndLists) {
  std::vector<PluginPosition> t = table();
  auto positions = [&](const std::string &spec, std::string *err) {
    std::vector<const PluginPosition *> picked;
    std::vector<int32_t> p;
    if (oxel_names_pick(t, spec, &picked, err))
      for (const PluginPosition *e : picked) p.push_back(e->position);
    return p;
  };
  std::string err;
  /* live: the 36 less the reserved ones */
  const std::vector<int32_t> live = live_positions();
  EXPECT_EQ(positions("live", &err), live);
  EXPECT_EQ(positions("LIVE", &err), live);
  std::vector<int32_t> all;
  for (int32_t p = 1; p <= 36; p++) all.push_back(p);
  EXPECT_EQ(positions("all", &err), all);
  /* Given order, each once, names and tokens mixed. */
  EXPECT_EQ(positions("quiet3,lowturn,QUIET3,81030,81001", &err), (std::vector<int32_t>{30, 9, 1}));
  const int reserved = first_reserved_position();
  EXPECT_EQ(positions(kPositionNames[reserved - 1], &err), (std::vector<int32_t>{reserved}));
  err.clear();
  EXPECT_TRUE(positions("quiet3,,lowTurn", &err).empty());
  EXPECT_NE(err.find("empty signal name"), std::string::npos) << err;
  EXPECT_TRUE(positions("quiet3,hightrun", &err).empty());
  EXPECT_NE(err.find("highTurn"), std::string::npos) << err;
}

} // namespace
