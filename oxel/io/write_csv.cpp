/*
** write_csv.cpp: signals as CSV, one row per bar, written as it is formatted.
*/
#include "io/parallel.h"
#include "io/write.h"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* The longest shortest text of a float ("-1.17549435e-38") with room to spare. */
static const size_t kFloatChars = 24;

/* "<sep>value": a double by its shortest exact text; a missing value leaves the cell empty. */
static char *put_double(char *p, char sep, double v) {
  *p++ = sep;
  if (std::isnan(v)) return p;
  return oxel_put_double(p, v);
}

static const uint32_t kOneBits = 0x3f800000u; /* 1.0f */

/* Eight values (or the last count < 8) as one byte; *bad gets a bit when one is no flag. */
static inline uint8_t flag_byte(const float *v, size_t count, uint32_t *bad) {
  uint32_t byte = 0, notFlag = 0;
  for (size_t k = 0; k < count; k++) {
    uint32_t u;
    memcpy(&u, v + k, sizeof u);
    notFlag |= static_cast<uint32_t>(u != 0) & static_cast<uint32_t>(u != kOneBits);
    byte |= static_cast<uint32_t>(u == kOneBits) << k;
  }
  *bad |= notFlag;
  return static_cast<uint8_t>(byte);
}

#if defined(__SSE2__)
/* flag_byte for 16 values, as two bytes: the same bits, four values to a comparison. */
static inline uint32_t flag_bits16(const float *v, __m128i *bad) {
  const __m128i one = _mm_set1_epi32(static_cast<int>(kOneBits)), zero = _mm_setzero_si128();
  uint32_t bits = 0;
  for (int q = 0; q < 4; q++) {
    __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + 4 * q));
    __m128i isOne = _mm_cmpeq_epi32(u, one), isZero = _mm_cmpeq_epi32(u, zero);
    *bad = _mm_or_si128(*bad, _mm_andnot_si128(_mm_or_si128(isOne, isZero), one));
    bits |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(isOne))) << (4 * q);
  }
  return bits;
}
#endif

/*
** The flags of v[0, n) into s as bits, when every value is +0 or 1 (by its
** bits: -0 is not a flag, since it prints as "-0"); false, s unchanged,
** otherwise. One pass, eight values to a byte, without a branch per value;
** a series of other values is given up at the first block that holds one.
*/
static bool pack_flags(const float *v, size_t n, SignalSeries *s) {
  static const size_t kBlock = 4096; /* a multiple of 16 */
  if (n == 0) return false;
  std::vector<uint8_t> bits((n + 7) / 8);
  uint8_t *b = bits.data();
  uint32_t bad = 0;
  size_t i = 0;
#if defined(__SSE2__)
  __m128i bad4 = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    uint32_t two = flag_bits16(v + i, &bad4);
    b[i >> 3] = static_cast<uint8_t>(two), b[(i >> 3) + 1] = static_cast<uint8_t>(two >> 8);
    if ((i & (kBlock - 1)) == 0 && _mm_movemask_epi8(bad4) != 0) return false;
  }
  if (_mm_movemask_epi8(bad4) != 0) return false;
#endif
  for (; i + 8 <= n; i += 8) {
    b[i >> 3] = flag_byte(v + i, 8, &bad);
    if ((i & (kBlock - 1)) == 0 && bad) return false;
  }
  if (i < n) b[i >> 3] = flag_byte(v + i, n - i, &bad);
  if (bad) return false;
  s->flags = std::move(bits);
  s->flagBars = n;
  return true;
}

void oxel_signal_pack(SignalSeries *s) {
  if (pack_flags(s->values.data(), s->values.size(), s)) std::vector<float>().swap(s->values);
}

void oxel_signal_keep(SignalSeries *s, const std::vector<float> &values) {
  if (!pack_flags(values.data(), values.size(), s)) s->values = values;
}

void oxel_signal_take(SignalSeries *s, std::vector<float> *values) {
  if (!pack_flags(values->data(), values->size(), s)) s->values.swap(*values);
}

/*
** The rows are formatted in blocks, several blocks at a time on as many
** threads, and written in order: the text is the same whatever the
** threads, and at most a round of blocks is held.
*/
static const size_t kBlockRows = 8192;

