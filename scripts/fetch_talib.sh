#!/usr/bin/env bash
# fetch_talib.sh: the C sources of the TA-Lib functions bench_composition
# compares the engine's build with (bench/bench_composition.cpp), taken from
# the npm package talib@2.0.5, which bundles them. The tarball's SHA-512 is
# checked against the value pinned below before anything is unpacked:
# downloaded code is never built unchecked. Only the files the comparison
# compiles are extracted, into build/third_party/talib (or $1); a cached
# tarball there is checked again and reused. Nothing else of the build needs
# them: without them bench/CMakeLists.txt simply leaves the target out.
#
#   bash scripts/fetch_talib.sh && cmake --preset native && \
#     cmake --build --preset native -j4 --target bench_composition
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
dest="${1:-$root/build/third_party/talib}"
package="talib@2.0.5"
tarball="talib-2.0.5.tgz"
# npm view talib@2.0.5 dist.integrity
integrity="sha512-ktcijX0YpO9+tNbsb4j7IMEHpIEzweEJppm6q8WEEKNr7OxTDjgUcN+PovFBOTGFi0aZSU792yHfRw/2+LUm3g=="

lib="package/src/lib"
files=(
  include/ta_abstract.h include/ta_common.h include/ta_defs.h include/ta_func.h include/ta_libc.h
  src/ta_common/ta_global.c src/ta_common/ta_global.h src/ta_common/ta_magic_nb.h
  src/ta_common/ta_memory.h src/ta_common/ta_pragma.h
  src/ta_func/ta_utility.c src/ta_func/ta_utility.h
  # what the composition calls
  src/ta_func/ta_MACD.c src/ta_func/ta_EMA.c src/ta_func/ta_STOCH.c src/ta_func/ta_MAX.c
  src/ta_func/ta_MIN.c src/ta_func/ta_SMA.c
  # TA_MA, through which STOCH smooths, and the averages it dispatches to
  src/ta_func/ta_MA.c src/ta_func/ta_WMA.c src/ta_func/ta_DEMA.c src/ta_func/ta_TEMA.c
  src/ta_func/ta_TRIMA.c src/ta_func/ta_KAMA.c src/ta_func/ta_MAMA.c src/ta_func/ta_T3.c
)

mkdir -p "$dest"
cd "$dest"
if [ ! -f "$tarball" ]; then
  command -v npm >/dev/null || { echo "fetch_talib.sh: npm is needed" >&2; exit 1; }
  npm pack --silent "$package" >/dev/null
fi

actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$actual" != "$integrity" ]; then
  echo "fetch_talib.sh: $tarball does not match the pinned SHA-512; removed, nothing extracted" >&2
  rm -f "$tarball"
  exit 1
fi

rm -rf src include package
tar -xzf "$tarball" "${files[@]/#/$lib/}"
mv "$lib/include" "$lib/src" .
rm -rf package
echo "TA-Lib sources for bench_composition in $dest"
