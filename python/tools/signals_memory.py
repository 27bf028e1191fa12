"""Measures the peak memory of one oxel.signals call on a large n x 6 array.

    PYTHONPATH=build/native/python /usr/bin/python3 python/tools/signals_memory.py \
        --bars 10000000 --signals live --values host

The bars are random-walk prices (a float64 n x 6 array: open, high, low,
close, volume, amount). The peak is the process's maximum resident set
size (the kernel's VmHWM, what /usr/bin/time -v reports as the maximum
resident set size), which counts the C and C++ allocations as well as
Python's. Once the input is made, the peak is reset to the resident set
(Linux: /proc/self/clear_refs), which then holds the interpreter, the
libraries and the input; the figure is (the call's peak - that - the
answer's bytes) / bars. Prints one line and exits 1 when the figure is
above --limit bytes a bar.
"""

import argparse
import sys

import numpy as np
import pandas as pd

import oxel
from oxel._bars import COLUMNS


def status_bytes(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(f"no {field} in /proc/self/status")


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def bars(n, seed=3):
    rng = np.random.default_rng(seed)
    a = np.empty((n, 6))
    close = 10 * np.exp(np.cumsum(rng.normal(0, 0.01, n)))
    a[:, 3] = close
    a[:, 1] = close * 1.01
    a[:, 2] = close * 0.99
    a[:, 0] = close * 1.002
    a[:, 4] = rng.uniform(1e4, 1e5, n)
    a[:, 5] = a[:, 4] * close * 100
    del close
    return a


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bars", type=int, default=10_000_000)
    ap.add_argument("--signals", default="live")
    ap.add_argument("--values", default="exact", choices=("exact", "host"))
    ap.add_argument("--volume-unit", default="auto")
    ap.add_argument("--input", default="array", choices=("array", "frame"),
                    help="the n x 6 array, or a DataFrame of its six columns (one block)")
    ap.add_argument("--dtype", default="float", choices=("float", "native"))
    ap.add_argument("--limit", type=float, default=200.0)
    a = ap.parse_args()
    small = oxel.signals(bars(300), a.signals, values=a.values, dtype=a.dtype)  # warm-up
    picked = small.shape[1]
    x = bars(a.bars)
    if a.input == "frame":
        x = pd.DataFrame({c: x[:, k] for k, c in enumerate(COLUMNS)})
    answer = sum(small[c].dtype.itemsize for c in small.columns) * a.bars
    reset_peak()
    before = status_bytes("VmRSS")
    got = oxel.signals(x, a.signals, values=a.values, volume_unit=a.volume_unit, dtype=a.dtype)
    peak = status_bytes("VmHWM")
    assert got.shape == (a.bars, picked)
    per_bar = (peak - before - answer) / a.bars
    print(f"{a.bars} bars  {picked} signals  values={a.values}  dtype={a.dtype}  "
          f"input {a.bars * 48 / 1e9:.2f} GB {a.input}  answer {answer / 1e9:.2f} GB  peak {peak / 1e9:.2f} GB  "
          f"above input and answer {per_bar:.1f} bytes a bar")
    return 0 if per_bar <= a.limit else 1


if __name__ == "__main__":
    sys.exit(main())