/*
** A block's text. Its storage is kept from round to round and never filled
** before it is written: fresh memory costs its first touch, and zeroing it
** first (as a string's resize does) or copying it on growth touched three
** times the pages the text needs. The first block sizes it for its rows
** at their longest (up to kFirstBytes), so that it rarely grows at all.
*/
struct RowText {
  std::unique_ptr<char[]> data;
  size_t cap = 0, used = 0;
};

static const size_t kFirstBytes = 8u << 20;

/* Room for one more row of at most rowMax characters at the end of t, for rows in all. */
static char *room(RowText *t, size_t rowMax, size_t rows) {
  if (t->cap - t->used < rowMax) {
    size_t want = t->cap == 0 ? std::min(rowMax * rows, kFirstBytes) : 2 * t->cap;
    want = std::max(want, t->used + rowMax);
    std::unique_ptr<char[]> grown(new char[want]);
    if (t->used > 0) memcpy(grown.get(), t->data.get(), t->used);
    t->data = std::move(grown), t->cap = want;
  }
  return t->data.get() + t->used;
}

/*
** A host row's cells in the order written: runs of up to eight flag series,
** whose cells are written eight at a time, and the other series one by one.
*/
struct HostPart {
  const float *values = nullptr; /* a series of values; null for a run of flags */
  const uint8_t *flags[8] = {};  /* the run's packed flags */
  size_t count = 0;              /* flag series in the run */
};

static std::vector<HostPart> host_parts(const std::vector<SignalSeries> &signals) {
  std::vector<HostPart> parts;
  for (const SignalSeries &s : signals) {
    if (s.flags.empty()) {
      parts.emplace_back();
      parts.back().values = s.values.data();
      continue;
    }
    if (parts.empty() || parts.back().values != nullptr || parts.back().count == 8)
      parts.emplace_back();
    HostPart &run = parts.back();
    run.flags[run.count++] = s.flags.data();
  }
  return parts;
}

/*
** The 8 x 8 bit matrix x transposed: bit r of byte k becomes bit k of byte r.
** Byte k holds the flags of series k for eight bars; byte r then holds bar
** r's flags of the eight series.
*/
static uint64_t transpose_bits(uint64_t x) {
  uint64_t t;
  t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull, x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull, x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull, x ^= t ^ (t << 28);
  return x;
}

/*
** The rows [from, to) of the host's values, into buf (its size then the
** text's). Rows go eight at a time, the bars of one byte of packed flags:
** the flags of a run of series come out of their bytes in one transposition,
** and each row's run is then the 16 bytes "<sep>f<sep>f..." of a table.
*/
static void host_rows(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                      char sep, size_t from, size_t to, RowText *buf) {
  const std::vector<HostPart> parts = host_parts(signals);
  char cells[256][16];
  for (unsigned v = 0; v < 256; v++)
    for (unsigned k = 0; k < 8; k++)
      cells[v][2 * k] = sep, cells[v][2 * k + 1] = static_cast<char>('0' + ((v >> k) & 1));
  /* a row at most: the stamp, a value's longest text or a run's 16 bytes per part, the end */
  size_t rowMax = 32 + parts.size() * (kFloatChars + 16);
  buf->used = 0;
  std::vector<uint64_t> runBits(parts.size());
  for (size_t base = from & ~static_cast<size_t>(7); base < to; base += 8) {
    for (size_t q = 0; q < parts.size(); q++) {
      const HostPart &part = parts[q];
      if (part.values != nullptr) continue;
      uint64_t x = 0;
      for (size_t k = 0; k < part.count; k++)
        x |= static_cast<uint64_t>(part.flags[k][base >> 3]) << (8 * k);
      runBits[q] = transpose_bits(x);
    }
    for (size_t i = std::max(base, from), end = std::min(base + 8, to); i < end; i++) {
      char *row = room(buf, rowMax, to - from);
      char *p = oxel_put_stamp(row, bars.dates.stamps[i]);
      for (size_t q = 0; q < parts.size(); q++) {
        const HostPart &part = parts[q];
        if (part.values != nullptr) {
          *p++ = sep;
          p = oxel_put_float(p, part.values[i]);
          continue;
        }
        memcpy(p, cells[(runBits[q] >> (8 * (i - base))) & 0xff], 16);
        p += 2 * part.count;
      }
      *p++ = '\n';
      buf->used += static_cast<size_t>(p - row);
    }
  }
}

