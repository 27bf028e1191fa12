"""Times a whole-market scan: oxel.scan on local threads against oxel.dask.scan on a
two-worker LocalCluster, over a folder of generated .day files.

    PYTHONPATH=build/native/python /usr/bin/python3 python/tools/market_speed.py

The folder (default: a new temporary one, removed afterwards) gets --files host
daily files, each a perturbed copy of the bundled 600000.SH daily bars cut to a
random length between 1,000 and 3,000 bars. Prints one line per setting: the
best of --repeat wall-clock times, after one warm-up run that also checks that
every setting gives the same answer.
"""

import argparse
import concurrent.futures
import shutil
import struct
import tempfile
import time
from pathlib import Path

import numpy as np

import oxel
import oxel.dask

DATA = Path(__file__).resolve().parents[2] / "data"


def write_market(folder, files, seed=1):
    base = oxel.read_bars(DATA / "600000.SH.day.csv")
    rng = np.random.default_rng(seed)
    dates = [int(d.strftime("%Y%m%d")) for d in base.index]
    folder.mkdir(parents=True, exist_ok=True)
    for k in range(files):
        n = int(rng.integers(1000, 3001))
        drift = np.exp(np.cumsum(rng.normal(0, 0.01, n)))
        cols = {c: base[c].to_numpy()[-n:] for c in base.columns}
        prices = {c: np.round(cols[c] * drift * 100).astype(np.int64) for c in ("open", "high", "low", "close")}
        hi = np.maximum.reduce([prices[c] for c in prices])
        lo = np.minimum.reduce([prices[c] for c in prices])
        volume = np.round(cols["volume"] * rng.uniform(0.5, 1.5, n)).astype(np.int64)
        amount = volume * prices["close"] / 100.0
        recs = b"".join(struct.pack("<iiiiifii", dates[-n + i], int(prices["open"][i]), int(hi[i]), int(lo[i]),
                                    int(prices["close"][i]), float(amount[i]), int(volume[i]), 0)
                        for i in range(n))
        market = "sh" if k % 2 == 0 else "sz"
        (folder / f"{market}{600000 + k:06d}.day").write_bytes(recs)


def best(f, repeat):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--dir", type=Path, help="folder to write the files to (kept)")
    ap.add_argument("--signal", default="highTurn")
    ap.add_argument("--within", type=int, default=20)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4],
                    help="threads per setting: local threads, and threads per worker of the two workers")
    args = ap.parse_args()

    tmp = None if args.dir else tempfile.mkdtemp(prefix="oxel-market-")
    folder = args.dir or Path(tmp)
    try:
        t = time.perf_counter()
        if not any(folder.glob("*.day")):
            write_market(folder, args.files)
        files = sorted(str(p) for p in folder.glob("*.day"))
        bars = sum(len(oxel.read_bars(f)) for f in files[:50]) * len(files) // min(50, len(files))
        print(f"{len(files)} files, about {bars:,} bars, in {folder} ({time.perf_counter() - t:.1f} s to set up)")

        expected = oxel.scan(folder, args.signal, within=args.within, jobs=1)
        print(f"scan {args.signal} --within {args.within}: {len(expected)} instruments")
        for n in args.threads:
            run = lambda: oxel.scan(folder, args.signal, within=args.within, jobs=n)
            assert run().equals(expected)
            print(f"  oxel.scan, local, {n} thread(s):                {best(run, args.repeat):7.2f} s")

        def local_signals(n):
            with concurrent.futures.ThreadPoolExecutor(n) as pool:
                return sum(pool.map(lambda f: int(oxel.signals(f)[args.signal].sum()), files))

        fired = local_signals(1)
        print(f"signals (every live signal of every bar; {fired} {args.signal} bars in all)")
        for n in args.threads:
            assert local_signals(n) == fired
            print(f"  oxel.signals, local, {n} thread(s):             {best(lambda: local_signals(n), args.repeat):7.2f} s")

        import distributed

        for n in args.threads:
            with distributed.LocalCluster(n_workers=2, threads_per_worker=n, processes=True,
                                          dashboard_address=None, silence_logs=40) as cluster, \
                    distributed.Client(cluster) as client:
                run = lambda: oxel.dask.scan(folder, args.signal, within=args.within, client=client)
                assert run().equals(expected)
                print(f"  oxel.dask.scan, 2 workers x {n} thread(s):      {best(run, args.repeat):7.2f} s")
                frame = oxel.dask.signals_frame(folder)
                total = lambda: int(frame[args.signal].sum().compute())
                assert total() == fired
                print(f"  oxel.dask.signals_frame, 2 workers x {n} thread(s): {best(total, args.repeat):7.2f} s")
    finally:
        if tmp:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
