/*
** direct_chunks_test.cpp: the direct set computed chunk by chunk against the
** set computed over the whole series in one go, bit for bit, in doubles and
** as the host's floats: chunks of 1, 2 and odd sizes below, at and above the
** windows' 20 bars, lengths on either side of every chunk edge, random bars
** with NaN, infinities, -0.0 and ties and bars held for runs (quiet runs and
** extremes that straddle the edges), and the bundled daily bars.
*/
#include "direct_support.h"

#include <algorithm>
#include <string>

namespace {

/*
** Bars held for runs of 1 to 30: req a positive level (a quiet run when
** held) or now and then a special, the close, high and low drawn from a few
** values with +0.0 and -0.0 among them, so that the extremes tie and the
** oldest of equal values decides.
*/
DirectInput heldInput(uint64_t seed, size_t n) {
  std::mt19937_64 rng(seed);
  const double levels[] = {100.0, 100.0, 101.0, 99.0, 130.0, 0.0, -0.0, kNaN, kInf, -5.0};
  const double prices[] = {0.0, -0.0, 1.0, 1.0, 2.0, -1.0, kNaN, kInf, -kInf};
  auto pick = [&](const double *pool, size_t size) { return pool[rng() % size]; };
  DirectInput b;
  double r = 100.0, c = 0.0, h = 0.0, l = 0.0;
  for (size_t i = 0, left = 0; i < n; i++) {
    if (left == 0) {
      left = 1 + rng() % 30;
      r = rng() % 4 ? 100.0 * (1.0 + (double)(rng() % 3) * 1e-4) : pick(levels, 10);
      c = pick(prices, 9), h = pick(prices, 9), l = pick(prices, 9);
    }
    left--;
    b.req.push_back(r);
    b.C.push_back(rng() % 8 ? c : pick(prices, 9));
    b.H.push_back(h);
    b.L.push_back(rng() % 8 ? l : pick(prices, 9));
  }
  return b;
}

/* The request series as the host passes it: floats. */
std::vector<float> narrowed(const Series &x) { return std::vector<float>(x.begin(), x.end()); }

/*
** One input at one chunk size, both forms against the whole-series ones;
** the scratch and out start full of junk that must never show, and nothing
** is allocated. Adds to *edges the bars just after a chunk edge that are
** quiet or at an extreme, so the caller can see the edges were exercised.
*/
void compareChunks(const DirectInput &b, int32_t chunk, const std::string &what, long *edges) {
  const size_t n = b.req.size();
  const int32_t nn = (int32_t)n;
  Series want(OXEL_DIRECT_COUNT * n, kUntouched), junk(OXEL_DIRECT_SCRATCH * n, kNaN);
  double *series[OXEL_DIRECT_COUNT];
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++) series[k] = want.data() + k * n;
  ASSERT_EQ(oxelDirectComputeInto(nn, b.req.data(), b.C.data(), b.H.data(), b.L.data(), series,
                                  junk.data()),
            1);

  const size_t len = oxelDirectChunkScratch(nn, chunk);
  ASSERT_EQ(len, OXEL_DIRECT_CHUNK_SERIES * (19 + std::min(n, (size_t)chunk)));
  Series scratch(len, -kInf), got(OXEL_DIRECT_COUNT * n, kInf);
  long live = oxelMemLive();
  ASSERT_EQ(oxelDirectComputeChunks(nn, b.req.data(), b.C.data(), b.H.data(), b.L.data(),
                                    got.data(), chunk, scratch.data()),
            1);
  EXPECT_EQ(oxelMemLive(), live);
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++)
    ASSERT_TRUE(same_bits(what + ": " + directName(k), got.data() + k * n, want.data() + k * n, n))
        << "chunk " << chunk;

  /* the host's form: a float request, widened by the set itself */
  const std::vector<float> req = narrowed(b.req);
  const Series wide(req.begin(), req.end());
  std::vector<float> hostWant(OXEL_DIRECT_COUNT * n, -7.0f), hostGot(OXEL_DIRECT_COUNT * n, 7.0f);
  Series hostScratch(OXEL_DIRECT_HOST_SCRATCH * n, kNaN);
  ASSERT_EQ(oxelDirectComputeHost(nn, wide.data(), b.C.data(), b.H.data(), b.L.data(),
                                  hostWant.data(), hostScratch.data()),
            1);
  std::fill(scratch.begin(), scratch.end(), kNaN);
  ASSERT_EQ(oxelDirectComputeHostChunks(nn, req.data(), b.C.data(), b.H.data(), b.L.data(),
                                        hostGot.data(), chunk, scratch.data()),
            1);
  EXPECT_EQ(oxelMemLive(), live);
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++)
    ASSERT_TRUE(same_bits(what + ": host " + directName(k), hostGot.data() + k * n,
                          hostWant.data() + k * n, n))
        << "chunk " << chunk;

  const size_t quiet = (size_t)directSlotNamed("quiet3"),
               high = (size_t)directSlotNamed("highNoReqFirst");
  for (size_t i = (size_t)chunk; i < n; i += (size_t)chunk)
    for (size_t j = i; j < i + 2 && j < n; j++)
      *edges += got[quiet * n + j] != 0.0 || got[high * n + j] != 0.0;
}

} // namespace

