#!/usr/bin/env bash
# test.sh: builds the native, sanitizer and 32-bit Windows builds and runs
# every test of each (the Windows ones under Wine; the thread sanitizer's
# build runs the tests of threads, see CMakePresets.json), then the fuzzers. The
# native tests run first: the Wine run compares its output with theirs.
# Installs the Debian packages it needs. Exit status 0 only when every build
# and test passed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/packages.sh

oxel_install_missing "${OXEL_TEST_PACKAGES[@]}"
jobs=$(oxel_jobs)
failed=0
summary=""
for preset in native asan tsan win32; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test"
  log="build/$preset/ctest-summary.log"
  set +e
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  if [ "$rc" -ne 0 ]; then
    failed=1
  fi
  # ctest's own summary: the pass line and the list of failed tests.
  summary+="--- $preset"$'\n'
  summary+="$(grep -E 'tests passed|tests failed out of|Total Test time' "$log")"$'\n'
  summary+="$(sed -n '/The following tests FAILED/,/^Errors while running/p' "$log")"$'\n'
done

# The Python package of the native build, by Debian's own interpreter. Any
# status but 0 fails, 5 (no tests collected) included.
echo "=== python: test"
log="build/native/pytest-summary.log"
set +e
PYTHONPATH=build/native/python OXEL_EMULATOR=build/native/bin/oxel \
  /usr/bin/python3 -m pytest -p no:cacheprovider -q python/tests 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
[ "$rc" -eq 0 ] || failed=1
summary+="--- python (pytest exit status $rc)"$'\n'
summary+="$(tail -n 1 "$log")"$'\n'

# The fuzzers: a clang build of their own; each replays its corpus, then
# fuzzes for a fixed time (fuzz/CMakeLists.txt).
echo "=== fuzz: configure and build"
cmake -S fuzz -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/fuzz -j "$jobs"
echo "=== fuzz: test"
log="build/fuzz/ctest-summary.log"
set +e
ctest --test-dir build/fuzz -j "$jobs" --output-on-failure 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
set -e
summary+="--- fuzz"$'\n'
summary+="$(grep -E 'tests passed|tests failed out of|Total Test time' "$log")"$'\n'
summary+="$(sed -n '/The following tests FAILED/,/^Errors while running/p' "$log")"$'\n'

echo "=== summary"
printf '%s' "$summary"
exit "$failed"
