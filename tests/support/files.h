/*
** files.h: files and folders for the tests (Linux): whole files read and
** written, fresh folders under /tmp and their removal.
*/
#ifndef OXEL_SUPPORT_FILES_H
#define OXEL_SUPPORT_FILES_H

#include <string>
#include <vector>

/* The whole file; "" when it cannot be read. */
std::string read_file(const std::string &path);
/* Writes the file whole; throws std::runtime_error when it cannot. */
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);

/* A fresh empty folder /tmp/PREFIX_XXXXXX; throws std::runtime_error when none can be made. */
std::string make_temp_dir(const std::string &prefix);
/* mkdir -p */
void make_dirs(const std::string &path);
/* rm -r, links not followed */
void remove_tree(const std::string &path);
/* The names in a folder, "." and ".." left out, in the folder's order. */
std::vector<std::string> list_dir(const std::string &dir);

#endif
