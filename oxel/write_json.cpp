/*
** write_json.cpp: signals as one JSON document.
*/
#include "write.h"

#include <cmath>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

static Json instrument(const Bars &bars) {
  Json in;
  in["code"] = bars.code;
  in["name"] = bars.name;
  in["source"] = bars.source;
  in["format"] = oxel_format_name(bars.format);
  return in;
}

std::string oxel_json_text(const Bars &bars, const HostFeed &feed,
                           const std::vector<SignalSeries> &signals) {
  // ordered_json keeps keys in the order they are first assigned, so moving a line here moves its
  // field in the text.
  Json doc;
  doc["instrument"] = instrument(bars);
  doc["bars"] = bars.dates.size();
  doc["dateColumn"] = bars.dateColumn;
  doc["volumeUnit"] = oxel_volume_unit_name(feed.volumeUnit);
  doc["req"] = oxel_column_name(feed.reqColumn);
  doc["dates"] = bars.dates.text();
  // Made objects up front: with no signals they print as {}, where an untouched Json would print
  // as null.
  Json positions = Json::object(), values = Json::object();
  for (const SignalSeries &s : signals) {
    // Each inner pair starts with a string, so the braces build an object, not an array. A
    // repeated name overwrites the earlier entry.
    positions[s.name] = {{"position", s.position}, {"token", s.token}};
    Json arr = Json::array();
    for (float v : s.values) {
      // 0.1f, for example, prints as 0.10000000149011612.
      if (std::isfinite(v)) arr.push_back(static_cast<double>(v));
      else arr.push_back(nullptr);
    }
    values[s.name] = std::move(arr);
  }
  doc["positions"] = std::move(positions);
  doc["signals"] = std::move(values);
  /* A file name need not be UTF-8; replace what is not rather than fail. */
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
