"""The position table and the signals of a set of bars."""

import os
import warnings
from collections.abc import Mapping

import numpy as np
import pandas as pd

from . import _core
from ._bars import COLUMNS, _frame, read_bars

def _table():
    # Each entry's kind ("engine", "direct", "reserved") is the table's own route.
    return _core.positions()


def positions():
    """The plug-in's position table as a DataFrame.

    One row per position (1 to 36, in order) with the columns position,
    token (the number a host formula passes to ask for the signal), name
    (the signal's name, as the emulator's ``--signals`` takes it) and kind
    ("engine", "direct" or "reserved": a reserved position answers zeros),
    followed by the reference fields of the table: value (the kind of
    value, as ``oxel list --long`` words it: "flag 0/1", "count 0-5",
    "price line", ...), count_max, warmup (the first bar, from 0, on which
    the series can be nonzero), volume_unit (whether the unit of volume
    changes it), request (whether it reads the request series), reading
    (one line) and definition (in words).
    """
    frame = pd.DataFrame(_table()).drop(columns="live")
    first = ["position", "token", "name", "kind"]
    return frame[first + [c for c in frame.columns if c not in first]]


def _pick(spec):
    """[(position, name)] named by spec, as the emulator's --signals takes it.

    "live", "all", names in any case or tokens, comma-separated or as a list.
    """
    if not isinstance(spec, str):
        spec = ",".join(str(s) for s in spec)
    return [tuple(e) for e in _core.pick(spec)]


def _date_texts(index):
    """A DatetimeIndex as the readers' dates: days alone, else with minutes (and seconds)."""
    index = pd.DatetimeIndex(index)
    if (index == index.normalize()).all():
        return index.strftime("%Y-%m-%d").tolist()
    if (index.second == 0).all():
        return index.strftime("%Y-%m-%d %H:%M").tolist()
    return index.strftime("%Y-%m-%d %H:%M:%S").tolist()


def _period_frame(bars, period):
    """bars (a DataFrame with a timestamp index) made into bars of period, as --period makes them."""
    if not isinstance(bars, pd.DataFrame) or not isinstance(bars.index, pd.DatetimeIndex):
        raise ValueError("period: needs bars indexed by timestamp (a DataFrame as read_bars gives it)")
    cols, _, attrs = _columns(bars)
    name = attrs.get("source") or "bars"
    raw = _core.period_bars(name, _date_texts(bars.index), cols["open"], cols["high"], cols["low"],
                            cols["close"], cols["volume"], cols["amount"], period)
    raw.update(source=attrs.get("source", ""), code=attrs.get("code", ""), name=attrs.get("name", ""),
               asked=period)
    return _frame(raw)


def _columns(bars):
    """The six float64 columns of bars (DataFrame, mapping or path) and its index."""
    if isinstance(bars, (str, os.PathLike)):
        bars = read_bars(bars)
    if isinstance(bars, pd.DataFrame):
        lower = {str(c).lower(): c for c in bars.columns}
        get, index = (lambda c: bars[lower[c]].to_numpy()), bars.index
        have = set(lower)
    elif isinstance(bars, Mapping):
        get, index, have = (lambda c: bars[c]), None, set(bars)
    elif isinstance(bars, np.ndarray) and bars.dtype.names:
        get, index, have = (lambda c: bars[c]), None, set(bars.dtype.names)
    elif isinstance(bars, np.ndarray) and bars.ndim == 2 and bars.shape[1] == len(COLUMNS):
        get, index, have = (lambda c: bars[:, COLUMNS.index(c)]), None, set(COLUMNS)
    else:
        raise TypeError("bars: expected a DataFrame, a mapping of column name to array, a record "
                        "array, an n x 6 array (open, high, low, close, volume, amount) or a path")
    missing = [c for c in COLUMNS if c not in have]
    if missing:
        raise ValueError("bars: no " + ", ".join(missing) + " column" + ("s" if len(missing) > 1 else ""))
    cols = {c: np.ascontiguousarray(get(c), dtype=np.float64) for c in COLUMNS}
    n = len(cols["close"])
    for c, a in cols.items():
        if a.ndim != 1 or len(a) != n:
            raise ValueError(f"bars: column {c} has {a.shape} values, close has {n}")
    if index is None:
        index = pd.RangeIndex(n)
    return cols, index, getattr(bars, "attrs", {})


def signals(bars, signals="live", req="volume", volume_unit="auto", period=None, values="exact"):
    """Compute the plug-in's signals for a set of bars.

    bars: a DataFrame with the columns open, high, low, close, volume and
    amount (as ``read_bars`` gives it), a mapping of those names to arrays,
    a numpy record array with those fields, an n x 6 array of them in that
    order, or the path of a bar file.

    signals: "live" (every position that is not reserved, the default),
    "all" (all 36), a comma-separated string or a list of names (see
    ``positions()``).

    req: the column passed as the request series of the direct set, as the
    emulator's ``--req``. volume_unit: "shares", "lots" or "auto" (told from
    amount / (volume x close), as the emulator tells it; a warning when it
    cannot be told, and volume is then passed as it is).

    values: "exact" gives the signals computed on the bars' own doubles,
    float64 with NaN where a value is missing (the warm-up of an average,
    say); "host" gives exactly what the plug-in answers the host: the bars
    rounded to float on the way in, float32 out, a missing value as 0. The
    "host" values equal the emulator's ``oxel run`` output bit for bit.

    period: None (the bars as they are), or "1min", "5min", "15min",
    "30min", "60min", "day", "week" or "month": the bars are first made
    into bars of that period as the emulator's ``--period`` makes them (and
    the host when its chart switches period), and the result is indexed by
    those bars' timestamps.

    Returns a DataFrame on the bars' index (a RangeIndex for arrays), one
    column per signal, in the order asked for. ``attrs`` carry the code,
    name and period of the bars, and the values, req and volume_unit used.
    """
    if values not in ("exact", "host"):
        raise ValueError(f"unknown values {values!r}; use exact or host")
    picked = _pick(signals)
    if period is not None:
        bars = read_bars(bars, period) if isinstance(bars, (str, os.PathLike)) else _period_frame(bars, period)
    cols, index, attrs = _columns(bars)
    out, unit, note = _core.compute(
        cols["open"], cols["high"], cols["low"], cols["close"], cols["volume"], cols["amount"],
        [p for p, _ in picked], req, volume_unit, values, attrs.get("source") or "bars")
    if note:
        warnings.warn(note, stacklevel=2)
    frame = pd.DataFrame(out.T, index=index, columns=[name for _, name in picked], copy=False)
    frame.attrs.update({k: attrs[k] for k in ("code", "name", "period", "source") if k in attrs})
    frame.attrs.update(values=values, req=req, volume_unit=unit)
    return frame
