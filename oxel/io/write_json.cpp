/*
** write_json.cpp: signals as one JSON document, written as it is formatted.
*/
#include "io/write.h"

#include <charconv>
#include <cmath>
#include <cstdio>

/* A JSON string: control characters (C0, DEL, C1) as \u escapes, other bytes not UTF-8 as U+FFFD. */
static void put_string(OutFile *o, const std::string &s) {
  // The quoted text is built in full here and handed to the output in one put. Only an invalid
  // sequence, a quote, a backslash or a control character is rewritten.
  std::string t = "\"";
  // Room for a backslash, the letter u, four hex digits and the terminating zero: seven bytes.
  char esc[8];
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    // A length of 0 marks bytes that do not decode. The loop then moves on by a single byte, so
    // the bytes 41 FF FE 42 come out as A, two replacement escapes and B, and decoding resumes at
    // the first good byte.
    size_t len = oxel_utf8_char(s, i, &cp);
    if (len == 0) {
      t += "\\ufffd";
      i++;
      continue;
    }
    if (cp == '"' || cp == '\\')
      t += '\\', t += static_cast<char>(cp);
    else if (cp == '\n')
      t += "\\n";
    else if (cp == '\t')
      t += "\\t";
    else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
      t += esc;
    } else {
      // Everything else is copied as its original UTF-8 bytes, not re-encoded from cp.
      t.append(s, i, len);
    }
    i += len;
  }
  t += '"';
  oxel_out_put(o, t);
}

/* A float by its shortest text that reads back as the same float. */
static void put_value(OutFile *o, float v) {
  // JSON has no notation for NaN or infinity, so null holds the place and later values keep their
  // bar index.
  if (!std::isfinite(v)) return oxel_out_put(o, "null", 4);
  char buf[32];
  oxel_out_put(o, buf, static_cast<size_t>(oxel_put_float(buf, v) - buf));
}

/* A double by its shortest exact text; a missing or infinite value is null. */
static void put_double(OutFile *o, double v) {
  if (!std::isfinite(v)) return oxel_out_put(o, "null", 4);
  char buf[32];
  // to_chars adds no terminating zero, so the length comes from r.ptr. The shortest form of a
  // double needs at most 24 characters, which fits the buffer.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  oxel_out_put(o, buf, static_cast<size_t>(r.ptr - buf));
}

// An empty vector gives [], and the comma goes before every element but the first, so none trails.
static void put_doubles(OutFile *o, const std::vector<double> &v) {
  oxel_out_put(o, "[");
  for (size_t i = 0; i < v.size(); i++) {
    if (i) oxel_out_put(o, ",", 1);
    put_double(o, v[i]);
  }
  oxel_out_put(o, "]");
}

// Pass first as true only for the opening member of an object; it is what leaves out the comma.
// The caller writes the value straight after.
static void put_key(OutFile *o, const std::string &key, bool first) {
  if (!first) oxel_out_put(o, ",", 1);
  put_string(o, key);
  oxel_out_put(o, ":", 1);
}

static void put_instrument(OutFile *o, const InstrumentBars &bars) {
  oxel_out_put(o, "{");
  put_key(o, "code", true);
  put_string(o, bars.code);
  put_key(o, "name", false);
  put_string(o, bars.name);
  put_key(o, "source", false);
  put_string(o, bars.source);
  put_key(o, "format", false);
  put_string(o, oxel_format_name(bars.format));
  oxel_out_put(o, "}");
}

// Nothing is returned: a failed write is kept in the OutFile, and the caller learns of it from
// oxel_out_close.
void oxel_json_write(const InstrumentBars &bars, const HostFeed &feed,
                     const std::vector<SignalSeries> &signals, OutFile *o) {
  oxel_out_put(o, "{");
  put_key(o, "instrument", true);
  put_instrument(o, bars);
  put_key(o, "bars", false);
  oxel_out_put(o, std::to_string(bars.dates.size()));
  put_key(o, "dateColumn", false);
  put_string(o, bars.dateColumn);
  put_key(o, "volumeUnit", false);
  put_string(o, oxel_volume_unit_name(feed.volumeUnit));
  put_key(o, "req", false);
  put_string(o, oxel_column_name(feed.reqColumn));
  put_key(o, "dates", false);
  oxel_out_put(o, "[");
  for (size_t i = 0; i < bars.dates.size(); i++) {
    if (i) oxel_out_put(o, ",", 1);
    put_string(o, bars.dates[i]);
  }
  oxel_out_put(o, "]");
  // The first series decides for the whole document, so when it has exact values the others must
  // have them too; they are then read from exact and not through at().
  bool exact = !signals.empty() && !signals.front().exact.empty();
  if (exact) {
    put_key(o, "values", false);
    put_string(o, "exact");
    put_key(o, "columns", false);
    const char *names[] = {"open", "high", "low", "close", "volume", "amount"};
    // Same order as names, since index c pairs a key with its column.
    const std::vector<double> *cols[] = {&bars.open,  &bars.high,   &bars.low,
                                         &bars.close, &bars.volume, &bars.amount};
    oxel_out_put(o, "{");
    for (size_t c = 0; c < 6; c++) {
      put_key(o, names[c], c == 0);
      put_doubles(o, *cols[c]);
    }
    oxel_out_put(o, "}");
  }
  put_key(o, "positions", false);
  oxel_out_put(o, "{");
  for (size_t k = 0; k < signals.size(); k++) {
    put_key(o, signals[k].name, k == 0);
    oxel_out_put(o, "{\"position\":" + std::to_string(signals[k].position) +
                        ",\"token\":" + std::to_string(signals[k].token) + "}");
  }
  oxel_out_put(o, "}");
  put_key(o, "signals", false);
  oxel_out_put(o, "{");
  for (size_t k = 0; k < signals.size(); k++) {
    put_key(o, signals[k].name, k == 0);
    if (exact) {
      put_doubles(o, signals[k].exact);
      continue;
    }
    oxel_out_put(o, "[");
    const SignalSeries &v = signals[k];
    for (size_t i = 0; i < v.size(); i++) {
      if (i) oxel_out_put(o, ",", 1);
      put_value(o, v.at(i));
    }
    oxel_out_put(o, "]");
  }
  oxel_out_put(o, "}}\n");
}

std::string oxel_json_text(const InstrumentBars &bars, const HostFeed &feed,
                           const std::vector<SignalSeries> &signals) {
  OutFile o;
  oxel_out_memory(&o);
  // In memory mode flushing does nothing, so the whole document stays in buf and no close is
  // needed before returning it.
  oxel_json_write(bars, feed, signals, &o);
  return o.buf;
}
