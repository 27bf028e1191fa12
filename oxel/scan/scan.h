/*
** scan.h: the market scan: a condition over signals, tested on many bar
** files, and the instruments where it held within the last K bars (as of
** a date, when one is given).
**
** The host interface keeps its bar cache and engine in module state, so one
** loaded plug-in can serve one instrument at a time. The scan therefore
** calls the routine the dispatcher answers through (oxelSignalsCompute),
** taken from the plug-in library, and hands it exactly what the dispatcher
** does: the host's floats widened to double. The routine holds no global
** state, so instruments run on many threads.
*/
#ifndef OXEL_SCAN_H
#define OXEL_SCAN_H

#include "io/codes.h"
#include "host/expr.h"
#include "io/feed.h"
#include "oxel.h" /* types only: Engine, EngineInput */
#include "io/period.h"
#include "host/plugin.h"
#include "io/write.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* The plug-in's routine that answers positions as the dispatcher does, its
   output conversion and its table, looked up by name. */
struct ScanApi {
  int32_t (*signalsCompute)(const EngineInput *input, const double *req, const int32_t *positions,
                            int32_t count, int32_t form, void *out) = nullptr;
  float (*hostFloat)(double v) = nullptr;
  const OxelPosition *(*positionAt)(int32_t position) = nullptr;
};

/* Takes them from an opened plug-in; false with a one-line message. */
bool oxel_scan_bind(const LoadedPlugin &p, ScanApi *api, std::string *err);

/*
** The n floats the plug-in writes for a request of position (1 to 36) after
** the two feed calls of feed, as the plug-in's routine answers it. False
** when the engine could not be built or the direct set could not allocate:
** the plug-in would answer zeros, which the scan must not take for "did not
** fire".
*/
bool oxel_scan_series(const ScanApi &api, const HostFeed &feed, int32_t position,
                      std::vector<float> *out);

/*
** The same for several positions at once, out[k] for positions[k], from
** one call: one engine build and one direct set for all of them.
*/
bool oxel_scan_series_set(const ScanApi &api, const HostFeed &feed,
                          const std::vector<int32_t> &positions,
                          std::vector<std::vector<float>> *out);

/*
** The bar files named by paths, in order, each once: a file is taken as it
** is (its format is told from the content); a folder is walked recursively
** for *.day, *.csv and *.txt files, in name order. A folder that cannot be
** read, or that holds no such file, adds a one-line message to errors. A
** FIFO, socket or device with such a name inside a folder is never opened:
** it adds "path: not a regular file ..." to errors, and is counted in the
** result, so that it is reported with the files that could not be read.
*/
size_t oxel_scan_files(const std::vector<std::string> &paths, std::vector<std::string> *files,
                       std::vector<std::string> *errors);

/*
** The default memory budget of a scan: 1 GiB, and 512 MiB in a 32-bit
** process (oxel.exe), whose 2 GiB of address space also hold the program,
** the threads' stacks and the heap's own waste.
*/
constexpr uint64_t kOxelScanMemoryDefault =
    sizeof(void *) >= 8 ? uint64_t(1) << 30 : uint64_t(512) << 20;

struct ScanOptions {
  int32_t position = 0; /* the signal, 1 to 36, when `when` is empty */
  Expr when;            /* a bound condition; when it has no nodes, the signal at position */
  int64_t within = 1;   /* the last K bars, K >= 1 */
  bool hasAsOf = false; /* only bars with stamps up to asOf count */
  int64_t asOf = 0;
  CodeFilter codes;                   /* instruments to take; empty: all */
  Period period = Period::AsGiven;    /* make bars of this period first */
  VolumeUnit unit = VolumeUnit::Auto; /* Auto: told from each file's own data */
  BarColumn req = BarColumn::Volume;
  unsigned jobs = 1;                        /* threads */
  uint64_t memory = kOxelScanMemoryDefault; /* budget of the files in flight, bytes */
  bool progress = false;                    /* a progress bar on stderr */
  bool keepSeries = false;                  /* keep each instrument's whole series (tests) */
};

/* The positions a scan computes: the condition's, or the one signal's. */
std::vector<int32_t> oxel_scan_positions(const ScanOptions &o);

/* Why a file gave no answer although nothing failed. */
enum class ScanSkip { None, Filtered, NoBarYet };

