/*
** The probe log: switched on by tdx_probe_on beside the host (here: beside
** this test binary), written to tdx_probe.log there.
*/
#include "host_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

static const char kHeader[] = "\n===== probe start =====\n";

/* Longer than the plug-in waits between two looks for the marker (250 ms). */
static void past_next_look() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

class ProbeTest : public ::testing::Test {
protected:
  std::string marker = host_dir() + "/tdx_probe_on";
  std::string log = host_dir() + "/tdx_probe.log";
  void SetUp() override {
    remove_file(marker);
    remove_file(log);
  }
  void TearDown() override {
    remove_file(marker);
    remove_file(log);
  }
};

/* The first line of a record, with the pointers as this C library prints them. */
static std::string first_line(const char *label, int len, const void *out, const void *a,
                              const void *b, const void *c) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s len=%d out=%p a=%p b=%p c=%p\n", label, len, out, a, b, c);
  return buf;
}

TEST_F(ProbeTest, NoMarkerNoLog) {
  Plugin p;
  ASSERT_TRUE(plugin_load(&p));
  HostBars bars = make_bars(30, 3);
  feed_all(p, bars);
  std::vector<float> out = request(p, 1, 30, nullptr);
  EXPECT_FALSE(file_exists(log));
  EXPECT_EQ(plugin_state(p).probe.log, nullptr);
  plugin_unload(&p);
}

TEST_F(ProbeTest, HeaderThenOneRecordPerCall) {
  write_file(marker, "");
  Plugin p;
  ASSERT_TRUE(plugin_load(&p));
  float a[3] = {1.5f, -2.0f, 3.25f};
  float c[3] = {12345.678f, 0.0f, -0.00004f};
  float out[3] = {0, 0, 0};
  p.feedA(3, nullptr, a, nullptr, c);
  p.feedB(1, out, c, a, a);
  p.feedB(0, nullptr, a, a, a);
  float tok[3] = {1.0f, 1.0f, 1.0f}; /* no such token: zeros, but still a record */
  p.getSig(3, out, nullptr, tok, nullptr);
  p.getSig(3, nullptr, a, tok, c); /* null out: no record */

  std::string expected = kHeader;
  expected += first_line("FeedA", 3, nullptr, a, nullptr, c);
  expected += "   a[0]=1.5000 a[last]=3.2500\n"
              "   b[0]=-99999.0000 b[last]=-99999.0000\n"
              /* 12345.678f widens to 12345.677734375; -0.00004f prints as -0.0000 */
              "   c[0]=12345.6777 c[last]=-0.0000\n";
  expected += first_line("FeedB", 1, out, c, a, a);
  expected += "   a[0]=12345.6777 a[last]=12345.6777\n" /* one bar: first is last */
              "   b[0]=1.5000 b[last]=1.5000\n"
              "   c[0]=1.5000 c[last]=1.5000\n";
  expected += first_line("FeedB", 0, nullptr, a, a, a); /* no value lines for len 0 */
  expected += first_line("GetSig", 3, out, nullptr, tok, nullptr);
  expected += "   a[0]=-99999.0000 a[last]=-99999.0000\n"
              "   b[0]=1.0000 b[last]=1.0000\n"
              "   c[0]=-99999.0000 c[last]=-99999.0000\n";
  /* Every record is flushed: the file is complete while the module is loaded. */
  EXPECT_EQ(read_file(log), expected);
  EXPECT_NE(plugin_state(p).probe.log, nullptr);
  plugin_unload(&p);
}

TEST_F(ProbeTest, NullOutRequestFirstOpensNothing) {
  write_file(marker, "");
  Plugin p;
  ASSERT_TRUE(plugin_load(&p));
  float tok[2] = {(float)token_of_position(p, 1), 0.0f};
  p.getSig(2, nullptr, tok, tok, tok);
  EXPECT_FALSE(file_exists(log));
  plugin_unload(&p);
}