TEST(DirectChunks, SameBitsAsTheWholeSeries) {
  const int32_t chunks[] = {1, 2, 3, 5, 7, 19, 20, 21, 33, 64};
  long edges = 0;
  uint64_t seed = 77;
  for (int32_t c : chunks) {
    std::vector<size_t> lengths = {1, 2, 3, 18, 19, 20, 21, 22, 39, 40, 41, 100};
    for (size_t k = 1; k <= 3; k++)
      for (long d = -2; d <= 2; d++) {
        const long len = (long)k * c + d;
        if (len >= 1) lengths.push_back((size_t)len);
      }
    for (size_t n : lengths) {
      for (int kind = 0; kind < 3; kind++, seed++) {
        const DirectInput b = kind == 2 ? heldInput(seed, n) : randomInput(seed, n, kind == 1);
        const std::string what = "kind " + std::to_string(kind) + " seed " + std::to_string(seed) +
                                 " n " + std::to_string(n);
        compareChunks(b, c, what, &edges);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(edges, 100) << "no quiet bar or extreme just after a chunk edge";
}

/* The library's own chunk, at lengths about one, two and three of its chunks. */
TEST(DirectChunks, SameBitsAroundTheLibrarysChunk) {
  long edges = 0;
  const size_t c = OXEL_DIRECT_CHUNK;
  uint64_t seed = 900;
  for (size_t n : {c - 1, c, c + 1, 2 * c + 19, 2 * c + 20, 3 * c - 3}) {
    for (int kind = 0; kind < 3; kind++, seed++) {
      const DirectInput b = kind == 2 ? heldInput(seed, n) : randomInput(seed, n, kind == 1);
      compareChunks(b, OXEL_DIRECT_CHUNK,
                    "kind " + std::to_string(kind) + " n " + std::to_string(n), &edges);
      if (HasFatalFailure()) return;
    }
  }
}

/* The bundled daily bars as the host passes them. */
TEST(DirectChunks, RealDailyBarsSameBits) {
  DirectInput b = hostDailyInput();
  ASSERT_GT(b.req.size(), 2000u);
  long edges = 0;
  for (int32_t c : {1, 2, 7, 20, 257, 1000, 2048, OXEL_DIRECT_CHUNK}) {
    compareChunks(b, c, "600000.SH daily", &edges);
    if (HasFatalFailure()) return;
  }
}

/* Refused calls return 0 and leave out as it was. */
TEST(DirectChunks, RefusesWhatItCannotCompute) {
  double x = 1.0, out[OXEL_DIRECT_COUNT], scratch[OXEL_DIRECT_CHUNK_SERIES * 20];
  float f = 1.0f, fout[OXEL_DIRECT_COUNT];
  std::fill(out, out + OXEL_DIRECT_COUNT, kUntouched);
  std::fill(fout, fout + OXEL_DIRECT_COUNT, -7.0f);
  EXPECT_EQ(oxelDirectChunkScratch(0, 8), 0u);
  EXPECT_EQ(oxelDirectChunkScratch(5, 0), 0u);
  EXPECT_EQ(oxelDirectChunkScratch(1, 8), OXEL_DIRECT_CHUNK_SERIES * 20u);
  EXPECT_EQ(oxelDirectComputeChunks(1, &x, &x, &x, &x, out, 0, scratch), 0);
  EXPECT_EQ(oxelDirectComputeChunks(0, &x, &x, &x, &x, out, 1, scratch), 0);
  EXPECT_EQ(oxelDirectComputeChunks(1, &x, &x, &x, &x, out, 1, nullptr), 0);
  EXPECT_EQ(oxelDirectComputeHostChunks(1, &f, &x, &x, &x, fout, -3, scratch), 0);
  EXPECT_EQ(oxelDirectComputeHostChunks(1, nullptr, &x, &x, &x, fout, 1, scratch), 0);
  EXPECT_EQ(oxelDirectComputeHostChunks(1, &f, &x, nullptr, &x, fout, 1, scratch), 0);
  for (size_t k = 0; k < OXEL_DIRECT_COUNT; k++) {
    EXPECT_EQ(out[k], kUntouched);
    EXPECT_EQ(fout[k], -7.0f);
  }
}
