"""Times the direct set from Python: all eleven direct positions in one call
against one direct position alone, on long bars, for both kinds of values.

    PYTHONPATH=build/native/python /usr/bin/python3 python/tools/direct_speed.py

The bars (default 180,000) are the bundled 600000.SH daily bars repeated
with a random drift, prices in cents. The direct set is computed once for
all its positions asked together, so the eleven should cost little more
than the one: the target is at most 1.3 times. Prints the best of --repeat
wall-clock times of each call and their ratio; exits 1 when a ratio is
above --limit.
"""

import argparse
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

import oxel

DATA = Path(__file__).resolve().parents[2] / "data"


def long_bars(n, seed=1):
    base = oxel.read_bars(DATA / "600000.SH.day.csv")
    reps = -(-n // len(base))
    rng = np.random.default_rng(seed)
    drift = np.exp(np.cumsum(rng.normal(0, 0.01, reps * len(base))))[:n]
    cols = {c: np.tile(base[c].to_numpy(), reps)[:n] for c in base.columns}
    for c in ("open", "high", "low", "close"):
        cols[c] = np.round(cols[c] * drift * 100) / 100
    cols["amount"] = cols["amount"] * drift
    return pd.DataFrame(cols)


def best(call, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bars", type=int, default=180_000)
    ap.add_argument("--repeat", type=int, default=7)
    ap.add_argument("--limit", type=float, default=1.3)
    a = ap.parse_args()
    bars = long_bars(a.bars)
    table = oxel.positions()
    direct = list(table[table["kind"] == "direct"]["name"])
    one = direct[:1]
    worst = 0.0
    for values in ("exact", "host"):
        run = lambda names: oxel.signals(bars, names, volume_unit="lots", values=values)  # noqa: E731
        run(direct)  # warm-up
        t1, t11 = best(lambda: run(one), a.repeat), best(lambda: run(direct), a.repeat)
        worst = max(worst, t11 / t1)
        print(f"{values:5}  {a.bars} bars  one direct position {t1 * 1e3:7.2f} ms  "
              f"all {len(direct)} {t11 * 1e3:7.2f} ms  ratio {t11 / t1:.2f}")
    return 0 if worst <= a.limit else 1


if __name__ == "__main__":
    sys.exit(main())
