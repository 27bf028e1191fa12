#!/usr/bin/env bash
# test.sh: builds the native, sanitizer, 32-bit Windows and fuzz builds and
# runs every test of each by its preset (the Windows ones under Wine; the
# thread sanitizer's build runs the tests of threads, see CMakePresets.json;
# the native ones include the Python package's pytest; the fuzz ones replay
# each corpus, then fuzz for a fixed time). The native tests run first: the
# Wine run compares its output with theirs.
# Installs the Debian packages it needs. Exit status 0 only when every build
# and test passed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/packages.sh

oxel_install_missing "${OXEL_TEST_PACKAGES[@]}"
jobs=$(oxel_jobs)
failed=0
summary=""
for preset in native asan tsan win32 fuzz; do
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

echo "=== summary"
printf '%s' "$summary"
exit "$failed"
