"""The position table and the signals of a set of bars."""

import functools
import os
import warnings
from collections.abc import Mapping
from concurrent.futures import ThreadPoolExecutor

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
    return list(_picked(spec))


@functools.lru_cache(maxsize=256)
def _picked(spec):
    """_pick of a string, once for each string: the table does not change."""
    if not spec.strip(" ,"):
        raise ValueError("signals: no signals were asked for; name one or more (see "
                         "oxel.positions()), or ask for 'live' or 'all'")
    return tuple(tuple(e) for e in _core.pick(spec))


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


# The spellings a column is known by, as data sources name them (matched in
# any case, spaces around ignored): the first is the package's own.
SPELLINGS = {
    "open": ("open", "o", "开盘"),
    "high": ("high", "h", "最高"),
    "low": ("low", "l", "最低"),
    "close": ("close", "c", "收盘"),
    "volume": ("volume", "vol", "v", "成交量"),
    "amount": ("amount", "amt", "money", "turnover", "成交额"),
}
# Fields of a mapping or a record array that carry the bars' timestamps.
STAMP_FIELDS = ("timestamp", "datetime", "date", "trade_date")


def _spelled(names):
    """{column: the name it has in names} for the columns names spell (first spelling wins)."""
    lower = {}
    for n in names:
        lower.setdefault(str(n).strip().lower(), n)
    found = {}
    for col, spellings in SPELLINGS.items():
        for s in spellings:
            if s in lower:
                found[col] = lower[s]
                break
    return found


@functools.lru_cache(maxsize=None)
def _amount_readers():
    """The live signals whose values change with amount, found by computing them twice on
    random bars that differ only in amount (the request series is volume)."""
    rng = np.random.default_rng(7)
    n = 400
    close = 10 * np.exp(np.cumsum(rng.normal(0, 0.02, n)))
    high, low = close * rng.uniform(1, 1.03, n), close * rng.uniform(0.97, 1, n)
    open_ = np.clip(close * rng.uniform(0.98, 1.02, n), low, high)
    volume = rng.uniform(1e4, 1e5, n)
    live = [e["position"] for e in _table() if e["live"]]
    got = [_core.compute(open_, high, low, close, volume, volume * close * rng.uniform(0.5, 1.5, n),
                         live, "volume", "lots", "exact")[0] for _ in range(2)]
    names = {e["position"]: e["name"] for e in _table()}
    return [names[p] for k, p in enumerate(live)
            if not np.array_equal(got[0][k], got[1][k], equal_nan=True)]


def _stamp_text(v):
    t = pd.Timestamp(v)
    if t is pd.NaT:
        return "NaT"
    if t == t.normalize():
        return t.strftime("%Y-%m-%d")
    return t.strftime("%Y-%m-%d %H:%M" if t.second == 0 and t.microsecond == 0 else "%Y-%m-%d %H:%M:%S")


def _where(bars, label):
    """How messages name bars: the file they came from, else the label ("bars", "bars: code")."""
    source = getattr(bars, "attrs", {}).get("source") if isinstance(bars, pd.DataFrame) else None
    return source if source and label == "bars" else label


def _check_order(index, label="bars"):
    """ValueError naming the first row whose timestamp is not after the one before, in the
    readers' words; rows are counted from 0, as iloc counts them."""
    if len(index) < 2 or (isinstance(index, pd.RangeIndex) and index.step > 0):
        return
    dated = isinstance(index, pd.DatetimeIndex)
    v = index.asi8 if dated else np.asarray(index)
    if dated and v[0] != pd.NaT.value and (v[1:] > v[:-1]).all():
        return  # strictly increasing from a first stamp that is not NaT: no NaT anywhere
    try:
        later = v[1:] > v[:-1]
    except TypeError:
        return  # values that have no order: nothing to check
    if dated:
        later &= (v[1:] != pd.NaT.value) & (v[:-1] != pd.NaT.value)
    bad = np.flatnonzero(~np.asarray(later, dtype=bool))
    if bad.size:
        i = int(bad[0]) + 1
        show = _stamp_text if dated else str
        what = "date" if dated else "index"
        raise ValueError(f"{label}: row {i}: {what} {show(index[i])} is not after the previous bar's "
                         f"{show(index[i - 1])} (bars must be oldest first, one per date)")


def _stamp_index(values):
    """A timestamp field as the result's index: dates as a DatetimeIndex, numbers as they are."""
    values = np.asarray(values)
    if values.dtype.kind in "iuf":
        return pd.Index(values, name="timestamp")
    return pd.DatetimeIndex(pd.to_datetime(values), name="timestamp")


