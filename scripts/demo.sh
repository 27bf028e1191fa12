#!/usr/bin/env bash
# demo.sh: builds the plug-in and the host emulator, and runs the emulator on
# the bundled daily sample: every signal to out/600000.SH.signals.csv, a chart
# page to out/600000.SH.chart.html, then a summary on the terminal. Installs
# the Debian packages it needs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/packages.sh

oxel_install_missing "${OXEL_NATIVE_PACKAGES[@]}"
cmake --preset native
cmake --build --preset native -j "$(oxel_jobs)" --target oxel oxel_plugin oxel_python

mkdir -p out
build/native/bin/oxel run data/600000.SH.day.csv --signals all --out out/600000.SH.signals.csv
build/native/bin/oxel chart data/600000.SH.day.csv --out out/600000.SH.chart.html
echo "signals written to out/600000.SH.signals.csv, chart to out/600000.SH.chart.html"
build/native/bin/oxel run data/600000.SH.day.csv
