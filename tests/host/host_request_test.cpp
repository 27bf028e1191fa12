/*
** GetSig: token resolution, the engine path with its rebuild rule, the
** direct-set request frame, and the output conversion.
*/
#include "host_support.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

/* Bars long enough for the engine's longest windows (250 bars). */
class RequestTest : public HostTest {
protected:
  HostBars bars = make_bars(300, 11);
  void SetUp() override {
    HostTest::SetUp();
    feed_all(p, bars);
  }
  /* What a request must give: the series of an engine built plainly from
     the bars fed, converted. */
  std::vector<float> engine_expected(int position, int32_t n) const {
    std::vector<double> cols[6];
    const std::vector<float> *from[6] = {&bars.close, &bars.high,   &bars.low,
                                         &bars.open,  &bars.volume, &bars.amount};
    for (int k = 0; k < 6; k++) cols[k].assign(from[k]->begin(), from[k]->end());
    EngineInput in = {bars.n(),       cols[0].data(), cols[1].data(), cols[2].data(),
                      cols[3].data(), cols[4].data(), cols[5].data()};
    Engine *e = p.engineCreate(&in);
    EXPECT_NE(e, nullptr);
    const double *s = e ? p.engineSignal(e, (uint32_t)position) : nullptr;
    std::vector<float> v;
    for (int32_t i = 0; i < n; i++) v.push_back(s ? p.hostFloat(s[i]) : 0.0f);
    p.engineDestroy(e);
    return v;
  }
};

TEST(HostFloat, ConvertsToTheNearestFloatAndNaNToZero) {
  Plugin p;
  ASSERT_TRUE(plugin_open(&p));
  const float inf = std::numeric_limits<float>::infinity();
  uint64_t negNaNBits = 0xfff8000000000001ull;
  double negNaN;
  std::memcpy(&negNaN, &negNaNBits, sizeof negNaN);
  struct {
    double in;
    uint32_t out; /* bits of the float written */
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0x00000000u},
      {negNaN, 0x00000000u}, /* any NaN is +0.0, all bits zero */
      {-0.0, 0x80000000u},
      {1e300, bits_of(inf)},
      {-1e300, bits_of(-inf)},
      {std::numeric_limits<double>::infinity(), bits_of(inf)},
      {(double)FLT_MAX, 0x7f7fffffu},
      {0x1.fffffefffffffp127, 0x7f7fffffu}, /* just below the halfway point: FLT_MAX */
      {0x1.ffffffp127, bits_of(inf)},       /* the halfway point rounds to infinity */
      {-0x1.ffffffp127, bits_of(-inf)},
      {1.0 / 3.0, 0x3eaaaaabu},    /* nearest, not truncated (0x3eaaaaaa) */
      {0x1.000001p0, 0x3f800000u}, /* a tie goes to even */
      {0x1.000003p0, 0x3f800002u},
      {1e-46, 0x00000000u}, /* below half the smallest subnormal */
      {-1e-46, 0x80000000u},
  };
  for (const auto &c : cases) EXPECT_EQ(bits_of(p.hostFloat(c.in)), c.out) << c.in;
  plugin_unload(&p);
}

/* The conversion the plain way: decide the range first, then narrow. */
static float plain_host_float(double v) {
  if (std::isnan(v)) return 0.0f;
  if (v >= 0x1.ffffffp127) return std::numeric_limits<float>::infinity();
  if (v <= -0x1.ffffffp127) return -std::numeric_limits<float>::infinity();
  return (float)v;
}

TEST(HostFloat, MatchesThePlainConversionOnRandomBits) {
  Plugin p;
  ASSERT_TRUE(plugin_open(&p));
  uint64_t x = 0x9e3779b97f4a7c15ull;
  /* Exponents near the float range's ends and around zero, and any bits at all. */
  const uint64_t exps[] = {0x000, 0x001, 0x368, 0x369, 0x36a, 0x380, 0x381,
                           0x3ff, 0x47e, 0x47f, 0x480, 0x7fe, 0x7ff};
  for (int k = 0; k < 200000; k++) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    uint64_t bits = x;
    if (k % 2) bits = (bits & 0x800fffffffffffffull) | (exps[(x >> 20) % 13] << 52);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    ASSERT_EQ(bits_of(p.hostFloat(d)), bits_of(plain_host_float(d))) << std::hexfloat << d;
  }
  plugin_unload(&p);
}

