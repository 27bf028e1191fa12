/*
** scan_list.cpp: what a scan prints: the listing of the instruments where
** the condition held, as TSV, CSV or JSON, and the host's block file.
*/
#include "io/block.h"
#include "io/os.h"
#include "scan/scan.h"
#include "io/write.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

/* The shortest %g text that reads back as the same double. */
static std::string number_text(double v) {
  char buf[64];
  for (int digits = 6; digits <= 17; digits++) {
    snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (strtod(buf, nullptr) == v) break;
  }
  return buf;
}

/* The same for a float: the shortest text that reads back as it. */
static std::string float_text(float v) {
  char buf[64];
  for (int digits = 6; digits <= 9; digits++) {
    snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (strtof(buf, nullptr) == v) break;
  }
  return buf;
}

/* The entries that fired, in the listing's order. */
static std::vector<const ScanEntry *> listed(const std::vector<ScanEntry> &entries) {
  std::vector<const ScanEntry *> hits;
  for (const ScanEntry &e : entries)
    if (e.error.empty() && e.skip == ScanSkip::None && e.fired) hits.push_back(&e);
  std::stable_sort(hits.begin(), hits.end(), [](const ScanEntry *a, const ScanEntry *b) {
    if (a->code != b->code) return a->code < b->code;
    return a->period != b->period ? a->period < b->period : a->path < b->path;
  });
  return hits;
}

/*
** Text from files (codes, names) is made printable first, so a tab or a
** line end in a name cannot break a line into fields.
*/
static std::string tsv_field(const std::string &s) { return oxel_printable(s); }

/* A CSV field, quoted when it holds a comma or a quote. */
static std::string csv_field(const std::string &text) {
  std::string s = oxel_printable(text);
  if (s.find_first_of(",\"") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

static std::vector<std::string> header(const ScanListing &how) {
  std::vector<std::string> h = {"code", "name", "period", "date", "close"};
  h.insert(h.end(), how.signals.begin(), how.signals.end());
  h.push_back("exRights");
  return h;
}

static std::vector<std::string> row(const ScanEntry &e) {
  std::vector<std::string> r = {e.code, e.name, e.period, e.date, number_text(e.close)};
  for (float v : e.values) r.push_back(float_text(v));
  r.push_back(e.jumpDate);
  return r;
}

static std::string delimited(const std::vector<const ScanEntry *> &hits, const ScanListing &how,
                             bool csv) {
  std::string out;
  auto line = [&](const std::vector<std::string> &fields) {
    for (size_t i = 0; i < fields.size(); i++)
      out += (i ? (csv ? "," : "\t") : "") + (csv ? csv_field(fields[i]) : tsv_field(fields[i]));
    out += "\n";
  };
  line(header(how));
  for (const ScanEntry *e : hits) line(row(*e));
  return out;
}

static std::string json_listing(const std::vector<const ScanEntry *> &hits,
                                const ScanListing &how) {
  Json all = Json::array();
  for (const ScanEntry *e : hits) {
    Json j;
    j["code"] = e->code;
    j["name"] = e->name;
    j["period"] = e->period;
    j["date"] = e->date;
    j["close"] = e->close;
    Json values = Json::object();
    for (size_t k = 0; k < how.signals.size() && k < e->values.size(); k++)
      values[how.signals[k]] =
          std::isfinite(e->values[k]) ? Json(static_cast<double>(e->values[k])) : Json();
    j["signals"] = values;
    j["exRights"] = e->jumpDate.empty() ? Json() : Json(e->jumpDate);
    all.push_back(j);
  }
  /* Names and paths from files may be any bytes: those that are not UTF-8 become U+FFFD. */
  return all.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string oxel_scan_listing(const std::vector<ScanEntry> &entries, const ScanListing &how) {
  std::vector<const ScanEntry *> hits = listed(entries);
  if (how.format == "json") return json_listing(hits, how);
  return delimited(hits, how, how.format == "csv");
}

std::vector<std::string> oxel_scan_block(const std::vector<ScanEntry> &entries,
                                         size_t *withoutMarket) {
  std::vector<std::string> lines;
  *withoutMarket = 0;
  for (const ScanEntry *e : listed(entries)) {
    std::string entry;
    if (!oxel_block_entry(e->code, &entry))
      ++*withoutMarket;
    else if (std::find(lines.begin(), lines.end(), entry) == lines.end())
      lines.push_back(entry);
  }
  return lines;
}

bool oxel_scan_read_any(const std::vector<ScanEntry> &entries) {
  for (const ScanEntry &e : entries)
    if (e.error.empty()) return true;
  return false;
}

bool oxel_scan_write_block(const std::string &path, const std::vector<ScanEntry> &entries,
                           bool readAny, size_t *withoutMarket, std::string *note,
                           std::string *err) {
  OsFileInfo st;
  std::string why;
  bool existed = oxel_os_file_info(path, &st, &why);
  std::vector<std::string> lines = oxel_scan_block(entries, withoutMarket);
  note->clear();
  if (!readAny) {
    *withoutMarket = 0;
    *note = path + (existed ? " left as it was" : " not written") + ": no bar file could be read";
    return true;
  }
  if (!oxel_write_file(path, oxel_block_text(lines), err)) return false;
  if (!existed)
    *note = path + ": a new block file; the host shows only blocks made in it: make the block in "
                   "the host first, then write into its file";
  return true;
}
