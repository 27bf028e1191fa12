/*
** read_csv.cpp: bars from a CSV file.
** The header names the columns (date or datetime, open, high, low, close,
** volume, amount, in any order, case and surrounding quotes ignored); other
** columns are ignored. Every row must give every one of those a value.
*/
#include "io/bars.h"
#include "io/readers.h"
#include "io/os.h"
#include "io/parallel.h"
#include "io/read_common.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

static std::string lower_trim(const std::string &s) {
  std::string t = oxel_trim(s);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  for (char &c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

/* Appends the field line[from, to), spaces and tabs at both ends dropped. */
static void add_trimmed(const std::string &line, size_t from, size_t to,
                        std::vector<std::string> *fields, size_t *count) {
  while (from < to && (line[from] == ' ' || line[from] == '\t' || line[from] == '\r')) from++;
  while (to > from && (line[to - 1] == ' ' || line[to - 1] == '\t' || line[to - 1] == '\r')) to--;
  if (*count == fields->size()) fields->emplace_back();
  (*fields)[(*count)++].assign(line, from, to - from);
}

/*
** The fields of a line, trimmed, into fields (its strings reused from line
** to line). A field may be quoted ("2024-01-02", "1,5" keeps its comma, ""
** is a quote); the quotes are dropped.
*/
static void split_commas(const std::string &line, std::vector<std::string> *fields) {
  size_t count = 0;
  if (line.find('"') == std::string::npos) {
    size_t start = 0;
    for (;;) {
      size_t comma = line.find(',', start);
      add_trimmed(line, start, comma == std::string::npos ? line.size() : comma, fields, &count);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    fields->resize(count);
    return;
  }
  std::string f;
  bool quoted = false;
  for (size_t i = 0; i <= line.size(); i++) {
    char c = i < line.size() ? line[i] : ',';
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      f += '"', i++;
    } else if (c == '"' && (quoted || f.find_first_not_of(" \t") == std::string::npos)) {
      quoted = !quoted;
      if (quoted) f.clear();
    } else if ((c == ',' && !quoted) || i == line.size()) {
      add_trimmed(f, 0, f.size(), fields, &count);
      f.clear();
    } else {
      f += c;
    }
  }
  fields->resize(count);
}

/* Finds the required columns in the header; false names the first missing one. */
static bool map_header(const std::vector<std::string> &fields, BarColumns *cols, std::string *why) {
  static const char *const names[6] = {"open", "high", "low", "close", "volume", "amount"};
  for (size_t i = 0; i < fields.size(); i++) {
    std::string f = lower_trim(fields[i]);
    if ((f == "date" || f == "datetime") && cols->date < 0) {
      cols->date = static_cast<int>(i);
      cols->dateName = f;
    }
    for (int k = 0; k < 6; k++)
      if (f == names[k] && cols->value[k] < 0) cols->value[k] = static_cast<int>(i);
  }
  if (cols->date < 0) {
    *why = "header has no date or datetime column";
    return false;
  }
  return oxel_value_columns_found(cols, names, why);
}

/* ------------------------------------------------------------------ rows */

/*
** A file's rows are read in slices of whole lines, on several threads for a
** large file. Each row is first tried in place: the fields cut at the
** commas, the date and the numbers read from the bytes (oxel_stamp_of_date,
** oxel_parse_number), no string made. A row that is anything but plain
** (a quote, a field missing or empty, another form of date, a date not
** after the one before) goes through the general path, split_commas and
** oxel_parse_row, which takes it or names its fault. The fast path takes only
** rows the general path takes, with the same stamp and values.
**
** A slice checks the order of its own rows; the order across slices is
** checked once all are read. When any slice fails, the whole file is read
** again in one slice, so the message is the one of the first bad line, as
** a reading line by line gives it.
*/
struct Span {
  const char *p;
  size_t n;
};

/* The columns that the rows are read into, and the index of the next row. */
struct RowColumns {
  int64_t *stamps;
  double *value[6];
};

struct CsvSlice {
  size_t from = 0, to = 0; /* bytes: whole lines, each ending in sep but maybe the file's last */
  size_t line = 0;         /* the number of its first line */
  size_t lines = 0;        /* how many lines it holds */
  size_t first = 0;        /* index of its first row in the columns */
  size_t rows = 0;         /* rows read */
  bool ok = true;
  std::string err;
};

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

static Span trimmed(const char *a, const char *b) {
  while (a < b && is_blank(*a)) a++;
  while (b > a && is_blank(b[-1])) b--;
  return {a, static_cast<size_t>(b - a)};
}

/* The plain row at [p, e): false for anything the general path must see. */
static bool fast_row(const char *p, const char *e, const BarColumns &cols,
                     std::vector<Span> *fields, const int64_t *previous, int64_t *stamp,
                     double v[6]) {
  size_t need = fields->size(), count = 0;
  const char *start = p;
  for (const char *q = p;; q++) {
    if (q == e || *q == ',') {
      if (count < need) (*fields)[count] = trimmed(start, q);
      count++;
      if (q == e) break;
      start = q + 1;
    } else if (*q == '"') {
      return false;
    }
  }
  if (count < need) return false;
  Span d = (*fields)[static_cast<size_t>(cols.date)];
  if (!oxel_stamp_of_date(d.p, d.n, stamp)) return false;
  if (previous != nullptr && !(*previous < *stamp)) return false;
  for (int k = 0; k < 6; k++) {
    Span f = (*fields)[static_cast<size_t>(cols.value[k])];
    if (f.n == 0 || !oxel_parse_number(f.p, f.n, &v[k])) return false;
  }
  return true;
}

/* Reads the rows of one slice into the columns from index slice->first on. */
static void read_slice(const std::string &name, const std::string &bytes, char sep,
                       const BarColumns &cols, RowColumns out, CsvSlice *slice) {
  int last = cols.date;
  for (int k = 0; k < 6; k++) last = std::max(last, cols.value[k]);
  std::vector<Span> spans(static_cast<size_t>(last) + 1);
  std::vector<std::string> fields;
  std::string text;
  const char *b = bytes.data();
  size_t row = slice->first, line = slice->line;
  for (size_t at = slice->from; at < slice->to; line++) {
    const char *p = b + at;
    const char *nl = static_cast<const char *>(memchr(p, sep, slice->to - at));
    const char *e = nl ? nl : b + slice->to;
    at = static_cast<size_t>(e - b) + 1;
    const char *q = p;
    while (q < e && is_blank(*q)) q++;
    if (q == e) continue;
    const int64_t *previous = row > slice->first ? &out.stamps[row - 1] : nullptr;
    int64_t stamp;
    double v[6];
    if (!fast_row(p, e, cols, &spans, previous, &stamp, v)) {
      text.assign(p, e);
      split_commas(text, &fields);
      if (!oxel_parse_row(name, line, fields, cols, previous, &stamp, v, &slice->err)) {
        slice->ok = false;
        break;
      }
    }
    out.stamps[row] = stamp;
    for (int k = 0; k < 6; k++) out.value[k][row] = v[k];
    row++;
  }
  slice->rows = row - slice->first;
}

/* Cuts bytes [from, to) into about n slices of whole lines, numbered from line on. */
static std::vector<CsvSlice> cut_slices(const std::string &bytes, size_t from, size_t to, char sep,
                                        size_t n, size_t line) {
  std::vector<CsvSlice> slices;
  size_t at = from;
  for (size_t k = 1; k <= n && at < to; k++) {
    size_t end = to;
    if (k < n) {
      size_t aim = std::max(at, from + (to - from) / n * k);
      const void *nl = memchr(bytes.data() + aim, sep, to - aim);
      end = nl ? static_cast<size_t>(static_cast<const char *>(nl) - bytes.data()) + 1 : to;
    }
    CsvSlice s;
    s.from = at, s.to = end;
    slices.push_back(s);
    at = end;
  }
  oxel_parallel(slices.size(), [&](size_t k) {
    CsvSlice &s = slices[k];
    const char *p = bytes.data() + s.from;
    s.lines = static_cast<size_t>(std::count(p, bytes.data() + s.to, sep));
    if (s.to > s.from && bytes[s.to - 1] != sep) s.lines++;
  });
  size_t first = 0;
  for (CsvSlice &s : slices) {
    s.line = line, s.first = first;
    line += s.lines, first += s.lines;
  }
  return slices;
}

/*
** The rows from byte from on, line the number of the first, read in jobs
** slices. False with the message of the first bad line.
*/
static bool read_rows(const std::string &name, const std::string &bytes, size_t from, char sep,
                      size_t line, const BarColumns &cols, size_t jobs, InstrumentBars *bars,
                      std::string *err) {
  std::vector<CsvSlice> slices = cut_slices(bytes, from, bytes.size(), sep, jobs, line);
  size_t lines = slices.empty() ? 0 : slices.back().first + slices.back().lines;
  std::vector<int64_t> &stamps = bars->dates.stamps;
  std::vector<double> *cols6[6] = {&bars->open,  &bars->high,   &bars->low,
                                   &bars->close, &bars->volume, &bars->amount};
  /*
  ** Fresh columns cost mostly their first touch (the system's page faults):
  ** with several slices the seven are sized on as many threads.
  */
  size_t sizers = slices.size() > 1 ? 7 : 1;
  oxel_parallel(sizers, [&](size_t k) {
    for (size_t c = k; c < 7; c += sizers) {
      if (c == 6)
        oxel_os_fresh_vector(&stamps, lines);
      else
        oxel_os_fresh_vector(cols6[c], lines);
    }
  });
  RowColumns out{stamps.data(), {}};
  for (int k = 0; k < 6; k++) out.value[k] = cols6[k]->data();
  oxel_parallel(slices.size(),
                [&](size_t k) { read_slice(name, bytes, sep, cols, out, &slices[k]); });
  /* The rows of the slices close up, each slice's first after the last before it. */
  size_t rows = 0;
  bool ordered = true;
  for (const CsvSlice &s : slices) {
    if (!s.ok) {
      if (slices.size() == 1) *err = s.err;
      ordered = false;
      break;
    }
    if (s.rows > 0 && rows > 0 && !(stamps[rows - 1] < stamps[s.first])) {
      ordered = false;
      break;
    }
    if (s.first != rows) {
      std::copy_n(stamps.begin() + static_cast<long>(s.first), s.rows,
                  stamps.begin() + static_cast<long>(rows));
      for (std::vector<double> *c : cols6)
        std::copy_n(c->begin() + static_cast<long>(s.first), s.rows,
                    c->begin() + static_cast<long>(rows));
    }
    rows += s.rows;
  }
  if (!ordered) {
    if (slices.size() == 1) return false;
    return read_rows(name, bytes, from, sep, line, cols, 1, bars, err);
  }
  stamps.resize(rows);
  for (std::vector<double> *c : cols6) c->resize(rows);
  return true;
}

/* Large files are read on several threads, a slice of at least this many bytes each. */
static const size_t kSliceBytes = 1u << 20;

bool oxel_read_csv(const std::string &name, const std::string &bytes, InstrumentBars *out,
                   std::string *err) {
  size_t jobs = std::min<size_t>(oxel_work_cores(), bytes.size() / kSliceBytes + 1);
  return oxel_read_csv_jobs(name, bytes, jobs, out, err);
}

bool oxel_read_csv_jobs(const std::string &name, const std::string &bytes, size_t jobs,
                        InstrumentBars *out, std::string *err) {
  size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  /* Lines end at '\n' (a '\r' before it dropped), or at '\r' alone where no '\n' is. */
  char sep =
      bytes.find('\n') == std::string::npos && bytes.find('\r') != std::string::npos ? '\r' : '\n';
  InstrumentBars bars;
  BarColumns cols;
  std::string line;
  std::vector<std::string> fields;
  size_t i = 0;
  for (; start < bytes.size(); i++) {
    size_t end = bytes.find(sep, start);
    if (end == std::string::npos) end = bytes.size();
    line.assign(bytes, start, end - start);
    start = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    split_commas(line, &fields);
    std::string why;
    if (!map_header(fields, &cols, &why)) {
      *err = name + ":" + std::to_string(i + 1) + ": " + why;
      return false;
    }
    bars.dateColumn = cols.dateName;
    break;
  }
  if (cols.date < 0) {
    *err = name + ": no header line";
    return false;
  }
  if (start < bytes.size() &&
      !read_rows(name, bytes, start, sep, i + 2, cols, std::max<size_t>(jobs, 1), &bars, err))
    return false;
  if (!oxel_check_rows(name, bars, err)) return false;
  bars.source = name;
  bars.format = BarFormat::Csv;
  bars.code = oxel_code_from_filename(name);
  *out = std::move(bars);
  return true;
}