TEST_F(RequestTest, EveryEnginePositionAnswersWithItsSignalId) {
  /* the engine answers the reserved positions too, with its zero series */
  for (int pos : positions_routed(p, {OXEL_ROUTE_ENGINE, OXEL_ROUTE_RESERVED})) {
    std::vector<float> got = request(p, pos, bars.n(), nullptr);
    if (p.positions()[pos - 1].route == OXEL_ROUTE_ENGINE) {
      ASSERT_NE(st().engineAnswers, nullptr);
    }
    EXPECT_TRUE(same_bits(name_of_position(p, pos), got, engine_expected(pos, bars.n())));
  }
  EXPECT_EQ(st().engineBuilds, 1u);
  EXPECT_FALSE(all_zero_bits(request(p, 1, bars.n(), nullptr))) << "highEma20 has values";
}

/* The answers come from the feeds' columns, in input order; only the
   answers are kept, one float series per engine position. */
TEST_F(RequestTest, EngineAnswersComeFromTheCachesColumnsInInputOrder) {
  request(p, 1, bars.n(), nullptr);
  OxelHostState s = st();
  ASSERT_NE(s.engineAnswers, nullptr);
  EXPECT_EQ(s.engineLen, bars.n());
  for (int32_t i = 0; i < bars.n(); i++) {
    ASSERT_EQ(s.colC[i], (double)bars.close[i]);
    ASSERT_EQ(s.colH[i], (double)bars.high[i]);
    ASSERT_EQ(s.colL[i], (double)bars.low[i]);
    ASSERT_EQ(s.colO[i], (double)bars.open[i]);
    ASSERT_EQ(s.colV[i], (double)bars.volume[i]);
    ASSERT_EQ(s.colA[i], (double)bars.amount[i]);
  }
  /* one series per engine position, in table order */
  const std::vector<int> engine = positions_routed(p, {OXEL_ROUTE_ENGINE});
  ASSERT_EQ(engine.size(), (size_t)OXEL_ENGINE_HOST_COUNT);
  for (size_t slot = 0; slot < engine.size(); slot++) {
    const int pos = engine[slot];
    ASSERT_EQ(s.engineStride, bars.n());
    std::vector<float> kept(s.engineAnswers + slot * (size_t)bars.n(),
                            s.engineAnswers + (slot + 1) * (size_t)bars.n());
    EXPECT_TRUE(same_bits(name_of_position(p, pos), kept, engine_expected(pos, bars.n())));
  }
}

TEST_F(RequestTest, OneRebuildPerFeed) {
  request(p, 1, bars.n(), nullptr);
  request(p, 2, bars.n(), nullptr);
  request(p, 24, bars.n(), bars.volume.data()); /* the direct set never builds */
  EXPECT_EQ(st().engineBuilds, 1u);
  EXPECT_EQ(st().cacheDirty, 0);

  HostBars c = bars; /* the same values again still count as new data */
  p.feedB(c.n(), nullptr, c.volume.data(), c.amount.data(), c.open.data());
  EXPECT_EQ(st().cacheDirty, 1);
  EXPECT_EQ(st().engineBuilds, 1u) << "building waits for an engine request";
  request(p, 3, bars.n(), nullptr);
  request(p, 36, bars.n(), nullptr);
  EXPECT_EQ(st().engineBuilds, 2u);
  EXPECT_EQ(st().cacheDirty, 0);
}

TEST_F(RequestTest, TokenIsTruncatedTowardZero) {
  const float token = (float)token_of_position(p, 4);
  std::vector<float> exact = request(p, 4, bars.n(), nullptr);
  ASSERT_EQ(st().engineBuilds, 1u);
  std::vector<float> fractional = request_token(p, token + 0.9f, bars.n(), nullptr);
  EXPECT_TRUE(same_bits("a fraction above the token", fractional, exact));

  /* None of these names a position: zeros, and no engine work. */
  p.feedA(bars.n(), nullptr, bars.close.data(), bars.high.data(), bars.low.data());
  const float misses[] = {-token,
                          std::nanf(""),
                          -std::nanf(""),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          1e10f,
                          4294967296.0f, /* 0 if it were wrapped modulo 2^32 */
                          2147483648.0f,
                          -2147483648.0f,
                          0.99f,
                          -0.99f,
                          99999.0f};
  for (float t : misses) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(all_zero_bits(request_token(p, t, bars.n(), nullptr)));
  }
  EXPECT_EQ(st().engineBuilds, 1u);
  EXPECT_EQ(st().cacheDirty, 1);
}

