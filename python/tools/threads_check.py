"""threads_check.py: the package on four Python threads at once, for the
thread sanitizer's build: each thread computes the signals of the bundled
bars and scans the data folder with workers of its own, three times; every
thread must get the answers of a run on one thread.

    PYTHONPATH=build/tsan/python LD_PRELOAD=$(g++ -print-file-name=libtsan.so) \\
        /usr/bin/python3 python/tools/threads_check.py data
"""
import os
import sys
import threading

import numpy as np

import oxel


def main(data):
    bars = oxel.read_bars(os.path.join(data, "600000.SH.day.csv"))
    want_signals = oxel.signals(bars, values="host")
    want_hits = oxel.scan(data, "highTurn or lowTurn", within=300, jobs=1)
    failures = []

    def work():
        try:
            for _ in range(3):
                got = oxel.signals(bars, values="host")
                if not np.array_equal(got.to_numpy().view(np.uint32),
                                      want_signals.to_numpy().view(np.uint32)):
                    failures.append("signals differ")
                hits = oxel.scan(data, "highTurn or lowTurn", within=300, jobs=4)
                if not hits.equals(want_hits):
                    failures.append("scan differs")
        except Exception as e:  # reported, and the run fails
            failures.append(repr(e))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("4 threads x 3 rounds:", failures or "the same answers")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
