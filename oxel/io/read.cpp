/*
** read.cpp: a bar file of any format: the sniffer that tells the format from
** the content, and the dispatch to the reader of that format.
*/
#include "io/read.h"
#include "io/os.h"
#include "io/readers.h"

#include <cstdint>
#include <cstring>
#include <sstream>

/* ---------------------------------------------------------------- sniffer */

/*
** A .day file starts with an int32 date YYYYMMDD. Text cannot look like one:
** four printable bytes read as a little-endian int32 are at least 0x09000000,
** far above any date.
*/
static bool looks_like_day(const std::string &bytes) {
  if (bytes.size() < 4) return false;
  const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data());
  uint32_t d = b[0] | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  std::string norm;
  size_t used = 0;
  return d >= 19000101u && d <= 29991231u && oxel_parse_day(std::to_string(d), &norm, &used);
}

/* A CSV header: comma-separated, with a date or datetime and a close column. */
static bool looks_like_csv_header(const std::string &line) {
  if (line.find(',') == std::string::npos) return false;
  std::string l = oxel_lower_ascii(line);
  std::stringstream ss(l);
  std::string field;
  bool date = false, close = false;
  while (std::getline(ss, field, ',')) {
    size_t a = field.find_first_not_of(" \t\""), b = field.find_last_not_of(" \t\"");
    if (a == std::string::npos) continue;
    field = field.substr(a, b - a + 1);
    date = date || field == "date" || field == "datetime";
    close = close || field == "close";
  }
  return date && close;
}

static bool looks_like_text_header(const std::string &line) {
  return line.find("开盘") != std::string::npos && line.find("收盘") != std::string::npos;
}

BarFormat oxel_sniff_bars(const std::string &bytes) {
  if (bytes.empty()) return BarFormat::Unknown;
  if (looks_like_day(bytes)) return BarFormat::Day;
  std::string head;
  if (!oxel_text_utf8(bytes.substr(0, 65536), bytes.size() > 65536, &head))
    return BarFormat::Unknown;
  if (head.find('\0') != std::string::npos) return BarFormat::Unknown;
  std::vector<std::string> lines = oxel_split_lines(head);
  int seen = 0;
  for (const std::string &line : lines) {
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (seen == 0 && looks_like_csv_header(line)) return BarFormat::Csv;
    if (looks_like_text_header(line)) return BarFormat::Text;
    if (++seen == 4) break; /* the export's header is within its first lines */
  }
  return BarFormat::Unknown;
}

/* --------------------------------------------------------------- dispatch */

static bool has_extension(const std::string &name, const char *ext) {
  size_t n = strlen(ext);
  return name.size() > n && oxel_lower_ascii(name.substr(name.size() - n)) == ext;
}

BarFormat oxel_bars_format(const std::string &name, const std::string &bytes) {
  BarFormat content = oxel_sniff_bars(bytes);
  if (content == BarFormat::Csv || content == BarFormat::Text) return content;
  if (has_extension(name, ".lc1")) return BarFormat::Lc1;
  if (has_extension(name, ".lc5")) return BarFormat::Lc5;
  return content;
}

bool oxel_parse_bars(const std::string &name, const std::string &bytes, InstrumentBars *out,
                     std::string *err) {
  if (bytes.empty()) {
    *err = name + ": empty file";
    return false;
  }
  BarFormat f = oxel_bars_format(name, bytes);
  switch (f) {
  case BarFormat::Csv: return oxel_read_csv(name, bytes, out, err);
  case BarFormat::Day: return oxel_read_day(name, bytes, out, err);
  case BarFormat::Text: return oxel_read_text(name, bytes, out, err);
  case BarFormat::Lc1:
  case BarFormat::Lc5: return oxel_read_minutes(name, bytes, f, out, err);
  default:
    /* A .day file whose first record is damaged: the reader names the record. */
    if (has_extension(name, ".day") && bytes.size() % 32 == 0)
      return oxel_read_day(name, bytes, out, err);
    *err = oxel_text_fault(name, bytes);
    if (!err->empty()) {
      *err += "; not a bar file";
      return false;
    }
    *err = name + ": not a bar file (neither a CSV with a date, open, high, low, close, "
                  "volume, amount header, nor the host's .day, .lc1 or .lc5 file, nor a "
                  "text export)";
    return false;
  }
}

/*
** The message for a file that could not be read (why: the system's
** reason). A folder is never read (the system refuses it), so it is looked
** at only then, to be named as such.
*/
static std::string read_error(const std::string &path, const std::string &why) {
  OsFileInfo info;
  std::string whyNot;
  if (oxel_os_file_info(path, &info, &whyNot) && info.kind == OsKind::Folder)
    return path + ": is a folder, not a bar file (oxel scan walks folders)";
  return path + ": " + why;
}

bool oxel_read_bar_bytes(const std::string &path, OsFileBytes *bytes, std::string *err) {
  std::string why;
  if (oxel_os_read_file_into(path, bytes, &why)) return true;
  *err = read_error(path, why);
  return false;
}

bool oxel_read_bars(const std::string &path, InstrumentBars *out, std::string *err) {
  std::string bytes, why;
  if (!oxel_os_read_file(path, &bytes, &why)) {
    *err = read_error(path, why);
    return false;
  }
  return oxel_parse_bars(path, bytes, out, err);
}
