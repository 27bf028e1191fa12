/*
** core_vs_dll.cpp: oxel.exe's linked core against the DLL beside it.
** The scan in oxel.exe computes with its own copy of the engine and the
** direct set, since the DLL exports RegisterTdxFunc alone. For every bundled
** file, request column and position, the series it gets must be, bit for
** bit, what the DLL answers through the host's table for the same feed.
**
**   core_vs_dll DATA_DIR     (run from a folder holding oxel.dll)
*/
#include "host/plugin.h"
#include "io/read.h"
#include "scan/scan.h"
#include "support/bits.h"

#include <cstdio>
#include <string>
#include <vector>

static int compare_file(const LoadedPlugin &p, const ScanApi &api, const std::string &path,
                        BarColumn req, int *lively) {
  InstrumentBars bars;
  HostFeed feed;
  std::string err;
  if (!oxel_read_bars(path, &bars, &err)) {
    fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  VolumeUnit unit = oxel_detect_volume_unit(bars, nullptr);
  if (!oxel_host_feed(bars, unit, req, &feed, &err)) {
    fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  oxel_plugin_feed(p, feed);
  int failures = 0;
  for (const PluginPosition &e : p.positions) {
    std::vector<float> dll = oxel_plugin_request(p, feed, e.token), core(dll.size(), -1.0f);
    if (!oxel_scan_series(api, feed, e.position, &core)) {
      fprintf(stderr, "%s %s: the linked core failed\n", path.c_str(), e.name.c_str());
      failures++;
      continue;
    }
    /* got: the linked core; want: the DLL */
    std::string d = bit_difference(path + " req " + oxel_column_name(req) + " " + e.name,
                                   core.data(), core.size(), dll.data(), dll.size());
    if (!d.empty()) {
      fprintf(stderr, "%s\n", d.c_str());
      failures++;
    }
    for (float v : dll)
      if (v != 0.0f) {
        lively[e.position - 1] = 1;
        break;
      }
  }
  return failures;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: core_vs_dll DATA_DIR\n");
    return 2;
  }
  LoadedPlugin p;
  ScanApi api;
  std::string err;
  if (!oxel_plugin_open("oxel.dll", &p, &err) || !oxel_scan_bind(p, &api, &err)) {
    fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  std::string dir = argv[1];
  int failures = 0, lively[OXEL_POSITION_COUNT] = {0};
  for (const char *file : {"600000.SH.day.csv", "000151.SZ.day.csv", "600000.SH.1min.csv"})
    for (BarColumn req : {BarColumn::Volume, BarColumn::Close, BarColumn::Amount})
      failures += compare_file(p, api, dir + "/" + file, req, lively);
  /* A table whose tokens the DLL did not know would compare zeros with zeros. */
  int fired = 0;
  for (int k = 0; k < OXEL_POSITION_COUNT; k++) fired += lively[k];
  if (fired < 20) {
    fprintf(stderr, "only %d positions answered anything but zeros\n", fired);
    failures++;
  }
  oxel_plugin_close(&p);
  if (failures) fprintf(stderr, "%d series differ\n", failures);
  return failures ? 1 : 0;
}
