"""Bars from files, through the emulator's readers."""

import os

import numpy as np
import pandas as pd

from . import _core

COLUMNS = ("open", "high", "low", "close", "volume", "amount")


def _period_of(raw, index):
    """The bars' period, named as the scan names it: the one asked for; the
    minute files' own; for intraday bars the smallest step within a day
    ("5min"); else "day"."""
    if raw.get("asked"):
        return raw["asked"]
    known = {"lc1": "1min", "lc5": "5min"}
    if raw["format"] in known:
        return known[raw["format"]]
    if raw["date_column"] != "datetime" or len(index) < 2:
        return "day"
    same_day = index[1:].normalize() == index[:-1].normalize()
    steps = np.diff(index.values)[same_day].astype("timedelta64[m]").astype(np.int64)
    steps = steps[steps > 0]
    return f"{int(steps.min())}min" if len(steps) else "day"


def _frame(raw):
    index = pd.DatetimeIndex(raw["stamps"].view("datetime64[ns]"), name="timestamp")
    frame = pd.DataFrame({c: raw[c] for c in COLUMNS}, index=index)
    frame.attrs.update(
        code=raw["code"],
        name=raw["name"],
        period=_period_of(raw, index),
        source=raw["source"],
        format=raw["format"],
        adjustment=raw["adjustment"],
        title_period=raw["period"],
    )
    return frame


def read_bars(path, period=None):
    """Read one bar file into a DataFrame.

    Every format the emulator reads is accepted, told from the content (not
    the name): CSV, the host's binary daily ``.day`` files and its text
    export, through the emulator's own readers.

    Returns a DataFrame indexed by timestamp (oldest first) with the float64
    columns open, high, low, close, volume and amount, values as in the
    file (volume in the file's unit). ``attrs`` carry ``code`` (such as
    "600000.SH", from the file or its name; empty when unknown), ``name``,
    ``period`` ("day", "5min", ...: named as the scan names it), ``source``,
    ``format``, and for a text export the ``title_period`` and
    ``adjustment`` of its title line.

    period: None (the bars as the file gives them), or one of "1min",
    "5min", "15min", "30min", "60min", "day", "week" and "month": the bars
    made into bars of that period, as the emulator's ``--period`` makes
    them (first open, highest high, lowest low, last close, summed volume
    and amount; minute periods by the exchange's two sessions, days, weeks
    and months by the calendar), labelled by each one's last bar.

    Raises ``OSError`` when the file cannot be opened and ``ValueError``
    with the reader's one-line message when it cannot be read as bars.
    """
    path = os.fspath(path)
    try:
        raw = _core.read_bars(path, period or "")
    except RuntimeError as e:
        readable = os.path.isfile(path) and os.access(path, os.R_OK)
        raise (ValueError if readable else OSError)(str(e)) from None
    raw["asked"] = period
    return _frame(raw)
