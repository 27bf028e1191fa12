#!/usr/bin/env bash
# release.sh: builds a release from a clean tree and writes
#   dist/oxel-VERSION-win32.zip          oxel.dll, oxel.exe, formulas, signal reference and
#                                        guides (English, Chinese), CRLF; see package.cmake
#   dist/oxel-VERSION-linux-x86_64.tar.gz  bin/oxel, lib/liboxel.so, the same documents
# VERSION is the project version (CMakeLists.txt, which oxel --version prints).
# The tree is cloned first, so what is released is the last commit and
# nothing else (uncommitted changes and old build folders stay out).
# Installs the Debian packages the builds need. OXEL_JOBS sets the build's
# parallelism (default: every core).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
top=$PWD
. scripts/packages.sh

oxel_install_missing "${OXEL_NATIVE_PACKAGES[@]}" g++-mingw-w64-i686 git
jobs=${OXEL_JOBS:-$(oxel_jobs)}
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: uncommitted changes are left out; the release is the last commit" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-local "$top" "$work/src"
cd "$work/src"
echo "=== release of $(git rev-parse --short HEAD)"
no_tests=(-DOXEL_BUILD_TESTS=OFF -DOXEL_BUILD_BENCH=OFF -DOXEL_BUILD_PYTHON=OFF)
cmake --preset native -DCMAKE_BUILD_TYPE=Release "${no_tests[@]}"
cmake --build --preset native -j "$jobs"
cmake --preset win32 "${no_tests[@]}"
cmake --build --preset win32 -j "$jobs"

version=$(build/native/bin/oxel --version)
version=${version#oxel }
mkdir -p "$top/dist"
cmake -DKIND=win32 -DVERSION="$version" -DBIN=build/win32/bin -DSRC=. -DOUT="$top/dist" \
  -P scripts/package.cmake
cmake -DKIND=linux -DVERSION="$version" -DBIN=build/native/bin -DSRC=. -DOUT="$top/dist" \
  -P scripts/package.cmake
ls -l "$top/dist/oxel-$version-win32.zip" "$top/dist/oxel-$version-linux-x86_64.tar.gz"