TEST_F(RequestTest, MissingTokenGivesZerosOrNothing) {
  std::vector<float> out(4, 42.0f);
  p.getSig(3, out.data(), nullptr, nullptr, nullptr); /* inB null: token 0 */
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3), std::vector<float>(3, 0.0f));
  EXPECT_EQ(out[3], 42.0f) << "at most n values are written";
  EXPECT_EQ(bits_of(out[0]), 0u);

  float tok = (float)token_of_position(p, 1);
  out.assign(4, 42.0f);
  p.getSig(0, out.data(), nullptr, &tok, nullptr);
  p.getSig(-5, out.data(), nullptr, &tok, nullptr);
  EXPECT_EQ(out, std::vector<float>(4, 42.0f));
  EXPECT_EQ(st().engineBuilds, 0u);
}

TEST_F(RequestTest, RequestLongerThanTheCacheGivesZerosWithoutBuilding) {
  HostBars shorter = make_bars(200, 5);
  shorter.volume = bars.volume; /* keep FeedB's 300 bars */
  p.feedA(200, nullptr, shorter.close.data(), shorter.high.data(), shorter.low.data());
  std::vector<float> req = bars.volume;
  for (int pos : {1, 35, 36, 24, 34}) {
    SCOPED_TRACE(pos);
    EXPECT_TRUE(all_zero_bits(request(p, pos, 201, req.data())));
  }
  EXPECT_EQ(st().engineBuilds, 0u);
  EXPECT_EQ(st().engineAnswers, nullptr);
}

TEST_F(RequestTest, ShorterRequestReadsTheFirstBarsOfTheFullSeries) {
  for (int pos : {1, 4, 36}) {
    std::vector<float> full = request(p, pos, bars.n(), nullptr);
    std::vector<float> part = request(p, pos, 120, nullptr);
    full.resize(120);
    EXPECT_TRUE(same_bits(name_of_position(p, pos) + ", the first 120 bars", part, full));
  }
  EXPECT_EQ(st().engineBuilds, 1u);
}

TEST_F(RequestTest, ColumnsGrowOnlyWithTheBarCount) {
  request(p, 1, bars.n(), nullptr);
  const double *colC = st().colC;
  HostBars shorter = make_bars(100, 9);
  feed_all(p, shorter);
  request(p, 1, 100, nullptr);
  EXPECT_EQ(st().colC, colC);
  EXPECT_EQ(st().cacheCap, 300);
  EXPECT_EQ(st().engineLen, 100);
  EXPECT_EQ(st().colC[99], (double)shorter.close[99]);
}

TEST_F(RequestTest, EmptyFeedAMakesEveryRequestZeros) {
  request(p, 1, bars.n(), nullptr);
  p.feedA(0, nullptr, nullptr, nullptr, nullptr);
  std::vector<float> out(3, 42.0f);
  float tok = (float)token_of_position(p, 1);
  p.getSig(0, out.data(), nullptr, &tok, nullptr);
  EXPECT_EQ(out, std::vector<float>(3, 42.0f));
  EXPECT_TRUE(all_zero_bits(request(p, 1, 3, nullptr)));
  EXPECT_TRUE(all_zero_bits(request(p, 24, 3, bars.volume.data())));
}

TEST(RequestNoCache, EngineAndDirectPositionsGiveZeros) {
  Plugin p;
  ASSERT_TRUE(plugin_load(&p));
  HostBars b = make_bars(40, 2);
  EXPECT_TRUE(all_zero_bits(request(p, 1, 40, b.volume.data())));
  EXPECT_TRUE(all_zero_bits(request(p, 29, 40, b.volume.data())));
  EXPECT_EQ(plugin_state(p).engineBuilds, 0u);
  plugin_unload(&p);
}

