"""The market scan: one signal over many bar files."""

import os
import warnings

import pandas as pd

from . import _core
from ._signals import _pick

ENTRY_COLUMNS = ["path", "code", "error", "note", "fired", "bar", "date", "close"]
HIT_COLUMNS = ["code", "date", "close", "bar", "path"]


def _files(paths):
    """The bar files named by paths (folders walked, as the emulator's scan) and the errors."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    return _core.scan_files([os.fspath(p) for p in paths])


def _position(when):
    if not isinstance(when, str) or "," in when or when.lower() in ("live", "all"):
        raise ValueError(f"when: expected one signal name, got {when!r}")
    return _pick(when)[0][0]


def _entries(files, when, within=1, as_of=None, jobs=None, req="volume", volume_unit="auto"):
    """Every file's outcome, in the order of files (a DataFrame of ENTRY_COLUMNS)."""
    if as_of is not None:
        raise NotImplementedError("as_of: scanning as of an earlier bar is not available yet")
    if jobs is not None and jobs < 1:
        raise ValueError("jobs must be at least 1")
    rows = _core.scan(list(files), _position(when), int(within), req, volume_unit, jobs or 0)
    return pd.DataFrame(rows, columns=ENTRY_COLUMNS)


def _listing(entries, errors):
    """The scan's answer from every file's outcome, as the emulator lists it."""
    hits = entries[(entries["error"] == "") & entries["fired"]]
    hits = hits.sort_values(["code", "path"], kind="stable")[HIT_COLUMNS].reset_index(drop=True)
    hits["bar"] = hits["bar"].astype("int64")
    hits["close"] = hits["close"].astype("float64")
    failed = entries.loc[entries["error"] != "", "error"].tolist()
    hits.attrs["errors"] = list(errors) + failed
    hits.attrs["notes"] = entries.loc[entries["note"] != "", "note"].tolist()
    hits.attrs["files"] = len(entries)
    if failed or errors:
        warnings.warn(f"{len(failed)} of {len(entries)} files could not be read"
                      + (f", {len(errors)} paths gave no files" if errors else "")
                      + "; see attrs['errors']", stacklevel=3)
    return hits


def scan(paths, when, within=1, as_of=None, jobs=None, req="volume", volume_unit="auto"):
    """The emulator's screener: the instruments where a signal fired lately.

    paths: bar files, or folders walked recursively for *.day, *.csv and
    *.txt files (a path or a list of them), as ``oxel scan`` takes them.
    when: the signal's name. within: the last K bars to look at (1: the
    last bar). jobs: threads (None: one per core). req and volume_unit as
    for ``signals``; the scan tests the values the host would get.
    as_of: reserved for scanning as of an earlier bar; only None yet.

    Returns a DataFrame with one row per instrument where the signal fired
    within the last ``within`` bars: code, date and close of the latest such
    bar, its index ``bar`` in the file and the file's ``path``, sorted by
    code then path, as ``oxel scan`` lists them. Files that cannot be read do
    not stop the scan: their messages are in ``attrs["errors"]`` (and a
    warning says how many), the volume-unit notes in ``attrs["notes"]``, the
    number of files scanned in ``attrs["files"]``.
    """
    files, errors = _files(paths)
    entries = _entries(files, when, within, as_of, jobs, req, volume_unit)
    return _listing(entries, errors)
