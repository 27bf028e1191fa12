"""The market scan: a condition over signals, tested on many bar files."""

import datetime
import os
import warnings

import numpy as np
import pandas as pd

from . import _core

ENTRY_COLUMNS = ["path", "code", "name", "period", "error", "note", "skip", "fired", "bar",
                 "date", "close", "values", "exRights"]
MEMORY = 1 << 30  # the emulator's default budget of the files in flight


def _files(paths):
    """The bar files named by paths (folders walked, as the emulator's scan) and the errors."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    return _core.scan_files([os.fspath(p) for p in paths])


def _as_of_text(as_of):
    if as_of is None:
        return ""
    if isinstance(as_of, str):
        return as_of
    if isinstance(as_of, (pd.Timestamp, datetime.datetime)):
        t = pd.Timestamp(as_of)
        return t.strftime("%Y-%m-%d") if t == t.normalize() else t.strftime("%Y-%m-%d %H:%M")
    if isinstance(as_of, datetime.date):
        return as_of.strftime("%Y-%m-%d")
    raise TypeError(f"as_of: expected a date (text, Timestamp or date), got {as_of!r}")


def _options(when, within=1, as_of=None, codes=None, period=None, req="volume",
             volume_unit="auto", jobs=None, memory=None, names=None, block=None, progress=False):
    """The keyword arguments of _core.scan, checked in Python where the core would not."""
    if not isinstance(when, str) or not when.strip():
        raise ValueError(f"when: expected a condition over signal names, got {when!r}")
    if jobs is not None and jobs < 1:
        raise ValueError("jobs must be at least 1")
    if isinstance(codes, (list, tuple)):
        codes = ",".join(codes)
    return dict(when=when, within=int(within), as_of=_as_of_text(as_of), codes=codes or "",
                period=period or "", req=req, volume_unit=volume_unit, jobs=jobs or 0,
                memory=int(memory or MEMORY), names=os.fspath(names) if names else "",
                block=os.fspath(block) if block else "", progress=bool(progress))


def _entries(files, **options):
    """Every file's outcome, in the order of files: (DataFrame of ENTRY_COLUMNS, signal names)."""
    got = _core.scan(list(files), **options)
    if got["block_note"]:
        warnings.warn(got["block_note"], stacklevel=3)
    return pd.DataFrame(got["entries"], columns=ENTRY_COLUMNS), got["signals"], got["without_market"]


def _datetimes(texts):
    """The scan's dates ("2022-10-10", "2024-09-18 14:00", with seconds where a file has them)
    as datetimes: a day alone is its midnight."""
    texts = texts.astype(str)
    size = texts.str.len()
    full = texts.where(size != 10, texts + " 00:00")
    full = full.where(full.str.len() != 16, full + ":00")
    return pd.to_datetime(full, format="%Y-%m-%d %H:%M:%S")


def _listing(entries, signals, errors, without_market=0, as_of=None):
    """The scan's answer from every file's outcome, as the emulator lists it."""
    hits = entries[(entries["error"] == "") & entries["fired"]]
    hits = hits.sort_values(["code", "period", "path"], kind="stable").reset_index(drop=True)
    values = np.array(hits["values"].tolist(), dtype=np.float32).reshape(len(hits), len(signals))
    out = hits[["code", "name", "period", "date", "close"]].copy()
    out["close"] = out["close"].astype("float64")
    out["date"] = _datetimes(out["date"])
    for k, name in enumerate(signals):
        out[name] = values[:, k]
    out["exRights"] = hits["exRights"].where(hits["exRights"] != "", None)
    out["bar"] = hits["bar"].astype("int64")
    out["path"] = hits["path"]
    failed = entries.loc[entries["error"] != "", "error"].tolist()
    out.attrs.update(
        errors=list(errors) + failed,
        notes=entries.loc[entries["note"] != "", "note"].tolist(),
        files=len(entries),
        filtered=int((entries["skip"] == "filtered").sum()),
        no_bar_yet=int((entries["skip"] == "no bar yet").sum()),
        without_market=int(without_market),
        signals=list(signals))
    if failed or errors:
        warnings.warn(f"{len(failed)} of {len(entries)} file{'' if len(entries) == 1 else 's'} "
                      "could not be read"
                      + (f", {len(errors)} path{' gave' if len(errors) == 1 else 's gave'} no files"
                         if errors else "")
                      + "; see attrs['errors']", stacklevel=3)
    return out


def scan(paths, when, within=1, as_of=None, jobs=None, req="volume", volume_unit="auto",
         period=None, codes=None, names=None, block=None, memory=None, progress=False):
    """The emulator's screener: the instruments where a condition held lately.

    paths: bar files, or folders walked recursively for the host's files
    and CSV and text exports (a path or a list of them), as ``oxel scan``
    takes them. when: a condition over signal names or tokens, such as
    "highTurn" or "lowTurn and not activeDown" (and, or, not, parentheses;
    any case), as ``--when``. within: the last K bars to look at (1: the
    last bar). as_of: only bars up to this date (text "YYYY-MM-DD[ HH:MM]",
    a Timestamp or a date; a date alone takes the whole day); files with no
    bar by then are skipped. period: make bars of this period first (as
    ``signals``). codes: shell-style patterns ("sh60*,000151.SZ") of the
    instruments to take. names: a CSV of code,name lines for the name
    column. block: write the host's custom block file of the listed
    instruments to this path. jobs: threads (None: one per core). memory:
    bytes of files in flight (default 1 GiB). req and volume_unit as for
    ``signals``; the scan tests the values the host would get.

    Returns a DataFrame with one row per instrument where the condition
    held within the last ``within`` bars, as ``oxel scan`` lists them
    (sorted by code, then period, then path): code, name, period, date and
    close of the latest such bar, each signal of the condition's value
    there (float32, as the host gets it; date a datetime, a daily bar's at
    midnight), exRights (the date of the latest
    jump that looks like a split or dividend, or None), and the bar's index
    ``bar`` in the file's bars and the file's ``path``. Files that cannot
    be read do not stop the scan: their messages are in ``attrs["errors"]``
    (and a warning says how many); ``attrs`` also carry the volume-unit
    ``notes``, the number of ``files``, how many were ``filtered`` out by
    codes or had ``no_bar_yet`` by as_of, and the condition's ``signals``.
    """
    options = _options(when, within, as_of, codes, period, req, volume_unit, jobs, memory, names,
                       block, progress)
    files, errors = _files(paths)
    entries, signals, without_market = _entries(files, **options)
    return _listing(entries, signals, errors, without_market)
