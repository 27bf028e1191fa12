"""The README's Dask example: the scan and many files' signals on a cluster.

Run it as a file, from the top of the tree:

    PYTHONPATH=build/native/python /usr/bin/python3 python/examples/dask_cluster.py [FOLDER] [SCHEDULER]

FOLDER defaults to data/; SCHEDULER ("tcp://host:8786") to a LocalCluster started here. A
LocalCluster starts worker processes that import this file again: the work has to sit under
`if __name__ == "__main__":`, or each worker would start a cluster of its own (and code typed
on standard input, which a worker cannot import, fails with pages of tracebacks).
"""

import sys

from distributed import Client

import oxel.dask


def main(folder="data", scheduler=None):
    with Client(scheduler) if scheduler else Client(n_workers=2, threads_per_worker=2) as client:
        hits = oxel.dask.scan(folder, "highTurn or lowTurn", within=300, client=client)
        print(hits[["code", "period", "date", "close"]])
        frame = oxel.dask.signals_frame(folder, signals="lowTurn,highTurn")
        print(frame.groupby("code")[["lowTurn", "highTurn"]].sum().compute())


if __name__ == "__main__":
    main(*sys.argv[1:3])
