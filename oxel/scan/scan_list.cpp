/*
** scan_list.cpp: what a scan prints: the listing of the instruments where
** the condition held, as TSV, CSV or JSON, and the host's block file.
*/
#include "io/block.h"
#include "io/os.h"
#include "scan/scan.h"
#include "io/write.h"

#include <algorithm>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

/* The entries that fired, in the listing's order. */
static std::vector<const ScanEntry *> listed(const std::vector<ScanEntry> &entries) {
  // The pointers lead into the caller's vector, so that vector must outlive the result and must
  // not be resized while it is in use.
  std::vector<const ScanEntry *> hits;
  for (const ScanEntry &e : entries)
    if (e.error.empty() && e.skip == ScanSkip::None && e.fired) hits.push_back(&e);
  // Comparison is bytewise on the strings. One code can come from several files: its "1min" entry
  // goes before its "day" entry, and two files of the same period are parted by path, so the order
  // does not hang on the order of the files.
  std::stable_sort(hits.begin(), hits.end(), [](const ScanEntry *a, const ScanEntry *b) {
    if (a->code != b->code) return a->code < b->code;
    return a->period != b->period ? a->period < b->period : a->path < b->path;
  });
  return hits;
}

// The columns here must stay in step with row(): five fixed ones, the signals, then exRights. With
// two signals that makes eight.
static std::vector<std::string> header(const ScanListing &how) {
  std::vector<std::string> h = {"code", "name", "period", "date", "close"};
  h.insert(h.end(), how.signals.begin(), how.signals.end());
  h.push_back("exRights");
  return h;
}

// The values go out in the order they are held, with no check against the header, so
// ScanEntry::values must match ScanListing::signals in count and order.
static std::vector<std::string> row(const ScanEntry &e) {
  std::vector<std::string> r = {e.code, e.name, e.period, e.date, oxel_double_text(e.close)};
  for (float v : e.values) r.push_back(oxel_float_text(v));
  r.push_back(e.jumpDate);
  return r;
}

/* The same table as run's: fields through oxel_table_field, parted by the kind's separator. */
static std::string delimited(const std::vector<const ScanEntry *> &hits, const ScanListing &how,
                             TableKind kind) {
  std::string out;
  auto line = [&](const std::vector<std::string> &fields) {
    // The separator goes before each field but the first, so no line ends in one.
    for (size_t i = 0; i < fields.size(); i++) {
      if (i) out += oxel_table_sep(kind);
      out += oxel_table_field(kind, fields[i]);
    }
    out += "\n";
  };
  line(header(how));
  for (const ScanEntry *e : hits) line(row(*e));
  return out;
}

static std::string json_listing(const std::vector<const ScanEntry *> &hits,
                                const ScanListing &how) {
  // Made an array at once: a default Json is null, and a listing without hits would print "null"
  // instead of "[]".
  Json all = Json::array();
  for (const ScanEntry *e : hits) {
    Json j;
    // Keys print in the order they are set here, since ordered_json keeps insertion order.
    j["code"] = e->code;
    j["name"] = e->name;
    j["period"] = e->period;
    j["date"] = e->date;
    j["close"] = e->close;
    Json values = Json::object();
    /*
    ** A float as run's JSON gives it: the double of its shortest text, which
    ** the library prints as that text ("14.349463", not 14.349462509155273).
    */
    for (size_t k = 0; k < how.signals.size() && k < e->values.size(); k++)
      values[how.signals[k]] = std::isfinite(e->values[k])
                                   ? Json(strtod(oxel_float_text(e->values[k]).c_str(), nullptr))
                                   : Json();
    j["signals"] = values;
    // No jump gives null here, where the delimited forms leave the field empty.
    j["exRights"] = e->jumpDate.empty() ? Json() : Json(e->jumpDate);
    all.push_back(j);
  }
  /* Names and paths from files may be any bytes: those that are not UTF-8 become U+FFFD. */
  return all.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string oxel_scan_listing(const std::vector<ScanEntry> &entries, const ScanListing &how) {
  std::vector<const ScanEntry *> hits = listed(entries);
  // JSON is taken out first; the names left are for the delimited kinds.
  if (how.format == "json") return json_listing(hits, how);
  TableKind kind = TableKind::Tsv;
  oxel_table_kind_from_name(how.format, &kind);
  return delimited(hits, how, kind);
}

void oxel_scan_listing_write(const std::vector<ScanEntry> &entries, const ScanListing &how,
                             OutFile *o) {
  oxel_out_put(o, oxel_scan_listing(entries, how));
}

std::vector<std::string> oxel_scan_block(const std::vector<ScanEntry> &entries,
                                         size_t *withoutMarket) {
  std::vector<std::string> lines;
  *withoutMarket = 0;
  for (const ScanEntry *e : listed(entries)) {
    std::string entry;
    // A code that yields no block entry is only counted, for the caller to report. Entries are
    // kept once: an instrument that fired in both its day and its 1min file gives one line, at its
    // first place in the listing.
    if (!oxel_block_entry(e->code, &entry))
      ++*withoutMarket;
    else if (std::find(lines.begin(), lines.end(), entry) == lines.end())
      lines.push_back(entry);
  }
  return lines;
}

bool oxel_scan_read_any(const std::vector<ScanEntry> &entries) {
  // An entry skipped as NoBarYet counts as read too, since only the error text is looked at.
  for (const ScanEntry &e : entries)
    if (e.error.empty()) return true;
  return false;
}

bool oxel_scan_write_block(const std::string &path, const std::vector<ScanEntry> &entries,
                           bool readAny, size_t *withoutMarket, std::string *note,
                           std::string *err) {
  OsFileInfo st;
  std::string why;
  // Asked before the write, which would itself create the file and hide that it was new.
  bool existed = oxel_os_file_info(path, &st, &why);
  std::vector<std::string> lines = oxel_scan_block(entries, withoutMarket);
  note->clear();
  if (!readAny) {
    *withoutMarket = 0;
    *note = path + (existed ? " left as it was" : " not written") + ": no bar file could be read";
    // Leaving the file alone is not a failure: the note carries the news and err stays untouched.
    return true;
  }
  if (!oxel_write_file(path, oxel_block_text(lines), err)) return false;
  if (!existed)
    *note = path + ": a new block file; the host shows only blocks made in it: make the block in "
                   "the host first, then write into its file";
  return true;
}
