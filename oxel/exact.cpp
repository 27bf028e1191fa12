/*
** exact.cpp: the signals in double, through the entry points the host
** interface itself calls (the engine and the direct set), handed the
** file's values instead of the host's floats.
*/
#include "exact.h"

#include "scan.h" /* ScanApi: the plug-in's engine and direct-set entry points */

#include <algorithm>
#include <climits>

/* The host's volume: lots of 100 shares when the file counts shares. */
static std::vector<double> host_volume(const InstrumentBars &bars, VolumeUnit unit) {
  // Works on a copy, so the bars keep the file's volume. Only Shares is scaled (12300 shares
  // become 123 lots); Lots and Auto pass through as they are.
  std::vector<double> v(bars.volume.begin(), bars.volume.end());
  if (unit == VolumeUnit::Shares)
    for (double &x : v) x /= 100;
  return v;
}

// Returns a reference, not a copy: into bars, or for Volume to the already scaled vector handed
// in. Both arguments must therefore outlive the result.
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
  // Has to come before the narrowing cast below, which could otherwise give a wrong or negative
  // count.
  if (bars.close.size() > static_cast<size_t>(INT32_MAX)) {
    *err = bars.source + ": too many bars for the plug-in's 32-bit count";
    return false;
  }
  int32_t n = static_cast<int32_t>(bars.close.size());
  std::vector<double> V = host_volume(bars, unit);
  const std::vector<double> &R = column(bars, V, req);
  // Filled by position in the order close, high, low, open, volume, amount; two swapped columns
  // would still compile. The pointers refer to bars and V, which both live until the engine is
  // destroyed.
  EngineInput in = {
      n,        bars.close.data(), bars.high.data(), bars.low.data(), bars.open.data(),
      V.data(), bars.amount.data()};
  Engine *engine = nullptr;
  // Built at most once, on the first engine position, and not at all when none is picked.
  for (const PluginPosition *e : picked)
    if (e->route == OXEL_ROUTE_ENGINE && engine == nullptr &&
        (engine = api.engineCreate(&in)) == nullptr) {
      *err = bars.source + ": the engine could not be built (out of memory)";
      return false;
    }
  /* The direct set is computed once, whole, for all its positions. */
  std::vector<double> set;
  for (const PluginPosition *e : picked)
    if (e->route == OXEL_ROUTE_DIRECT && set.empty()) {
      // One series of n values after another: with n = 250, slot 2 fills elements 500 to 749. A
      // set that is no longer empty also tells later passes of this loop that the work is done.
      set.resize(static_cast<size_t>(n) * OXEL_DIRECT_COUNT);
      if (api.directComputeAll(n, R.data(), bars.close.data(), bars.high.data(), bars.low.data(),
                               set.data()) != 1) {
        *err = bars.source + ": " + e->name + " could not be computed (out of memory)";
        if (engine) api.engineDestroy(engine);
        return false;
      }
    }
  // From here a failure breaks out of the loop instead of returning, so that the engine is
  // destroyed in one place. Series finished before the failure stay in *out.
  bool ok = true;
  for (const PluginPosition *e : picked) {
    SignalSeries s;
    s.name = e->name, s.position = e->position, s.token = e->token, s.kind = e->value;
    // These zeros remain when the engine answers null for a position.
    s.exact.assign(static_cast<size_t>(n), 0.0);
    if (e->route == OXEL_ROUTE_DIRECT) {
      int32_t slot = api.directSlot(e->position);
      ok = slot >= 0 && slot < OXEL_DIRECT_COUNT;
      if (ok)
        std::copy_n(set.begin() + static_cast<long>(slot) * n, n, s.exact.begin());
      else
        *err = bars.source + ": " + e->name + " has no series in the plug-in's direct set";
    } else if (e->route == OXEL_ROUTE_ENGINE) {
      const double *x = api.engineSignal(engine, static_cast<uint32_t>(e->position));
      if (x) s.exact.assign(x, x + n);
    }
    if (!ok) break;
    s.values.resize(s.exact.size());
    for (size_t i = 0; i < s.exact.size(); i++) s.values[i] = api.hostFloat(s.exact[i]);
    out->push_back(std::move(s));
  }
  if (engine) api.engineDestroy(engine);
  return ok;
}
