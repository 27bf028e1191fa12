/*
** cmd_scan.cpp: `oxel scan`: lists the instruments of many files where a
** condition over signals held within the last bars.
*/
#include "cli/cli_checks.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/options.h"
#include "host/names.h"
#include "io/code_names.h"
#include "io/os.h"
#include "io/period.h"
#include "io/write.h"

#include <algorithm>
#include <cstdio>

// What the scan itself needs goes into a->request, which scan_command hands whole to
// oxel_scan_options; paths, format, names, block and encoding are used by the command around it.
// The fields are bound by address, so *a must outlive the parsing.
CLI::App *add_scan(CLI::App &app, ScanArgs *a, std::string *pluginPath) {
  CLI::App *s = app.add_subcommand(
      "scan", "list the instruments where a condition over signals held within the last K bars");
  s->add_option("PATH", a->paths,
                "bar files, or folders (such as vipdoc) walked recursively "
                "for *.day, *.lc1, *.lc5, *.csv and *.txt files")
      ->required();
  // Kept as plain text here, like --signal: signal names mean something only once the plug-in's
  // positions are known, and oxel_scan_options gets both together.
  s->add_option("--when", a->request.when,
                "the condition: signal names (any case) or tokens with and, or, not and "
                "parentheses, e.g. \"lowTurn and not activeDown\"; a signal holds where it is "
                "not zero");
  s->add_option("--signal", a->request.signal, "one signal's name or token: the same as --when NAME");
  s->add_option("--within", a->request.within, "the last K bars to look at (default 1: the last bar)")
      ->check(oxel_count_check("a bar count"));
  s->add_option("--as-of", a->request.asOf,
                "evaluate as if the data ended at the last bar at or before this date "
                "(YYYY-MM-DD, or with a time HH:MM for minute bars); instruments with no bar "
                "by then are skipped and counted");
  s->add_option("--codes", a->request.codes,
                "only codes matching one of these comma-separated shell patterns, e.g. "
                "sh60*,sh68*,sz00*,sz30* for A-shares (patterns match sh600000 or 600000.SH, "
                "any case)");
  add_period_option(s, &a->request.period, "make bars of this period first: " + oxel_period_names());
  s->add_option("--format", a->format, "tsv (default), csv or json")
      ->check(CLI::IsMember({"tsv", "csv", "json"}));
  s->add_option("--names", a->names,
                "instrument names from a CSV of code,name lines (UTF-8 or GBK), for files "
                "that do not carry a name");
  s->add_option("--block", a->block,
                "also write the instruments listed as a host custom block file (one "
                "market digit and code per line, CRLF), e.g. into T0002/blocknew/; left "
                "as it was when no bar file could be read");
  s->add_option("--jobs", a->request.jobs, "instruments scanned in parallel (default: one per core)")
      ->check(oxel_count_check("a number of jobs"));
  // The size is typed as text and stored as a number of bytes, hence a function instead of a bound
  // field. CLI11 runs the check below first, so the result of the conversion is not tested here.
  // The default in the help is one of two fixed words: 1G when the constant is 2 to the power 30,
  // else 512M, so another value of the constant needs a change here too.
  s->add_option_function<std::string>(
       "--memory", [a](const std::string &v) { oxel_parse_size(v, &a->request.memory); },
       std::string("memory for the files in flight (default ") +
           (kOxelScanMemoryDefault == uint64_t(1) << 30 ? "1G" : "512M") +
           "): files are started only while their estimated need fits, whatever --jobs "
           "says; a larger file runs alone")
      ->type_name("SIZE")
      ->check(CLI::Validator(
          [](std::string &v) -> std::string {
            // Parsed only to see whether it can be; b is dropped. To CLI11 an empty string from a
            // validator means the value is accepted, and other text is the error message.
            uint64_t b = 0;
            return oxel_parse_size(v, &b) ? "" : "'" + v + "' is not a size (such as 512M or 2G)";
          },
          "SIZE"));
  add_req_option(s, &a->request.req);
  add_volume_unit_option(s, &a->request.volumeUnit,
                         "unit of the files' volume: shares, lots or auto (default: told for each "
                         "file from amount / (volume x close)), as for run");
  s->footer("Prints a header, then one line per instrument where the condition held: code, "
            "name, period, the date and close of the latest bar where it held, the value of "
            "each signal of the condition there, and exRights: the date of the latest jump "
            "of more than 35% from a close to the next open (likely a split or dividend, as "
            "the host's files are not adjusted), empty when there is none. Sorted by code. "
            "Files that cannot be read are listed on stderr at the end and do not stop the "
            "scan.\n"
            "Exit status: 0 when every file was read, 2 when some could not be, another "
            "non-zero status for a usage error or a plug-in that cannot be loaded.");
  oxel_encoding_option(s, &a->encoding);
  add_plugin_option(s, pluginPath);
  return s;
}

/* The listing's column names for the condition's signals, as the plug-in names them. */
static ScanListing listing_of(const ScanArgs &a, const LoadedPlugin &p, const ScanOptions &o) {
  ScanListing how;
  how.format = a.format;
  // Positions count from 1 and the table from 0: position 1 is positions[0]. The names follow the
  // order of oxel_scan_positions.
  for (int32_t position : oxel_scan_positions(o))
    how.signals.push_back(p.positions[static_cast<size_t>(position - 1)].name);
  return how;
}

// Without --names the path is empty: the table stays empty and that is a success. A file that was
// named but cannot be read is an error, and scan_command then stops before scanning.
static bool read_names(const std::string &path, NameTable *t, std::string *err) {
  std::string bytes, why;
  if (path.empty()) return true;
  if (!oxel_os_read_file(path, &bytes, &why)) {
    *err = path + ": cannot read: " + why;
    return false;
  }
  return oxel_names_read(path, bytes, t, err);
}

