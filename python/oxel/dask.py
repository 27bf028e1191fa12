"""oxel on dask: many files' signals as one dask DataFrame, the scan on a cluster.

Dask only distributes calls of the package: every task reads its files on the
worker that runs it and calls the same core as ``oxel.signals`` and
``oxel.scan``, so the answers are the same. The workers need the package
(importable as ``oxel``) and the files on a path they all see under the same
name as the caller does.
"""

import os
import warnings

import numpy as np
import pandas as pd
import dask.dataframe as dd

from . import _core, _scan
from ._bars import read_bars
from ._signals import _pick
from ._signals import signals as _signals


# Progress bars of frames being computed in this process, by token. A worker
# process of a cluster has none: there the partitions draw nothing.
_bars = {}


def _file_frame(path, names, req, volume_unit, period, values, progress=None):
    bars = read_bars(path, period)
    frame = _signals(bars, signals=names, req=req, volume_unit=volume_unit, values=values)
    frame.insert(0, "period", bars.attrs["period"])
    frame.insert(0, "code", bars.attrs["code"] or os.path.basename(path))
    frame.attrs = {}
    bar = _bars.get(progress)
    if bar is not None:
        with bar[1]:
            bar[0].step()
    return frame


def _meta(names, values):
    dtype = np.float32 if values == "host" else np.float64
    frame = pd.DataFrame({"code": pd.Series([], dtype=object), "period": pd.Series([], dtype=object)})
    for name in names:
        frame[name] = pd.Series([], dtype=dtype)
    frame.index = pd.DatetimeIndex([], name="timestamp")
    return frame


def signals_frame(paths, signals="live", req="volume", volume_unit="auto", period=None,
                  values="exact", progress=False):
    """Every file's signals as one dask DataFrame, one partition per file.

    paths: bar files or folders (walked as ``oxel.scan`` walks them). The
    other arguments are those of ``oxel.signals``. Each partition is
    ``oxel.signals`` of one file, indexed by timestamp, with the columns
    code and period (the bars' period: the one asked for, else the file's)
    in front. Nothing is read until the frame is computed;
    then each file is read by the worker that computes its partition.
    progress: a bar on stderr over the files as their partitions are
    computed in this process (dask's local schedulers); on a distributed
    cluster the partitions are computed elsewhere: there use
    ``distributed.progress(frame.persist())``.
    """
    files, errors = _scan._files(paths)
    if errors:
        raise ValueError("; ".join(errors))
    if not files:
        raise ValueError("signals_frame: no bar files")
    names = [name for _, name in _pick(signals)]
    token = None
    if progress:
        import threading
        import uuid

        from .backtest import _Progress

        token = uuid.uuid4().hex
        _bars[token] = (_Progress("computing", len(files), True), threading.Lock())
    return dd.from_map(_file_frame, files, names=names, req=req, volume_unit=volume_unit,
                       period=period, values=values, progress=token, meta=_meta(names, values),
                       enforce_metadata=False, label="oxel-signals")


def _scan_chunk(files, options):
    return _scan._entries(files, **options)


def scan(paths, when, within=1, as_of=None, req="volume", volume_unit="auto", period=None,
         codes=None, names=None, block=None, client=None, files_per_task=None):
    """``oxel.scan`` computed on a distributed cluster.

    The arguments are those of ``oxel.scan``. The files are listed here
    (folders walked as ``oxel.scan`` walks them), cut into tasks of
    ``files_per_task`` files (default: about four tasks per worker thread)
    and scanned by the cluster's workers, one file at a time per worker
    thread; the answer is the DataFrame ``oxel.scan`` gives for the same
    arguments. A names file is read by the workers, a block file written
    here. client: a ``distributed.Client``; by default the current one
    (``distributed.default_client()``). Point it at a real cluster with
    ``Client("tcp://scheduler:8786")``.
    """
    import distributed

    client = client or distributed.default_client()
    options = _scan._options(when, within, as_of, codes, period, req, volume_unit, 1, None, names)
    # A bad condition or option fails here, once, not on every worker.
    _, signals, _ = _scan._entries([], **options)
    files, errors = _scan._files(paths)
    if files_per_task is None:
        threads = sum(client.nthreads().values()) or 1
        files_per_task = max(1, -(-len(files) // (4 * threads)))
    chunks = [files[i:i + files_per_task] for i in range(0, len(files), files_per_task)]
    futures = client.map(_scan_chunk, chunks, options=options, pure=False)
    parts = [entries for entries, _, _ in client.gather(futures)]
    entries = pd.concat(parts, ignore_index=True) if parts else _scan._entries([], **options)[0]
    without_market = 0
    if block:
        hits = entries[(entries["error"] == "") & entries["fired"]]
        without_market, note = _core.write_block(os.fspath(block), list(hits[["code", "period", "path"]].itertuples(
            index=False, name=None)), bool((entries["error"] == "").any()))
        if note:
            warnings.warn(note, stacklevel=2)
    return _scan._listing(entries, signals, errors, without_market)