/* Exact series: the bars' columns after the date, then the signals' doubles. */
static void exact_rows(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                       char sep, size_t from, size_t to, RowText *buf) {
  const std::vector<double> *cols[] = {&bars.open,  &bars.high,   &bars.low,
                                       &bars.close, &bars.volume, &bars.amount};
  size_t rowMax = 32 + (6 + signals.size()) * (kFloatChars + 9);
  buf->used = 0;
  for (size_t i = from; i < to; i++) {
    char *row = room(buf, rowMax, to - from);
    char *p = oxel_put_stamp(row, bars.dates.stamps[i]);
    for (const std::vector<double> *c : cols) p = put_double(p, sep, (*c)[i]);
    for (const SignalSeries &s : signals) p = put_double(p, sep, s.exact[i]);
    *p++ = '\n';
    buf->used += static_cast<size_t>(p - row);
  }
}

/*
** Round by round: while the blocks of one round are formatted (jobs 1 to
** round), job 0 writes those of the round before, so that writing and
** formatting overlap; two sets of buffers take turns.
*/
template <typename Rows> static void write_blocks(size_t n, size_t jobs, OutFile *o, Rows rows) {
  size_t blocks = (n + kBlockRows - 1) / kBlockRows;
  jobs = std::max<size_t>(1, std::min(jobs, blocks));
  std::vector<RowText> bufs[2] = {std::vector<RowText>(jobs), std::vector<RowText>(jobs)};
  size_t ready = 0; /* blocks formatted in the round before, waiting to be written */
  for (size_t b = 0, turn = 0; b < blocks || ready > 0; turn ^= 1) {
    size_t round = std::min(jobs, blocks - b);
    std::vector<RowText> &fill = bufs[turn], &done = bufs[turn ^ 1];
    oxel_parallel(round + 1, [&](size_t k) {
      if (k == 0) {
        for (size_t j = 0; j < ready; j++) oxel_out_put_large(o, done[j].data.get(), done[j].used);
        return;
      }
      size_t from = (b + k - 1) * kBlockRows;
      rows(from, std::min(n, from + kBlockRows), &fill[k - 1]);
    });
    ready = round;
    b += round;
  }
}

void oxel_table_write_jobs(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                           TableKind kind, size_t jobs, OutFile *o) {
  bool exact = !signals.empty() && !signals.front().exact.empty();
  const char sep = oxel_table_sep(kind);
  std::string head = oxel_table_field(kind, bars.dateColumn);
  if (exact)
    for (const char *c : {"open", "high", "low", "close", "volume", "amount"})
      head += sep + std::string(c);
  for (const SignalSeries &s : signals) head += sep + oxel_table_field(kind, s.name);
  head += "\n";
  oxel_out_put(o, head);
  size_t n = bars.dates.size();
  if (exact)
    write_blocks(n, jobs, o, [&](size_t from, size_t to, RowText *buf) {
      exact_rows(bars, signals, sep, from, to, buf);
    });
  else
    write_blocks(n, jobs, o, [&](size_t from, size_t to, RowText *buf) {
      host_rows(bars, signals, sep, from, to, buf);
    });
}

void oxel_table_write(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                      TableKind kind, OutFile *o) {
  oxel_table_write_jobs(bars, signals, kind, oxel_work_cores(), o);
}

void oxel_csv_write_jobs(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                         size_t jobs, OutFile *o) {
  oxel_table_write_jobs(bars, signals, TableKind::Csv, jobs, o);
}

void oxel_csv_write(const InstrumentBars &bars, const std::vector<SignalSeries> &signals,
                    OutFile *o) {
  oxel_table_write(bars, signals, TableKind::Csv, o);
}

std::string oxel_csv_text(const InstrumentBars &bars, const std::vector<SignalSeries> &signals) {
  OutFile o;
  oxel_out_memory(&o);
  oxel_csv_write(bars, signals, &o);
  return o.buf;
}