/* ------------------------------------------------------------ direct set */

static std::vector<float> direct_expected(const Plugin &p, int position, const HostBars &b,
                                          const std::vector<float> &reqF) {
  int32_t n = b.n();
  std::vector<double> req(reqF.begin(), reqF.end()), C(b.close.begin(), b.close.end()),
      H(b.high.begin(), b.high.end()), L(b.low.begin(), b.low.end()), res(n);
  EXPECT_EQ(p.directCompute(position, n, req.data(), C.data(), H.data(), L.data(), res.data()), 1);
  std::vector<float> v;
  for (double d : res) v.push_back(p.hostFloat(d));
  return v;
}

TEST_F(RequestTest, DirectPositionsComputeFromTheRequestAndFeedA) {
  std::vector<float> req = bars.volume;
  req[50] = std::nanf(""); /* a NaN after a positive value: NaN change, written 0 */
  req[60] = 1e-45f;        /* from the smallest float ... */
  req[61] = 3e38f;         /* ... to a huge one: a change far beyond float range */
  for (int pos : positions_routed(p, {OXEL_ROUTE_DIRECT}))
    EXPECT_TRUE(same_bits(name_of_position(p, pos), request(p, pos, bars.n(), req.data()),
                          direct_expected(p, pos, bars, req)));
  std::vector<float> pct = request(p, 29, bars.n(), req.data());
  EXPECT_EQ(bits_of(pct[50]), 0u);
  EXPECT_EQ(pct[61], std::numeric_limits<float>::infinity());
  EXPECT_EQ(st().engineBuilds, 0u);
  EXPECT_EQ(st().engineAnswers, nullptr);
}

TEST_F(RequestTest, DirectFrameNeedsExactlyTheFedBarsAndARequest) {
  std::vector<float> req = bars.volume;
  EXPECT_TRUE(all_zero_bits(request(p, 29, bars.n() - 1, req.data())));
  EXPECT_TRUE(all_zero_bits(request(p, 29, bars.n(), nullptr)));
  p.feedA(200, nullptr, bars.close.data(), bars.high.data(), bars.low.data());
  EXPECT_TRUE(all_zero_bits(request(p, 29, bars.n(), req.data())));
  HostBars first(bars);
  first.close.resize(200);
  first.high.resize(200);
  first.low.resize(200);
  req.resize(200);
  EXPECT_TRUE(same_bits(name_of_position(p, 29), request(p, 29, 200, req.data()),
                        direct_expected(p, 29, first, req)));
}

/* ------------------------------------------------------- the kept direct set */

/*
** Every direct position for one request series, afresh from the plug-in's
** pure entry, in the table's order of positions_routed(p, {OXEL_ROUTE_DIRECT}).
*/
static std::vector<std::vector<float>> direct_fresh(const Plugin &p, const HostBars &b,
                                                    const std::vector<float> &req) {
  std::vector<std::vector<float>> all;
  for (int pos : positions_routed(p, {OXEL_ROUTE_DIRECT}))
    all.push_back(direct_expected(p, pos, b, req));
  return all;
}

static void expect_direct_answers(const Plugin &p, const HostBars &b, const std::vector<float> &req,
                                  const std::vector<std::vector<float>> &want) {
  std::vector<float> r = req; /* the host's arrays are not const */
  std::vector<int> direct = positions_routed(p, {OXEL_ROUTE_DIRECT});
  ASSERT_EQ(direct.size(), want.size());
  for (size_t k = 0; k < direct.size(); k++)
    EXPECT_TRUE(
        same_bits(name_of_position(p, direct[k]), request(p, direct[k], b.n(), r.data()), want[k]));
}

/*
** Request series that differ from the volume in one bar only, and by as
** little as the bits allow: the kept set must tell them all apart.
*/
static std::vector<std::vector<float>> near_requests(const HostBars &b) {
  const size_t last = (size_t)b.n() - 1;
  uint32_t payload = 0x7fc00001u;
  float otherNaN;
  std::memcpy(&otherNaN, &payload, sizeof otherNaN);
  std::vector<std::vector<float>> reqs(5, b.volume);
  reqs[1][last] = std::nextafter(reqs[1][last], 1e30f); /* one unit in the last place */
  reqs[2][0] = std::nanf("");
  reqs[2][last] = 0.0f;
  reqs[3] = reqs[2];
  reqs[3][last] = -0.0f; /* equal to 0.0f, other bits */
  reqs[4] = reqs[2];
  reqs[4][0] = otherNaN; /* a NaN of another payload */
  return reqs;
}

