/*
** write_csv.cpp: signals as CSV, one row per bar, written as it is formatted.
*/
#include "parallel.h"
#include "write.h"

#include <algorithm>

#include <charconv>
#include <cmath>

/* The longest shortest text of a float ("-1.17549435e-38") with room to spare. */
static const size_t kFloatChars = 24;

char *oxel_put_float(char *p, float v) {
  if (v == 0.0f && !std::signbit(v)) return *p++ = '0', p; /* the flags' values, literally */
  if (v == 1.0f) return *p++ = '1', p;
  /*
  ** Counts and signs: a whole number below 10^5 in size has its digits as
  ** its shortest text (the exponent form, "1e+04", is never shorter), and
  ** those print faster as an integer. -0 is not one of them ("-0").
  */
  if (v > -100000.0f && v < 100000.0f && v != 0.0f) {
    int whole = static_cast<int>(v);
    if (static_cast<float>(whole) == v) return std::to_chars(p, p + kFloatChars, whole).ptr;
  }
  return std::to_chars(p, p + kFloatChars, v).ptr;
}

/* ",value": a double by its shortest exact text; a missing value leaves the cell empty. */
static char *put_double(char *p, double v) {
  *p++ = ',';
  if (std::isnan(v)) return p;
  return std::to_chars(p, p + kFloatChars + 8, v).ptr;
}

static bool all_flags(const std::vector<float> &values) {
  for (float v : values)
    if (!(v == 1.0f || (v == 0.0f && !std::signbit(v)))) return false;
  return !values.empty();
}

void oxel_signal_pack(SignalSeries *s) {
  if (!all_flags(s->values)) return;
  s->flags.resize(s->values.size());
  for (size_t i = 0; i < s->values.size(); i++) s->flags[i] = s->values[i] == 1.0f;
  std::vector<float>().swap(s->values);
}

void oxel_signal_keep(SignalSeries *s, const std::vector<float> &values) {
  if (!all_flags(values)) {
    s->values = values;
    return;
  }
  s->flags.resize(values.size());
  for (size_t i = 0; i < values.size(); i++) s->flags[i] = values[i] == 1.0f;
}

/*
** The rows are formatted in blocks, several blocks at a time on as many
** threads, and written in order: the text is the same whatever the
** threads, and at most a round of blocks is held.
*/
static const size_t kBlockRows = 8192;

/* Room for one more row of at most rowMax characters at buf[used]. */
static char *room(std::string *buf, size_t used, size_t rowMax) {
  if (buf->size() - used < rowMax) buf->resize(std::max(2 * buf->size(), used + rowMax));
  return &(*buf)[used];
}

/* The rows [from, to) of the host's values, into buf (its size then the text's). */
static void host_rows(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                      size_t from, size_t to, std::string *buf) {
  size_t rowMax = 32 + signals.size() * (kFloatChars + 1), used = 0;
  for (size_t i = from; i < to; i++) {
    char *row = room(buf, used, rowMax);
    char *p = oxel_put_stamp(row, bars.dates.stamps[i]);
    for (const SignalSeries &s : signals) {
      *p++ = ',';
      if (!s.flags.empty())
        *p++ = static_cast<char>('0' + s.flags[i]);
      else
        p = oxel_put_float(p, s.values[i]);
    }
    *p++ = '\n';
    used += static_cast<size_t>(p - row);
  }
  buf->resize(used);
}

/* Exact series: the bars' columns after the date, then the signals' doubles. */
static void exact_rows(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                       size_t from, size_t to, std::string *buf) {
  const std::vector<double> *cols[] = {&bars.open,  &bars.high,   &bars.low,
                                       &bars.close, &bars.volume, &bars.amount};
  size_t rowMax = 32 + (6 + signals.size()) * (kFloatChars + 9), used = 0;
  for (size_t i = from; i < to; i++) {
    char *row = room(buf, used, rowMax);
    char *p = oxel_put_stamp(row, bars.dates.stamps[i]);
    for (const std::vector<double> *c : cols) p = put_double(p, (*c)[i]);
    for (const SignalSeries &s : signals) p = put_double(p, s.exact[i]);
    *p++ = '\n';
    used += static_cast<size_t>(p - row);
  }
  buf->resize(used);
}

/*
** Round by round: while the blocks of one round are formatted (jobs 1 to
** round), job 0 writes those of the round before, so that writing and
** formatting overlap; two sets of buffers take turns.
*/
template <typename Rows> static void write_blocks(size_t n, size_t jobs, OutFile *o, Rows rows) {
  size_t blocks = (n + kBlockRows - 1) / kBlockRows;
  jobs = std::max<size_t>(1, std::min(jobs, blocks));
  std::vector<std::string> bufs[2] = {std::vector<std::string>(jobs),
                                      std::vector<std::string>(jobs)};
  size_t ready = 0; /* blocks formatted in the round before, waiting to be written */
  for (size_t b = 0, turn = 0; b < blocks || ready > 0; turn ^= 1) {
    size_t round = std::min(jobs, blocks - b);
    std::vector<std::string> &fill = bufs[turn], &done = bufs[turn ^ 1];
    oxel_parallel(round + 1, [&](size_t k) {
      if (k == 0) {
        for (size_t j = 0; j < ready; j++) oxel_out_put_large(o, done[j]);
        return;
      }
      size_t from = (b + k - 1) * kBlockRows;
      rows(from, std::min(n, from + kBlockRows), &fill[k - 1]);
    });
    ready = round;
    b += round;
  }
}

void oxel_csv_write_jobs(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                         size_t jobs, OutFile *o) {
  bool exact = !signals.empty() && !signals.front().exact.empty();
  std::string head = bars.dateColumn + (exact ? ",open,high,low,close,volume,amount" : "");
  for (const SignalSeries &s : signals) head += "," + s.name;
  head += "\n";
  oxel_out_put(o, head);
  size_t n = bars.dates.size();
  if (exact)
    write_blocks(n, jobs, o, [&](size_t from, size_t to, std::string *buf) {
      exact_rows(bars, signals, from, to, buf);
    });
  else
    write_blocks(n, jobs, o, [&](size_t from, size_t to, std::string *buf) {
      host_rows(bars, signals, from, to, buf);
    });
}

void oxel_csv_write(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                    OutFile *o) {
  oxel_csv_write_jobs(bars, signals, oxel_os_cores(), o);
}

std::string oxel_csv_text(const InstrumentBars &bars, const std::vector<SignalSeries> &signals) {
  OutFile o;
  oxel_out_memory(&o);
  oxel_csv_write(bars, signals, &o);
  return o.buf;
}
