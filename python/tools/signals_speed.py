"""Times oxel.signals on one in-memory frame against the core routine alone.

    PYTHONPATH=build/native/python /usr/bin/python3 python/tools/signals_speed.py \
        --lib build/native/bin/liboxel.so

The frame is --bars bars (default 5,000) of the bundled 600000.SH daily
bars, repeated forward then backward (no drift), indexed by date, as
read_bars gives a file. Three times, each the median of --repeat calls
after a warm-up, all in this one run, the three calls taken in turn:

- core: the core routine (oxelSignalsCompute) of the plug-in's Linux
  library, called through ctypes on the frame's columns (already float64
  arrays), with the volume as the call below passes it; the same
  positions and the same kind of values;
- binding: oxel._core.compute on the same columns (the core routine with
  the binding's argument handling and the volume unit's detection);
- signals: oxel.signals(frame) with every live signal (the default), as a
  user calls it.

Prints the times and signals / core for both kinds of values; exits 1
when a ratio is above --limit (1.5).
"""

import argparse
import ctypes
import statistics
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

import oxel
from oxel import _core
from oxel._bars import COLUMNS

ROOT = Path(__file__).resolve().parents[2]


class EngineInput(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32)] + [(c, ctypes.c_void_p) for c in "CHLOVA"]


def frame(n):
    base = oxel.read_bars(ROOT / "data" / "600000.SH.day.csv")
    parts, k = [], 0
    while sum(len(p) for p in parts) < n:
        parts.append(base if k % 2 == 0 else base.iloc[::-1])
        k += 1
    glued = pd.concat(parts).iloc[:n]
    index = pd.date_range("2000-01-03", periods=n, freq="D", name=base.index.name)
    return pd.DataFrame({c: glued[c].to_numpy() for c in glued.columns}, index=index)


def median_times(calls, repeat):
    """The median time of each call, the calls taken in turn, round after round, so that
    a change in the machine's load falls on all of them alike."""
    for call in calls:
        call()
    times = [[] for _ in calls]
    for _ in range(repeat):
        for call, t in zip(calls, times):
            start = time.perf_counter()
            call()
            t.append(time.perf_counter() - start)
    return [statistics.median(t) for t in times]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bars", type=int, default=5000)
    ap.add_argument("--repeat", type=int, default=301)
    ap.add_argument("--lib", default=str(ROOT / "build" / "native" / "bin" / "liboxel.so"))
    ap.add_argument("--limit", type=float, default=1.5)
    a = ap.parse_args()
    lib = ctypes.CDLL(a.lib)
    lib.oxelSignalsCompute.restype = ctypes.c_int32
    lib.oxelSignalsCompute.argtypes = [ctypes.POINTER(EngineInput), ctypes.c_void_p,
                                       ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                                       ctypes.c_void_p]
    bars = frame(a.bars)
    cols = {c: np.ascontiguousarray(bars[c].to_numpy(), dtype=np.float64) for c in COLUMNS}
    live = [e["position"] for e in _core.positions() if e["live"]]
    positions = np.array(live, dtype=np.int32)
    unit = _core.compute(*(cols[c] for c in COLUMNS), live, "volume", "auto", "exact")[1]
    volume = cols["volume"] / 100 if unit == "shares" else cols["volume"]
    worst = 0.0
    for values, form, dtype in (("exact", 1, np.float64), ("host", 0, np.float32)):
        out = np.empty((len(live), a.bars), dtype=dtype)
        if values == "host":  # the host's bars are floats: the core gets them widened
            c = {k: v.astype(np.float32).astype(np.float64) for k, v in cols.items()}
            v = volume.astype(np.float32).astype(np.float64)
        else:
            c, v = cols, volume
        inp = EngineInput(a.bars, c["close"].ctypes.data, c["high"].ctypes.data,
                          c["low"].ctypes.data, c["open"].ctypes.data, v.ctypes.data,
                          c["amount"].ctypes.data)

        def core():
            ok = lib.oxelSignalsCompute(ctypes.byref(inp), v.ctypes.data, positions.ctypes.data,
                                        len(live), form, out.ctypes.data)
            assert ok == 1

        def binding():
            _core.compute(cols["open"], cols["high"], cols["low"], cols["close"], cols["volume"],
                          cols["amount"], live, "volume", "auto", values)

        core()
        got = oxel.signals(bars, values=values)
        assert np.array_equal(out.T, got.to_numpy(), equal_nan=True), "not the core's answers"
        t_core, t_bind, t_sig = median_times(
            [core, binding, lambda: oxel.signals(bars, values=values)], a.repeat)
        ratio = t_sig / t_core
        worst = max(worst, ratio)
        print(f"{values:5}  {a.bars} bars  {len(live)} signals  core {t_core * 1e3:6.3f} ms  "
              f"binding {t_bind * 1e3:6.3f} ms  signals {t_sig * 1e3:6.3f} ms  "
              f"signals / core {ratio:.2f}")
    return 0 if worst <= a.limit else 1


if __name__ == "__main__":
    sys.exit(main())