def _columns(bars, label="bars"):
    """The six float64 columns of bars (DataFrame, mapping or path) and its index, checked:
    every column there and as long as close, the timestamps strictly increasing."""
    if isinstance(bars, (str, os.PathLike)):
        bars = read_bars(bars)
    label = _where(bars, label)
    stamps = None
    if isinstance(bars, pd.DataFrame):
        if isinstance(bars.index, pd.MultiIndex):
            raise ValueError(f"{label}: a frame of several instruments goes to signals() as a whole")
        names = list(bars.columns)
        get, index = (lambda c: bars[c].to_numpy()), bars.index
    elif isinstance(bars, Mapping):
        names, get, index = list(bars), (lambda c: bars[c]), None
    elif isinstance(bars, np.ndarray) and bars.dtype.names:
        names, get, index = list(bars.dtype.names), (lambda c: bars[c]), None
    elif isinstance(bars, np.ndarray) and bars.ndim == 2 and bars.shape[1] == len(COLUMNS):
        names, get, index = list(COLUMNS), (lambda c: bars[:, COLUMNS.index(c)]), None
    else:
        raise TypeError("bars: expected a DataFrame, a mapping of column name to array, a record "
                        "array, an n x 6 array (open, high, low, close, volume, amount) or a path")
    found = _spelled(names)
    missing = [c for c in COLUMNS if c not in found]
    if missing:
        message = f"{label}: no " + ", ".join(missing) + " column" + ("s" if len(missing) > 1 else "")
        if "amount" in missing:
            message += ("; amount is read by " + ", ".join(_amount_readers())
                        + " (and by volume_unit='auto' to tell shares from lots)")
        message += "; accepted spellings: " + "; ".join(
            f"{c}: " + "/".join(SPELLINGS[c]) for c in missing)
        raise ValueError(message)
    if index is None:
        lower = {str(n).strip().lower(): n for n in names}
        field = next((lower[f] for f in STAMP_FIELDS if f in lower), None)
        if field is not None:
            stamps = _stamp_index(get(field))
    cols = {c: np.ascontiguousarray(get(found[c]), dtype=np.float64) for c in COLUMNS}
    n = len(cols["close"])
    for c, a in cols.items():
        if a.ndim != 1:
            raise ValueError(f"{label}: column {c} has {a.ndim} dimensions; expected one value per bar")
        if len(a) != n:
            raise ValueError(f"{label}: column {c} has {len(a)} values, close has {n}")
    if index is None:
        index = stamps if stamps is not None and len(stamps) == n else pd.RangeIndex(n)
    _check_order(index, label)
    return cols, index, getattr(bars, "attrs", {})


def _native(frame, picked):
    """The columns as the position table's kind of value: flags bool, signs int8, counts the
    smallest integer that holds them, lines and ratios float64 (a missing value as the host
    answers it: 0)."""
    table = {e["position"]: e for e in _table()}
    out = {name: _native_column(table[position], frame[name].to_numpy()) for position, name in picked}
    native = pd.DataFrame(out, index=frame.index, copy=False)
    native.attrs = dict(frame.attrs)
    return native


def _native_column(entry, col):
    """One column (float64 or the host's float32) as its entry's kind of value."""
    kind = entry["value"]
    if kind.startswith("flag"):
        return (col != 0) & ~np.isnan(col)
    if kind.startswith("sign"):
        return np.nan_to_num(col, nan=0.0).astype(np.int8)
    if kind.startswith("count"):
        wide = np.int8 if entry["count_max"] <= 127 else np.int32
        return np.nan_to_num(col, nan=0.0).astype(wide)
    return col.astype(np.float64)


def _compute(cols, picked, req, volume_unit, values, source, warn=True):
    """The core's answer for six checked columns: (k x n array, the volume unit used)."""
    out, unit, note = _core.compute(
        cols["open"], cols["high"], cols["low"], cols["close"], cols["volume"], cols["amount"],
        [p for p, _ in picked], req, volume_unit, values, source)
    if note and warn:
        warnings.warn(note, stacklevel=4)
    return out, unit


# From this many bars on, dtype="native" asks the core twice (two engine builds): once for
# the lines and ratios, whose float64 (or host float32) rows are the answer's columns, and
# once for the flags, signs and counts as float32 (the host's floats, which for these are the
# very numbers: 0 and 1, -1 to 1, whole counts; a missing value 0 as the conversion gives
# it), so that no float64 block of those is held beside their bool and integer columns.
_NATIVE_SPLIT_BARS = 1 << 18


def _small_kind(entry):
    return entry["value"].startswith(("flag", "sign", "count"))


