/*
** exact.cpp: the signals in double, through the routine the host interface
** itself answers through, handed the file's values instead of the host's
** floats.
*/
#include "scan/exact.h"

#include "scan/scan.h" /* ScanApi: the plug-in's signal routine */

#include <algorithm>
#include <climits>

/* The host's volume: lots when the file counts shares. */
static std::vector<double> host_volume(const InstrumentBars &bars, VolumeUnit unit) {
  std::vector<double> v(bars.volume.begin(), bars.volume.end());
  double divisor = oxel_host_divisor(unit, BarColumn::Volume);
  // A divisor of 1 leaves the copied values untouched; `bars` itself is never altered, since only
  // the copy is divided.
  if (divisor != 1)
    for (double &x : v) x /= divisor;
  return v;
}

// Returns a reference, not a copy, so `bars` and `volume` must both outlive the result. Volume
// falls to the default case and yields the converted column, not the raw `bars.volume`.
static const std::vector<double> &column(const InstrumentBars &bars,
                                         const std::vector<double> &volume, BarColumn c) {
  switch (c) {
  case BarColumn::Open: return bars.open;
  case BarColumn::High: return bars.high;
  case BarColumn::Low: return bars.low;
  case BarColumn::Close: return bars.close;
  case BarColumn::Amount: return bars.amount;
  default: return volume;
  }
}

bool oxel_exact_signals(const LoadedPlugin &p, const InstrumentBars &bars, VolumeUnit unit,
                        BarColumn req, const std::vector<const PluginPosition *> &picked,
                        std::vector<SignalSeries> *out, std::string *err) {
  ScanApi api;
  if (!oxel_scan_bind(p, &api, err)) return false;
  // Tested before the cast below, which would otherwise not preserve a larger count.
  if (bars.close.size() > static_cast<size_t>(INT32_MAX)) {
    *err = bars.source + ": too many bars for the plug-in's 32-bit count";
    return false;
  }
  int32_t n = static_cast<int32_t>(bars.close.size());
  // Must stay alive until the compute call: `in` points into it, and R refers to it when the
  // request column is volume.
  std::vector<double> V = host_volume(bars, unit);
  const std::vector<double> &R = column(bars, V, req);
  // Filled by position in the order count, C, H, L, O, V, A; swapped columns would still compile.
  EngineInput in = {
      n,        bars.close.data(), bars.high.data(), bars.low.data(), bars.open.data(),
      V.data(), bars.amount.data()};
  std::vector<int32_t> positions;
  // Order and repeats are kept, so row k of the result belongs to `picked[k]`.
  for (const PluginPosition *e : picked) positions.push_back(e->position);
  const size_t rows = static_cast<size_t>(n);
  std::vector<double> exact(rows * positions.size());
  /* one call: the engine built once, the direct set computed once */
  if (!positions.empty() &&
      api.signalsCompute(&in, R.data(), positions.data(), static_cast<int32_t>(positions.size()),
                         OXEL_VALUES_DOUBLE, exact.data()) != 1) {
    *err = bars.source + ": the signals could not be computed (out of memory)";
    // Nothing has been appended to `out` yet, so a failure leaves it as it was.
    return false;
  }
  for (size_t k = 0; k < picked.size(); k++) {
    const PluginPosition *e = picked[k];
    SignalSeries s;
    s.name = e->name, s.position = e->position, s.token = e->token, s.kind = e->value;
    // Rows lie end to end: with 250 bars, k = 2 copies elements 500 to 749.
    s.exact.assign(exact.begin() + static_cast<std::ptrdiff_t>(k * rows),
                   exact.begin() + static_cast<std::ptrdiff_t>((k + 1) * rows));
    s.values.resize(s.exact.size());
    for (size_t i = 0; i < s.exact.size(); i++) s.values[i] = api.hostFloat(s.exact[i]);
    out->push_back(std::move(s));
  }
  return true;
}