TEST_F(RequestTest, KeptDirectSetAnswersAlternatingRequestSeriesLikeAFreshOne) {
  std::vector<std::vector<float>> reqs = near_requests(bars);
  std::vector<std::vector<std::vector<float>>> want;
  for (const auto &r : reqs) want.push_back(direct_fresh(p, bars, r));
  uint32_t builds = st().directBuilds;
  const size_t order[] = {0, 1, 0, 2, 3, 2, 4, 4, 0};
  for (size_t k = 0; k < sizeof order / sizeof order[0]; k++) {
    SCOPED_TRACE("request series " + std::to_string(order[k]) + " at step " + std::to_string(k));
    /* from step 4 on an engine is built: the set then reads its copy of the bars */
    if (k == 4) request(p, 1, bars.n(), nullptr);
    expect_direct_answers(p, bars, reqs[order[k]], want[order[k]]);
    bool same = k > 0 && order[k] == order[k - 1];
    builds += same ? 0u : 1u;
    EXPECT_EQ(st().directBuilds, builds) << "one computation per change of series";
    EXPECT_EQ(st().directLen, bars.n());
  }
  EXPECT_EQ(st().engineBuilds, 1u);
}

TEST_F(RequestTest, DirectSetNeverReadsAStaleEngine) {
  request(p, 1, bars.n(), nullptr); /* an engine of these bars */
  HostBars other = make_bars(bars.n(), 99);
  p.feedA(other.n(), nullptr, other.close.data(), other.high.data(), other.low.data());
  std::vector<float> req = bars.volume;
  expect_direct_answers(p, other, req, direct_fresh(p, other, req));
  ASSERT_EQ(st().engineBuilds, 1u) << "the engine is stale, not rebuilt";
  request(p, 1, bars.n(), nullptr); /* now current again */
  req[7] += 1.0f;
  expect_direct_answers(p, other, req, direct_fresh(p, other, req));
}