def _native_split(cols, index, picked, req, volume_unit, values, source):
    """dtype="native" for many bars, by the two asks above: (frame, volume unit used)."""
    table = {e["position"]: e for e in _table()}
    small = [p for p in picked if _small_kind(table[p[0]])]
    lines = [p for p in picked if not _small_kind(table[p[0]])]
    columns, unit, warn = {}, volume_unit, True
    if lines:
        got, unit = _compute(cols, lines, req, volume_unit, values, source)
        warn = False
        for k, (_, name) in enumerate(lines):
            columns[name] = got[k] if got.dtype == np.float64 else got[k].astype(np.float64)
        del got
    if small:
        got, unit = _compute(cols, small, req, volume_unit, "host" if values == "host" else "exact32",
                             source, warn)
        for k, (position, name) in enumerate(small):
            columns[name] = _native_column(table[position], got[k])
        del got
    frame = pd.DataFrame({name: columns[name] for _, name in picked}, index=index, copy=False)
    return frame, unit


@functools.lru_cache(maxsize=64)
def _names_index(names):
    return pd.Index(names)


def _column_index(picked):
    """The result's columns: the names of picked, as an Index made once for each set of
    names (inferring a list's type costs more than the rest of a small frame) and handed out
    as a view of its own, so that a name given to one result's columns stays there."""
    return _names_index(tuple(name for _, name in picked)).view()


def _answer_frame(out, index, picked):
    """The core's k x n answer as a frame of k columns on index, without a copy."""
    return pd.DataFrame(out.T, index=index, columns=_column_index(picked), copy=False)


def _one(bars, picked, req, volume_unit, period, values, dtype, label):
    """The signals of one instrument's bars."""
    if period is not None:
        bars = read_bars(bars, period) if isinstance(bars, (str, os.PathLike)) else _period_frame(bars, period)
    cols, index, attrs = _columns(bars, label)
    source = attrs.get("source") or label
    if dtype == "native" and len(index) >= _NATIVE_SPLIT_BARS:
        frame, unit = _native_split(cols, index, picked, req, volume_unit, values, source)
    else:
        out, unit = _compute(cols, picked, req, volume_unit, values, source)
        frame = _answer_frame(out, index, picked)
        if dtype == "native":
            frame = _native(frame, picked)
    frame.attrs.update({k: attrs[k] for k in ("code", "name", "period", "source") if k in attrs})
    frame.attrs.update(values=values, req=req, volume_unit=unit)
    return frame


def _instruments(frame):
    """A frame of several instruments cut into [(key, rows)]: the key names the instrument
    (the index's levels but the last), rows its positions in the frame, in frame order."""
    keys = frame.index.droplevel(-1)
    codes, uniques = pd.factorize(keys)
    order = np.argsort(codes, kind="stable")
    cuts = np.cumsum(np.bincount(codes, minlength=len(uniques)))[:-1]
    return list(zip(uniques, np.split(order, cuts)))


def _label(key):
    return "bars: " + (" ".join(map(str, key)) if isinstance(key, tuple) else str(key))


def _parallel(work, items, jobs):
    """work(item) for each item, on up to jobs threads (None: one per core), in order."""
    jobs = jobs or os.cpu_count() or 1
    if len(items) <= 1 or jobs == 1:
        return [work(it) for it in items]
    with ThreadPoolExecutor(max_workers=min(jobs, len(items))) as pool:
        return list(pool.map(work, items))


def _by_instrument(frame, picked, options, jobs):
    """The signals of a frame of several instruments, each computed alone: with no period,
    straight from the frame's columns into one array in the frame's row order."""
    parts = _instruments(frame)
    if options["period"] is not None:
        def work(part):
            key, rows = part
            one = frame.iloc[rows]
            return _one(one.set_axis(one.index.get_level_values(-1)), picked, label=_label(key),
                        **options)

        results = _parallel(work, parts, jobs)
        names = list(frame.index.names)
        glued = pd.concat([r.set_axis(pd.MultiIndex.from_tuples(
            [(*(k if isinstance(k, tuple) else (k,)), t) for t in r.index], names=names))
            for (k, _), r in zip(parts, results)])
        units = [r.attrs["volume_unit"] for r in results]
    else:
        found = _spelled(frame.columns)
        if len(found) < len(COLUMNS):  # the one-frame message, naming what is missing
            _columns({c: np.zeros(0) for c in found}, "bars")
        cols = {c: np.ascontiguousarray(frame[found[c]].to_numpy(), dtype=np.float64) for c in COLUMNS}
        stamps = frame.index.get_level_values(-1)
        out = np.empty((len(picked), len(frame)), dtype=np.float32 if options["values"] == "host"
                       else np.float64)

        def work(part):
            key, rows = part
            if len(rows) and rows[-1] - rows[0] + 1 == len(rows):
                rows = slice(int(rows[0]), int(rows[-1]) + 1)  # one block: views, no copies
            label = _label(key)
            _check_order(stamps[rows], label)
            got, unit = _compute({c: a[rows] for c, a in cols.items()}, picked, options["req"],
                                 options["volume_unit"], options["values"], label)
            out[:, rows] = got
            return unit

        units = _parallel(work, parts, jobs)
        glued = _answer_frame(out, frame.index, picked)
        if options["dtype"] == "native":
            glued = _native(glued, picked)
    glued.attrs = dict(values=options["values"], req=options["req"],
                       volume_unit={k: u for (k, _), u in zip(parts, units)})
    return glued


