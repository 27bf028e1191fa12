/*
** os.h: what the emulator needs from the operating system, in one place.
** Loading a library, the running program's folder, reading and replacing
** files, folder walks and file identity, the console, text in the host's
** code page. os_posix.cpp and os_win32.cpp hold the two forms; nothing
** else in the emulator includes a system header of either.
**
** Every path and text here is UTF-8, on Windows too: the Windows form
** converts to UTF-16 at the system call, so any file name works whatever
** the ANSI code page of the machine.
*/
#ifndef OXEL_OS_H
#define OXEL_OS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/* ---------------------------------------------------------------- startup */

/*
** Call first in main. On Windows argv is replaced by the command line in
** UTF-8 (taken from the wide command line) and stdout and stderr are put in
** binary mode (no "\r\n" for "\n"), and a console shows UTF-8 output.
*/
void oxel_os_start(int *argc, char ***argv);

/* Whether stream is an interactive terminal or console (progress bars). */
bool oxel_os_is_terminal(FILE *stream);

/* The processors this program may run on (its affinity), at least 1. */
unsigned oxel_os_cores();

/*
** The cores one piece of work on this thread may split over: all of the
** process's, or this thread's share of them where it was given one. A
** scan's workers each read and feed files side by side, so each takes the
** cores over the workers (at least one), and the files' threads do not
** outnumber the cores many times over.
*/
inline unsigned &oxel_work_share_slot() {
  thread_local unsigned share = 0; /* 0: no share, all the cores */
  return share;
}
inline void oxel_set_work_share(unsigned cores) { oxel_work_share_slot() = cores; }
inline unsigned oxel_work_cores() {
  const unsigned all = oxel_os_cores(), share = oxel_work_share_slot();
  return share != 0 && share < all ? share : all;
}

/* ------------------------------------------------------------- libraries */

/* The plug-in's file name on this system: liboxel.so, oxel.dll. */
const char *oxel_os_plugin_file();

/* The running program's folder, ending in a separator; empty if unknown. */
std::string oxel_os_exe_dir();

/*
** Loads the library at path, as given (a relative path from the current
** folder, never looked up in a search path). Null with the system's reason
** in why.
*/
void *oxel_os_library_open(const std::string &path, std::string *why);
void *oxel_os_library_symbol(void *library, const char *name);
void oxel_os_library_close(void *library);

/* ------------------------------------------------------------------ paths */

/* Whether c separates folders in a path here ('/', and '\\' on Windows). */
bool oxel_os_is_separator(char c);

/* The last component of path. */
std::string oxel_os_base_name(const std::string &path);

/*
** name inside the folder dir, joined with this system's separator: '/'; on
** Windows '\\', or '/' when dir is written with it (D:\data\vipdoc\sh, but
** /tmp/vipdoc/sh as given). Nothing is added after a separator or a drive.
*/
std::string oxel_os_join(const std::string &dir, const std::string &name);

/* ------------------------------------------------------------------ files */

enum class OsKind { File, Folder, Other };

/* What a path names (links followed), and an identity unique while it exists. */
struct OsFileInfo {
  OsKind kind = OsKind::Other;
  uint64_t device = 0, index = 0;
  uint64_t size = 0; /* bytes, for a file */
};

/* False when path cannot be looked at, with the reason in why. */
bool oxel_os_file_info(const std::string &path, OsFileInfo *info, std::string *why);

/* The names in a folder, without "." and "..", in no set order. */
bool oxel_os_folder_names(const std::string &dir, std::vector<std::string> *names,
                          std::string *why);

/*
** Makes the pages of [p, p + n) present, on several threads for a large
** range: fresh memory costs mostly its first touch, which the system can
** then do for several parts at once. The content is unchanged; only a
** hint, which does nothing where the system has no such call.
*/
void oxel_os_prefault(void *p, size_t n);

/*
** Asks for huge pages behind [p, p + n), not yet touched, where the system
** gives them on request (one fault then makes 2 MB present, not 4 KB).
** Only a hint, as oxel_os_prefault.
*/
void oxel_os_huge_pages(void *p, size_t n);

/* *v resized to n values (from empty), its fresh memory on huge pages where there are. */
template <typename T> void oxel_os_fresh_vector(std::vector<T> *v, size_t n) {
  v->reserve(n);
  oxel_os_huge_pages(v->data(), n * sizeof(T));
  v->resize(n);
}

/* The whole content of a file. False with the reason in why. */
bool oxel_os_read_file(const std::string &path, std::string *bytes, std::string *why);
/*
** The same into storage kept from file to file (a worker reading file
** after file): the size bytes from data(), placed where the system copies
** them fastest. On failure they hold nothing useful.
*/
struct OsFileBytes {
  std::string store;
  size_t at = 0, size = 0;
  const char *data() const { return store.data() + at; }
};
bool oxel_os_read_file_into(const std::string &path, OsFileBytes *bytes, std::string *why);

/*
** The system's side of an output (write.h's OutFile). An output is standard
** output, a FIFO or device written through, or a temporary file beside its
** target, renamed over the target when it is complete.
*/
struct OsOutput {
  intptr_t handle = -1; /* a descriptor or a HANDLE; -1 when closed */
  bool through = false; /* written straight to its destination */
  std::string temp;     /* the temporary, while it exists */
  std::string target;   /* the file the temporary replaces, links followed */
  uint64_t written = 0; /* bytes written, and of them those sent to the disk early */
  uint64_t sent = 0;
  bool targetInUse = false; /* the target, held open by another program, was not replaced */
};

/* Standard output, written through. */
void oxel_os_output_stdout(OsOutput *o);

/*
** Opens path for writing. A FIFO or a device is opened and written
** through; a folder is refused; otherwise a fresh temporary is made beside
** the file that path names once symbolic links are followed, with the
** permission bits of the file it will replace (those of a new file when
** there is none). The temporary is removed should the program be
** interrupted (SIGINT, SIGTERM, SIGHUP; Ctrl-C or Ctrl-Break on Windows).
** False with a one-line message "path: ..." in err.
*/
bool oxel_os_output_open(const std::string &path, OsOutput *o, std::string *err);

/* Writes all n bytes; false with the error number in *code. */
bool oxel_os_output_write(OsOutput *o, const char *p, size_t n, int *code);

/*
** Closes the output. With commit, a temporary is flushed to disk and renamed
** over its target; without, or when that fails, it is removed. Returns 0 or
** an error number; targetInUse tells when the rename failed because another
** program holds the target open (Windows). Standard output is flushed,
** never closed.
*/
int oxel_os_output_close(OsOutput *o, bool commit);

/* The text of a system error number (errno), the same words on every system. */
std::string oxel_os_error_text(int code);

/* ------------------------------------------------------------------- text */

/*
** GBK (the host's code page, 936) to UTF-8. With partial set a character cut
** at the end is dropped instead of refused. False for bytes that are not GBK.
*/
bool oxel_os_gbk_to_utf8(const std::string &bytes, bool partial, std::string *out);

/*
** UTF-8 to GBK (code page 936), appended to *out. False when a character has
** no GBK form or the text is not UTF-8, with the byte offset of the first
** such character in *bad (*out is then left as it was).
*/
bool oxel_os_utf8_to_gbk(const std::string &utf8, std::string *out, size_t *bad);

/* Whether the user's interface language is Chinese (Windows: the UI language; elsewhere never). */
bool oxel_os_ui_chinese();

/* Whether text files for the user's editor end lines with CR LF here (Windows). */
bool oxel_os_crlf_text();

#endif