TEST_F(ProbeTest, MarkerIsLookedForUntilTheLogIsOpenThenNeverAgain) {
  Plugin p;
  ASSERT_TRUE(plugin_load(&p));
  p.feedA(0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(file_exists(log));

  write_file(marker, "ignored content");
  past_next_look();
  p.feedA(0, nullptr, nullptr, nullptr, nullptr);
  remove_file(marker);
  p.feedB(0, nullptr, nullptr, nullptr, nullptr);

  std::string expected = std::string(kHeader) + first_line("FeedA", 0, 0, 0, 0, 0) +
                         first_line("FeedB", 0, 0, 0, 0, 0);
  EXPECT_EQ(read_file(log), expected);
  plugin_unload(&p);
}

TEST_F(ProbeTest, EachLoadAppendsItsOwnHeader) {
  write_file(log, "older content\n");
  write_file(marker, "");
  for (int load = 0; load < 2; load++) {
    Plugin p;
    ASSERT_TRUE(plugin_load(&p));
    p.feedA(0, nullptr, nullptr, nullptr, nullptr);
    plugin_unload(&p);
  }
  std::string record = first_line("FeedA", 0, 0, 0, 0, 0);
  EXPECT_EQ(read_file(log), "older content\n" + std::string(kHeader) + record + kHeader + record);
}

/*
** The paths are formed once at load, and the marker is looked for by calls
** of any kind until the log is open, at most once per 250 ms: however many
** calls went before, the first call that long after the marker appears is
** the first record, and a marker gone again before the next call leaves no
** log.
*/
TEST_F(ProbeTest, FirstCallAfterTheMarkerAppearsIsTheFirstRecord) {
  Plugin p;
  ASSERT_TRUE(plugin_load(&p));
  HostBars bars = make_bars(30, 4);
  for (int k = 0; k < 200; k++) {
    feed_all(p, bars);
    request(p, 1 + k % 36, 30, bars.volume.data());
  }
  write_file(marker, "");
  remove_file(marker);
  request(p, 2, 30, nullptr);
  EXPECT_FALSE(file_exists(log));

  struct {
    const char *label;
    int which; /* 0 FeedA, 1 FeedB, 2 GetSig */
  } calls[] = {{"FeedA", 0}, {"FeedB", 1}, {"GetSig", 2}};
  for (const auto &c : calls) {
    SCOPED_TRACE(c.label);
    Plugin q;
    ASSERT_TRUE(plugin_load(&q));
    feed_all(q, bars);
    request(q, 24, 30, bars.volume.data());
    EXPECT_FALSE(file_exists(log));
    write_file(marker, "");
    past_next_look();
    float a[1] = {7.0f}, out[1] = {0.0f};
    OxelNumberedFunc f = c.which == 0 ? q.feedA : c.which == 1 ? q.feedB : q.getSig;
    f(1, out, a, nullptr, nullptr);
    remove_file(marker);
    std::string expected = std::string(kHeader) + first_line(c.label, 1, out, a, nullptr, nullptr) +
                           "   a[0]=7.0000 a[last]=7.0000\n"
                           "   b[0]=-99999.0000 b[last]=-99999.0000\n"
                           "   c[0]=-99999.0000 c[last]=-99999.0000\n";
    EXPECT_EQ(read_file(log), expected);
    EXPECT_NE(plugin_state(q).probe.log, nullptr);
    plugin_unload(&q);
    remove_file(log);
  }
  plugin_unload(&p);
}

/*
** A FIFO or a device named as the probe log or the load log would block the
** host in the open (a FIFO waits for a reader) or take what is written:
** it is skipped, as an unwritable log is, and the calls answer as usual.
** Each case loads and calls on a thread of its own; one that blocks anyway
** is released by opening the FIFO for reading, and fails.
*/
TEST_F(ProbeTest, ALogThatIsNoRegularFileIsSkipped) {
  const std::string loaded = host_dir() + "/tdx_dll_loaded.txt";
  struct Case {
    const char *what;
    std::string path;
    bool fifo; /* else a link to /dev/null */
  } cases[] = {{"the probe log a FIFO", log, true},
               {"the load log a FIFO", loaded, true},
               {"the probe log a link to a device", log, false}};
  HostBars bars = make_bars(40, 5);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    remove_file(log);
    remove_file(c.path);
    ASSERT_EQ(c.fifo ? mkfifo(c.path.c_str(), 0600) : symlink("/dev/null", c.path.c_str()), 0);
    write_file(marker, "");
    Plugin p;
    std::vector<float> got;
    std::atomic<bool> done{false};
    std::thread host([&] {
      if (plugin_load(&p)) {
        feed_all(p, bars);
        got = request(p, 1, bars.n(), bars.volume.data());
      }
      done = true;
    });
    for (int waited = 0; !done && waited < 3000; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done) << "the plug-in blocked on the log";
    int reader = done ? -1 : open(c.path.c_str(), O_RDONLY | O_NONBLOCK);
    host.join();
    if (reader >= 0) close(reader);
    ASSERT_NE(p.handle, nullptr);
    EXPECT_EQ(plugin_state(p).probe.log != nullptr, c.path != log);
    EXPECT_EQ(got, request(p, 1, bars.n(), bars.volume.data()));
    EXPECT_FALSE(all_zero_bits(got));
    struct stat st;
    ASSERT_EQ(lstat(c.path.c_str(), &st), 0);
    EXPECT_TRUE(c.fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    plugin_unload(&p);
    remove_file(c.path);
  }
}