/* What the scan found for one file. */
struct ScanEntry {
  std::string path;
  std::string code;   /* from the reader; the file's name when it gives none */
  std::string name;   /* from the reader (a text export), else empty */
  std::string period; /* "day", "1min", ...: the file's kind or the --period */
  std::string error;  /* empty when the file was read and computed */
  std::string note;   /* e.g. the volume unit could not be told; lines apart by '\n' */
  ScanSkip skip = ScanSkip::None;
  bool fired = false; /* the condition held within the last K bars */
  size_t bar = 0;     /* index of the latest such bar */
  std::string date;
  double close = 0;
  std::vector<float> values; /* each scan position's value at that bar */
  std::string jumpDate;      /* the latest ex-rights-like jump up to the end, or empty */
  std::vector<float> series; /* with keepSeries: the first position's */
};

/*
** What scanning one file of this size is expected to hold at its peak: the
** file's bytes, its bars, the host's doubles, the answers' rows and what the
** plug-in's windowed build holds a bar (measured, see scan.cpp). Binary
** files have 32 bytes a bar; text files are taken at 40 bytes a line (about
** the shortest bars of a real export), so the estimate errs on the safe side.
*/
uint64_t oxel_scan_cost(const std::string &path, uint64_t size);

/*
** Scans files; entries[i] belongs to files[i], whatever the thread order.
** Files are admitted in order, each once its estimated cost fits beside
** those in flight within options.memory; a file costlier than the whole
** budget runs alone. So the peak stays near the budget whatever the jobs,
** and the result never depends on them.
*/
void oxel_scan_run(const ScanApi &api, const std::vector<std::string> &files,
                   const ScanOptions &options, std::vector<ScanEntry> *entries);

/*
** The listing of the entries that fired, sorted by code, then period, then
** path: a header, then per instrument its code, name, period, the date and
** close of the latest bar where the condition held, each named signal's
** value there, and the date of the latest ex-rights-like jump (empty when
** none). Format "tsv", "csv" or "json" (an array of objects). The close
** reads back as the same double, each value as the same float.
*/
struct ScanListing {
  std::string format = "tsv";
  std::vector<std::string> signals; /* the column names of ScanEntry::values */
};
std::string oxel_scan_listing(const std::vector<ScanEntry> &entries, const ScanListing &how);
/* The listing into an output (its form, whole-or-nothing writing and errors are the output's). */
void oxel_scan_listing_write(const std::vector<ScanEntry> &entries, const ScanListing &how,
                             OutFile *o);

/* The block file entries of the listed instruments, in the listing's order. */
std::vector<std::string> oxel_scan_block(const std::vector<ScanEntry> &entries,
                                         size_t *withoutMarket);

/* Whether any file was read (a file left out by the codes counts: nothing failed). */
bool oxel_scan_read_any(const std::vector<ScanEntry> &entries);

/*
** Writes the block file of the listed instruments, or, when readAny is
** false, leaves it byte for byte as it was: a mistyped folder or an
** unmounted share must not empty the host's block. A scan that read files
** and listed none writes an empty block. *note gets one line for the user
** (the file left as it was; a new file, which the host does not show), or
** is left empty. False with the message in err when the write failed.
*/
bool oxel_scan_write_block(const std::string &path, const std::vector<ScanEntry> &entries,
                           bool readAny, size_t *withoutMarket, std::string *note,
                           std::string *err);

/* ----------------------------------------------------- the scan's options */

/*
** What a caller asks of a scan in words, as the command's options and the
** Python package give it: the condition (when, or one signal), the window,
** the cut-off date, the codes, the period, the request series and volume
** unit, and the workers and their memory.
*/
struct ScanRequest {
  std::string signal;
  std::string when;
  std::string asOf;
  std::string codes;
  std::string period;
  int64_t within = 1;
  unsigned jobs = 0; /* 0: one per core */
  uint64_t memory = kOxelScanMemoryDefault;
  std::string req = "volume";
  std::string volumeUnit = "auto";
};

/*
** The scan's options from the request, names and tokens looked up in
** table. False with a one-line message for a bad one.
*/
bool oxel_scan_options(const ScanRequest &request, const std::vector<PluginPosition> &table,
                       ScanOptions *o, std::string *err);

/* A size: digits with an optional K, M, G or T (binary: 2^10 ...), B or iB after it. */
bool oxel_parse_size(const std::string &text, uint64_t *bytes);

#endif