def signals(bars, signals="live", req="volume", volume_unit="auto", period=None, values="exact",
            dtype="float", jobs=None):
    """Compute the plug-in's signals for a set of bars, or for many instruments.

    bars: a DataFrame with the columns open, high, low, close, volume and
    amount (as ``read_bars`` gives it), a mapping of those names to arrays,
    a numpy record array with those fields, an n x 6 array of them in that
    order, or the path of a bar file. Columns are found in any case under
    the names data sources give them: open/o/开盘, high/h/最高, low/l/最低,
    close/c/收盘, volume/vol/v/成交量, amount/amt/money/turnover/成交额
    (the first spelling present wins). A missing column is an error; for
    amount it names the signals that read it.

    Many instruments: a DataFrame with a MultiIndex whose last level is the
    timestamp and whose other levels name the instrument (as
    ``pd.concat({code: frame})`` gives it) has each instrument computed
    alone, on up to ``jobs`` threads at once (None: one per core; the core
    releases the interpreter lock), and the answer has the frame's own
    index (with ``period``, each instrument's new bars under its key); it
    equals per-instrument calls bit for bit. A dict of bars gives a dict of
    answers under the same keys.

    Order: the timestamps, the DataFrame's index (or a mapping's or record
    array's field timestamp, datetime, date or trade_date, which then
    indexes the answer), must be strictly increasing, within each
    instrument; else ValueError naming the first row that is not (counted
    from 0, as iloc counts) in the readers' words.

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

    dtype: "float" (the default) as values says; "native" gives each column
    as the position table's kind of value: bool for flags, int8 for signs,
    integers for counts (a missing value as 0, as the host answers it) and
    float64 for lines and ratios (a host float32 widened exactly).

    period: None (the bars as they are), or "1min", "5min", "15min",
    "30min", "60min", "day", "week" or "month": the bars are first made
    into bars of that period as the emulator's ``--period`` makes them (and
    the host when its chart switches period), and the result is indexed by
    those bars' timestamps.

    Memory and speed: the core computes in small windows of bars and
    writes only the signals asked, so that beyond the bars and the answer
    (k columns of float64, float32 for "host") a call takes at most 200
    bytes a bar, and less as a rule: float64 columns of a DataFrame or a
    mapping are read in place, other inputs (an n x 6 array, float32 or
    integer columns) first made float64 columns (48 bytes a bar); "host"
    makes the host's six columns (48 bytes a bar); volume in shares with
    "exact" is divided into a copy (8). Measured on 10,000,000 bars with
    every live signal (python/tools/signals_memory.py, the peak resident
    set): an n x 6 array 48 bytes a bar ("exact") and 96 ("host"), a
    frame 0 and 48; with dtype="native" (which from 262,144 bars on asks
    the core twice, so as not to hold float64 flags beside their bools) an
    array 152 and 168, a frame 104 and 120. A call on one frame of 5,000
    bars costs about 1.3 to 1.4 times the core routine alone on the same
    bars (python/tools/signals_speed.py).

    Returns a DataFrame on the bars' index (a RangeIndex for arrays without
    timestamps), one column per signal, in the order asked for. ``attrs``
    carry the code, name and period of the bars, and the values, req and
    volume_unit used (for many instruments a dict of volume_unit by key).
    """
    if values not in ("exact", "host"):
        raise ValueError(f"unknown values {values!r}; use exact or host")
    if dtype not in ("float", "native"):
        raise ValueError(f"unknown dtype {dtype!r}; use float or native")
    picked = _pick(signals)
    options = dict(req=req, volume_unit=volume_unit, period=period, values=values, dtype=dtype)
    if isinstance(bars, Mapping) and bars and all(
            isinstance(v, (pd.DataFrame, str, os.PathLike)) for v in bars.values()):
        keys = list(bars)
        got = _parallel(lambda k: _of_one(bars[k], picked, options, k), keys, jobs)
        return dict(zip(keys, got))
    if isinstance(bars, pd.DataFrame) and isinstance(bars.index, pd.MultiIndex):
        return _by_instrument(bars, picked, options, jobs)
    return _one(bars, picked, label="bars", **options)


def _of_one(bars, picked, options, key):
    if isinstance(bars, pd.DataFrame) and isinstance(bars.index, pd.MultiIndex):
        return _by_instrument(bars, picked, options, None)
    return _one(bars, picked, label=_label(key), **options)