/* What went wrong or was left out, on stderr, after the listing. */
static size_t report(const std::vector<ScanEntry> &entries, const ScanOptions &o,
                     const std::string &asOf, std::vector<std::string> *errors, size_t refused) {
  size_t failed = 0, early = 0;
  for (const ScanEntry &e : entries) {
    // The min turns "not found" into the end of the note. For "a\nb" the first round prints "a"
    // and moves to 2, the second ends at 3 and prints "b". A line break at the very end adds no
    // blank line. The note is split before it is made printable, so each line gets its own prefix.
    for (size_t at = 0, end = 0; at < e.note.size(); at = end + 1) { /* a line each */
      end = std::min(e.note.find('\n', at), e.note.size());
      fprintf(stderr, "oxel: %s\n", oxel_printable(e.note.substr(at, end - at)).c_str());
    }
    // Added to the caller's list, which already holds what oxel_scan_files reported; scan_command
    // takes its exit status from that list.
    if (!e.error.empty()) errors->push_back(e.error), failed++;
    early += e.skip == ScanSkip::NoBarYet;
  }
  for (const std::string &m : *errors) fprintf(stderr, "oxel: %s\n", oxel_printable(m).c_str());
  if (o.hasAsOf && early)
    fprintf(stderr, "oxel: %zu %s no bar at or before %s and %s skipped\n", early,
            early == 1 ? "instrument has" : "instruments have", oxel_printable(asOf).c_str(),
            early == 1 ? "was" : "were");
  // Refused files never became entries, so they are added to both sides: 10 entries, 1 of them
  // failed, and 2 refused give "3 of 12 files could not be read".
  size_t files = entries.size() + refused;
  if (failed + refused)
    fprintf(stderr, "oxel: %zu of %zu %s could not be read\n", failed + refused, files,
            files == 1 ? "file" : "files");
  return failed;
}

/*
** Runs the command with an opened plug-in: the listing on stdout, then the
** files that could not be read on stderr. Returns the exit status: 0 when
** every file was read, 2 when some could not be, 1 on a usage error.
*/
static int scan_command(const ScanArgs &a, const LoadedPlugin &p) {
  ScanApi api;
  ScanOptions o;
  NameTable names;
  std::string err;
  // The chain stops at the first failure, so err holds that step's message, and nothing has been
  // scanned or printed yet.
  if (!oxel_scan_options(a.request, p.positions, &o, &err) || !read_names(a.names, &names, &err) ||
      !oxel_scan_bind(p, &api, &err)) {
    fprintf(stderr, "oxel: %s\n", oxel_printable(err).c_str());
    return 1;
  }
  std::vector<std::string> files, errors;
  // Files turned down at this stage are only counted and described in errors; they have no entry
  // later.
  size_t refused = oxel_scan_files(a.paths, &files, &errors);
  std::vector<ScanEntry> entries;
  oxel_scan_run(api, files, o, &entries);
  // A name the file itself carried is kept; --names only fills the gaps.
  for (ScanEntry &e : entries)
    if (e.name.empty()) e.name = oxel_name_of(names, e.code);
  /*
  ** Standard output as run writes it: a listing that cannot be written in
  ** the encoding leaves nothing written, and stops the scan there.
  */
  OutFile out;
  TextForm form;
  oxel_encoding_from_name(a.encoding, &form.encoding);
  oxel_out_open("-", &out, &err);
  oxel_out_form(&out, form);
  oxel_scan_listing_write(entries, listing_of(a, p, o), &out);
  std::string writeErr;
  bool written = oxel_out_close(&out, &writeErr);
  // Two kinds of failure part here. Text that could not be encoded ends the command before the
  // block file is touched. Any other write error, such as a full disk, lets the block file and the
  // reports go ahead; its message comes near the end and the status is still 1.
  if (!written && !out.text.error.empty()) {
    fprintf(stderr, "oxel: %s\n", oxel_printable(writeErr).c_str());
    return 1;
  }
  size_t withoutMarket = 0;
  std::string blockNote;
  // Without --block this is true at once and nothing is written. The call is also told whether any
  // bar file could be read, as an old block file is to be left alone when none was.
  bool blockWritten =
      a.block.empty() || oxel_scan_write_block(a.block, entries, oxel_scan_read_any(entries),
                                               &withoutMarket, &blockNote, &err);
  if (!a.block.empty() && withoutMarket)
    fprintf(stderr, "oxel: %zu %s\n", withoutMarket,
            withoutMarket == 1
                ? "listed instrument has no market in its code and is not in the block file"
                : "listed instruments have no market in their code and are not in the block file");
  // Must come before the final return, because it adds the entries' errors to the list tested
  // there.
  report(entries, o, a.request.asOf, &errors, refused);
  if (!blockNote.empty()) fprintf(stderr, "oxel: %s\n", oxel_printable(blockNote).c_str());
  if (!blockWritten) fprintf(stderr, "oxel: %s\n", oxel_printable(err).c_str());
  if (!written) fprintf(stderr, "oxel: %s\n", oxel_printable(writeErr).c_str());
  // A failed write outranks unread files: status 1 even when some files could not be read.
  if (!written || !blockWritten) return 1;
  // Instruments skipped only because they have no bar yet add no error, so they leave the status
  // at 0.
  return errors.empty() ? 0 : 2;
}

// scan_command has several returns; opening and closing the plug-in out here gives them all one
// close. It has to stay open for the whole scan, which runs through the functions bound from it.
int run_scan(const ScanArgs &a, const std::string &pluginPath) {
  std::string err;
  LoadedPlugin p;
  if (!open_plugin(pluginPath, &p, &err)) return fail(err);
  int status = scan_command(a, p);
  oxel_plugin_close(&p);
  return status;
}
