/*
** write_file_test.cpp: the temporaries of outputs replaced all or nothing.
** A run killed outright leaves its temporary; the next output to the same
** target removes it, and nothing else: no look-alike name, no link, no
** temporary of a process still running or of one touched lately.
*/
#include "io/write.h"

#include "support/files.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* Sets a file's (not a link's target's) modification time to minutes ago. */
void age(const std::string &path, int minutes) {
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = time(nullptr) - minutes * 60;
  t[0].tv_nsec = t[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

/* A pid that no process has: a child's, once it has been waited for. */
pid_t gone_pid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int st = 0;
  waitpid(pid, &st, 0);
  return pid;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(WriteFile, AKilledRunsTemporaryIsRemovedByTheNextWrite) {
  std::string dir = make_temp_dir("oxel_temps"), out = dir + "/out.csv";
  write_file(out, "old\n");
  /* a child opens the output, writes part of it and dies without a word, as under SIGKILL */
  pid_t child = fork();
  if (child == 0) {
    OutFile o;
    std::string err;
    if (!oxel_out_open(out, &o, &err)) _exit(1);
    oxel_out_put(&o, "half of the ");
    oxel_out_flush(&o);
    _exit(0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  std::string left = ".out.csv.tmp" + std::to_string(child) + "-";
  std::vector<std::string> names = list_dir(dir);
  ASSERT_EQ(names.size(), 2u);
  std::string temp = names[0] == "out.csv" ? names[1] : names[0];
  ASSERT_EQ(temp.rfind(left, 0), 0u) << temp;
  ASSERT_EQ(temp.size(), left.size() + 6);

  /* still fresh: kept (its writer might be on another machine) */
  std::string err;
  ASSERT_TRUE(oxel_write_file(out, "new\n", &err)) << err;
  EXPECT_EQ(sorted(list_dir(dir)), sorted({"out.csv", temp}));
  /* unchanged for ten minutes: removed */
  age(dir + "/" + temp, 10);
  ASSERT_TRUE(oxel_write_file(out, "newer\n", &err)) << err;
  EXPECT_EQ(list_dir(dir), std::vector<std::string>{"out.csv"});
  EXPECT_EQ(read_file(out), "newer\n");
  remove_tree(dir);
}

TEST(WriteFile, OnlyStaleTemporariesOfTheTargetAreRemoved) {
  std::string dir = make_temp_dir("oxel_temps"), out = dir + "/out.csv";
  std::string gone = std::to_string(gone_pid()), alive = std::to_string(getppid());
  write_file(dir + "/elsewhere", "a link's target\n");
  struct Leftover {
    std::string name;
    enum { File, Link, Folder } kind;
    bool removed;
  } cases[] = {
      {".out.csv.tmp" + gone + "-AbC123", Leftover::File, true},
      {".out.csv.tmp" + gone + "-zz9zz9", Leftover::File, true},
      {".out.csv.tmp" + alive + "-AbC123", Leftover::File, false}, /* its writer runs */
      {".out.csv.tmp" + gone + "-LnK000", Leftover::Link, false},
      {".out.csv.tmp" + gone + "-Dir000", Leftover::Folder, false},
      {".out.csv.tmp" + gone + "-AbC12", Leftover::File, false}, /* not six letters */
      {".out.csv.tmp" + gone + "-AbC1234", Leftover::File, false},
      {".out.csv.tmp" + gone + "-AbC.23", Leftover::File, false},
      {".out.csv.tmp-AbC123", Leftover::File, false},               /* no pid */
      {".out.csv.tmpXAbC123", Leftover::File, false},               /* the old pattern */
      {".other.csv.tmp" + gone + "-AbC123", Leftover::File, false}, /* another target's */
      {".out.csv.bak.tmp" + gone + "-AbC123", Leftover::File, false},
      {"out.csv.tmp" + gone + "-AbC123", Leftover::File, false},
  };
  for (const Leftover &c : cases) {
    std::string p = dir + "/" + c.name;
    if (c.kind == Leftover::File) {
      write_file(p, "left\n");
    } else if (c.kind == Leftover::Link) {
      ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), p.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
    }
    age(p, 10);
  }
  std::string err;
  ASSERT_TRUE(oxel_write_file(out, "new\n", &err)) << err;
  std::vector<std::string> want = {"out.csv", "elsewhere"};
  for (const Leftover &c : cases)
    if (!c.removed) want.push_back(c.name);
  EXPECT_EQ(sorted(list_dir(dir)), sorted(want));
  EXPECT_EQ(read_file(dir + "/elsewhere"), "a link's target\n");
  remove_tree(dir);
}

} // namespace
