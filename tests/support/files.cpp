/*
** files.cpp: the tests' files and folders, with POSIX calls.
*/
#include "support/files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// Wraps streams and POSIX calls, with failure shown in different ways: write_file and
// make_temp_dir throw, read_file and list_dir give an empty result, make_dirs and remove_tree
// report nothing.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
  // Closing flushes the buffer, so a late write error still reaches the test below.
  f.close();
  if (!f) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::string make_temp_dir(const std::string &prefix) {
  std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
  // mkdtemp overwrites the six X's in place, so tmpl then holds the real name.
  if (!mkdtemp(&tmpl[0])) throw std::runtime_error("mkdtemp failed for " + tmpl);
  return tmpl;
}

void make_dirs(const std::string &path) {
  // "/tmp/a/b" makes "/tmp", "/tmp/a", then the whole path once find gives npos. Folders already
  // there just make mkdir fail, which is ignored.
  for (size_t at = 1; at != std::string::npos;) {
    at = path.find('/', at + 1);
    mkdir(path.substr(0, at).c_str(), 0755);
  }
}

void remove_tree(const std::string &path) {
  // FTW_DEPTH visits contents before their folder, since remove needs it empty.
  nftw(
      path.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); },
      16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> list_dir(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  return names;
}