TEST_F(RequestTest, FeedsKeepTheDirectSetUntilItsBarsChange) {
  std::vector<float> req = bars.volume;
  request(p, 29, bars.n(), req.data());
  ASSERT_NE(st().directSet, nullptr);
  uint32_t builds = st().directBuilds;

  /* FeedB (which it does not read), then FeedA with the very same data:
     still kept, and answering without computing. */
  p.feedB(bars.n(), nullptr, bars.volume.data(), bars.amount.data(), bars.open.data());
  p.feedA(bars.n(), nullptr, bars.close.data(), bars.high.data(), bars.low.data());
  EXPECT_NE(st().directSet, nullptr);
  expect_direct_answers(p, bars, req, direct_fresh(p, bars, req));
  EXPECT_EQ(st().directBuilds, builds);

  /* The last bar moved: kept through the feed, brought up to date on request. */
  HostBars moved = bars;
  moved.close.back() += 0.5f;
  p.feedA(moved.n(), nullptr, moved.close.data(), moved.high.data(), moved.low.data());
  EXPECT_NE(st().directSet, nullptr);
  expect_direct_answers(p, moved, req, direct_fresh(p, moved, req));
  EXPECT_EQ(st().directBuilds, ++builds);
  EXPECT_EQ(st().directFrom, moved.n() - 1 - 23);

  /* A shorter chart, then a longer one than the first, with the same request
     prefix: kept until the request, then computed for the new bars. */
  for (int32_t n : {120, 300, 450, 1}) {
    SCOPED_TRACE("bars " + std::to_string(n));
    HostBars b = make_bars(n, 40 + (uint32_t)n);
    p.feedA(n, nullptr, b.close.data(), b.high.data(), b.low.data());
    EXPECT_EQ(st().directSet, nullptr) << "new first bars: computed whole, so dropped at once";
    std::vector<float> r(b.volume);
    expect_direct_answers(p, b, r, direct_fresh(p, b, r));
    EXPECT_EQ(st().directBuilds, ++builds);
    EXPECT_EQ(st().directLen, n);
  }

  /* An empty feed: nothing is answered until bars come back, and the first
     request drops the set. */
  p.feedA(0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(all_zero_bits(request(p, 24, 1, req.data())));
  EXPECT_EQ(st().directSet, nullptr);
  EXPECT_EQ(st().directLen, 0);
}

TEST_F(RequestTest, ARequestTheKeptSetCannotAnswerDropsIt) {
  std::vector<float> req = bars.volume;
  std::vector<std::vector<float>> want = direct_fresh(p, bars, req);
  struct {
    const char *what;
    int32_t n;
    bool nullReq;
  } cases[] = {
      {"one bar short", bars.n() - 1, false},
      {"one bar long", bars.n() + 1, false},
      {"no request series", bars.n(), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    request(p, 30, bars.n(), req.data());
    ASSERT_NE(st().directSet, nullptr);
    std::vector<float> r(bars.volume);
    r.resize((size_t)c.n, 1.0f);
    EXPECT_TRUE(all_zero_bits(request(p, 30, c.n, c.nullReq ? nullptr : r.data())));
    EXPECT_EQ(st().directSet, nullptr);
    EXPECT_EQ(st().directLen, 0);
    expect_direct_answers(p, bars, req, want);
  }
  /* Engine requests and unknown tokens leave it alone. */
  uint32_t builds = st().directBuilds;
  const float *kept = st().directSet;
  request(p, 1, bars.n(), nullptr);
  request_token(p, 99999.0f, bars.n(), req.data());
  EXPECT_EQ(st().directSet, kept);
  expect_direct_answers(p, bars, req, want);
  EXPECT_EQ(st().directBuilds, builds);
}

/* A chart's ticks through the table: the last bar moved or one bar
   appended brings the answers up to date from near the end, a change of
   bar 0 or a slid window from bar 0; every answer as a fresh copy's. */
TEST(TickTest, ATickComputesFromNearTheEnd) {
  HostBars all = make_bars(2102, 17);
  HostBars b = all;
  for (auto *c : {&b.close, &b.high, &b.low, &b.open, &b.volume, &b.amount}) c->resize(2000);
  Plugin p;
  ASSERT_TRUE(plugin_load(&p));
  auto refresh = [&](const HostBars &k) {
    feed_all(p, k);
    std::vector<std::vector<float>> got;
    for (int pos = 1; pos <= OXEL_POSITION_COUNT; pos++)
      got.push_back(request(p, pos, k.n(), k.volume.data()));
    Plugin f;
    EXPECT_TRUE(plugin_load(&f));
    feed_all(f, k);
    for (int pos = 1; pos <= OXEL_POSITION_COUNT; pos++)
      EXPECT_TRUE(same_bits(name_of_position(f, pos), got[(size_t)pos - 1],
                            request(f, pos, k.n(), k.volume.data())));
    plugin_unload(&f);
  };
  refresh(b);
  EXPECT_EQ(plugin_state(p).engineFrom, 0);
  EXPECT_EQ(plugin_state(p).directFrom, 0);
  struct {
    const char *what;
    int32_t engineAfter, directFrom; /* engineFrom > engineAfter; directFrom exactly */
  } steps[] = {{"the last bar", 1900, 1999 - 23},
               {"one bar appended", -1, 0}, /* the caches grow: all bars are new */
               {"another bar appended", 1900, 2001 - 23},
               {"bar 0", -1, 0},
               {"the window slid", -1, 0},
               {"nothing", 0, 0}};
  for (const auto &s : steps) {
    SCOPED_TRACE(s.what);
    const std::string w = s.what;
    if (w == "the last bar") b.close.back() += 0.01f, b.volume.back() += 1.0f;
    if (w == "one bar appended" || w == "another bar appended") {
      for (auto c : {&HostBars::close, &HostBars::high, &HostBars::low, &HostBars::open,
                     &HostBars::volume, &HostBars::amount})
        (b.*c).push_back((all.*c)[(size_t)b.n()]);
    }
    if (w == "bar 0") b.close[0] += 0.01f;
    if (w == "the window slid") {
      for (auto c : {&HostBars::close, &HostBars::high, &HostBars::low, &HostBars::open,
                     &HostBars::volume, &HostBars::amount}) {
        (b.*c).erase((b.*c).begin());
        (b.*c).push_back((all.*c)[2002]);
      }
    }
    const uint32_t directBuilds = plugin_state(p).directBuilds;
    refresh(b);
    const OxelHostState st = plugin_state(p);
    if (w == "nothing") {
      EXPECT_EQ(st.engineFrom, b.n());
      EXPECT_EQ(st.directBuilds, directBuilds);
      continue;
    }
    if (s.engineAfter < 0)
      EXPECT_EQ(st.engineFrom, 0);
    else
      EXPECT_GT(st.engineFrom, s.engineAfter);
    EXPECT_EQ(st.directFrom, s.directFrom);
    EXPECT_EQ(st.directBuilds, directBuilds + 1);
  }
  plugin_unload(&p);
}

/*
** The answers kept as bytes while a chart ticks: after ticks (which make
** them), a change in the middle (which cuts them back), a NaN coming and
** going, and shorter engine requests between, every answer has a fresh
** copy's bits; and where AVX2 runs, the ticks did make them.
*/
TEST(TickTest, KeptBytesAnswerLikeAFreshCopy) {
  HostBars b = make_bars(600, 23);
  Plugin p;
  ASSERT_TRUE(plugin_load(&p));
  const std::vector<int> engine = positions_routed(p, {OXEL_ROUTE_ENGINE});
  auto bars_of = [&](int pos, int32_t engineBars, int32_t n) {
    return std::find(engine.begin(), engine.end(), pos) != engine.end() ? engineBars : n;
  };
  auto refresh = [&](const HostBars &k, int32_t engineBars) {
    feed_all(p, k);
    std::vector<std::vector<float>> got;
    for (int pos = 1; pos <= OXEL_POSITION_COUNT; pos++)
      got.push_back(request(p, pos, bars_of(pos, engineBars, k.n()), k.volume.data()));
    Plugin f;
    EXPECT_TRUE(plugin_load(&f));
    feed_all(f, k);
    for (int pos = 1; pos <= OXEL_POSITION_COUNT; pos++)
      EXPECT_TRUE(same_bits(name_of_position(f, pos), got[(size_t)pos - 1],
                            request(f, pos, bars_of(pos, engineBars, k.n()), k.volume.data())));
    plugin_unload(&f);
  };
  auto packed_bars = [](const OxelPacked &k) {
    int32_t most = 0;
    for (int32_t v : k.valid) most = v > most ? v : most;
    return most;
  };
  /* ticks that move the last bar far, up and down, so that its flags flip */
  const float last = b.close.back();
  int turn = 0;
  auto tick = [&] {
    turn ^= 1;
    b.close.back() = last * (turn ? 1.08f : 0.93f);
    b.high.back() = std::max(b.high.back(), b.close.back());
    b.low.back() = std::min(b.low.back(), b.close.back());
    b.volume.back() *= turn ? 3.0f : 0.25f;
  };
  refresh(b, b.n());
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE("tick " + std::to_string(k));
    tick();
    refresh(b, b.n());
  }
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_EQ(packed_bars(plugin_state(p).enginePacked), b.n()) << "the ticks made the bytes";
    EXPECT_EQ(packed_bars(plugin_state(p).directPacked), b.n());
  }
  struct Step {
    const char *what;
    int32_t bar;
    float close; /* the bar's close times this (NaN: NaN); 0: the last bar ticks */
    int32_t engineBars;
  } steps[] = {{"a bar in the middle", 300, 1.2f, 600},  {"a tick, a shorter request", 599, 0, 250},
               {"a tick, the whole series", 599, 0, 600}, {"NaN in", 500, NAN, 600},
               {"a tick with it", 599, 0, 600},           {"NaN out", 500, 1.0f, 600},
               {"a tick after", 599, 0, 600}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    const size_t at = (size_t)s.bar;
    if (s.close == 0) {
      tick();
    } else {
      b.close[at] = std::isnan(s.close) ? s.close : b.close[at] * s.close;
      b.volume[at] *= 2.5f;
    }
    refresh(b, s.engineBars);
  }
  plugin_unload(&p);
}
