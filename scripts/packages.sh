# packages.sh: the Debian packages the builds need, and installing the
# missing ones. Sourced by demo.sh and test.sh.

# The native build: plug-in, emulator (CLI11, nlohmann-json; npm fetches the
# chart library), tests and benchmarks.
OXEL_NATIVE_PACKAGES=(cmake g++ libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev)
# The Python package (python/), for Debian's own python3, and its tests.
OXEL_NATIVE_PACKAGES+=(python3-dev pybind11-dev python3-numpy python3-pandas python3-dask
  python3-distributed python3-matplotlib python3-pytest)

# Everything the whole test suite runs: the Windows cross build and Wine
# (32-bit, so the i386 architecture), valgrind, the fuzzers (clang with
# libFuzzer) and the browser for the chart tests, with a Chinese font (the
# page in Chinese; without one its screenshots show boxes).
OXEL_TEST_PACKAGES=("${OXEL_NATIVE_PACKAGES[@]}" g++-mingw-w64-i686 wine wine32:i386
  valgrind clang libclang-rt-14-dev libfuzzer-14-dev chromium fonts-wqy-microhei)

oxel_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "need root to run: $*" >&2
    return 1
  fi
}

# Installs those of the named packages that are not installed yet; the
# package index is updated once, and only when something is missing. npm is
# taken from the system when a `npm` command exists, whatever installed it.
oxel_install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "installing: ${missing[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    oxel_as_root dpkg --add-architecture i386
  fi
  oxel_as_root env DEBIAN_FRONTEND=noninteractive apt-get update
  oxel_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

oxel_jobs() { nproc 2>/dev/null || echo 2; }
