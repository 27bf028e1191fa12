"""The event study: what the close did after a signal fired, against all bars.

For a horizon h and a bar i, the forward return is close[i + h] / close[i] - 1,
from the close of bar i. It counts where both closes are finite and close[i]
is positive; a bar less than h bars from the end has none. The events are the
bars where the signal fired (a value neither 0 nor NaN) and that have a
forward return; the baseline is every bar with a forward return, events
included. Events of one instrument whose windows overlap tell the same story
more than once: by default an event within h bars after a kept event of the
same instrument is dropped (``overlap="drop"``).
"""

import os
import warnings
from collections.abc import Mapping
from dataclasses import dataclass, field

import numpy as np
import pandas as pd

from ._bars import read_bars
from ._signals import signals as _signals

STAT_COLUMNS = [
    "events", "dropped", "dates", "mean", "median", "positive",
    "base_count", "base_mean", "base_median", "base_positive",
    "diff", "t", "t_welch",
]


@dataclass
class StudyResult:
    """The outcome of ``study``.

    summary: one row per horizon (the index), events of every instrument
    pooled: events (the count kept), dropped (events left out as overlapping
    a kept one; 0 with overlap="keep"), dates (the distinct dates of the kept
    events), mean, median and positive (share of returns above 0) of the
    forward returns after the signal; base_count, base_mean, base_median and
    base_positive the same over all bars; diff = mean - base_mean; t the
    t-statistic of that difference with both variances clustered by date
    (see ``study``), t_welch the same taking every return as independent
    (Welch). Either is NaN when a side has fewer than two returns (or
    dates) or no spread.

    per_file: the same columns for each instrument alone, indexed by (file,
    horizon).

    events: every event of every horizon, kept or dropped: code, date,
    horizon, return and kept.

    car: the mean cumulative return from the event's close, from ``before``
    bars before the event to the longest horizon after it, indexed by the
    offset in bars: events (over the events kept at the longest horizon),
    baseline (over all bars), diff and count (events with both closes).

    returns: {horizon: {"events": array, "baseline": array}}, the pooled
    forward returns of the kept events and of all bars (what ``plot_study``
    draws).
    """

    signal: str
    horizons: tuple
    summary: pd.DataFrame
    per_file: pd.DataFrame
    returns: dict = field(repr=False)
    events: pd.DataFrame = field(repr=False, default=None)
    car: pd.DataFrame = field(repr=False, default=None)
    overlap: str = "drop"


def forward_returns(close, h):
    """Forward returns over h bars, NaN where there is none (see the module's note)."""
    close = np.asarray(close, dtype=np.float64)
    r = np.full(len(close), np.nan)
    if h < len(close):
        start, end = close[:-h], close[h:]
        ok = np.isfinite(start) & np.isfinite(end) & (start > 0)
        r[:-h][ok] = end[ok] / start[ok] - 1
    return r


def keep_apart(bars, h):
    """Of the event bars (sorted), those kept when an event within h bars after a kept one is
    dropped: the first is kept, then each that is more than h bars after the last kept."""
    kept, last = [], None
    for i in bars:
        if last is None or i - last > h:
            kept.append(i)
            last = i
    return np.asarray(kept, dtype=np.int64)


def _clustered_var(x, dates):
    """The variance of the mean of x with the returns of one date as one cluster: the sum over
    dates of the squared sum of the deviations from the mean, over n squared, times G / (G - 1)
    for G dates. NaN with fewer than two dates."""
    n = len(x)
    codes, uniques = pd.factorize(dates)
    g = len(uniques)
    if g < 2:
        return np.nan
    sums = np.bincount(codes, weights=x - np.mean(x), minlength=g)
    return float(np.sum(sums ** 2) / n ** 2 * g / (g - 1))


def _stats(ev, ev_dates, base, base_dates, dropped):
    n_e, m_e = len(ev), float(np.mean(ev)) if len(ev) else np.nan
    n_b, m_b = len(base), float(np.mean(base)) if len(base) else np.nan
    t = t_welch = np.nan
    if n_e >= 2 and n_b >= 2:
        se = np.sqrt(np.var(ev, ddof=1) / n_e + np.var(base, ddof=1) / n_b)
        if se > 0:
            t_welch = float((m_e - m_b) / se)
        se = np.sqrt(_clustered_var(ev, ev_dates) + _clustered_var(base, base_dates))
        if se > 0:
            t = float((m_e - m_b) / se)
    med = lambda x: float(np.median(x)) if len(x) else np.nan
    pos = lambda x: float(np.mean(x > 0)) if len(x) else np.nan
    return [n_e, int(dropped), len(pd.unique(ev_dates)), m_e, med(ev), pos(ev),
            n_b, m_b, med(base), pos(base), m_e - m_b, t, t_welch]


def _inputs(bars_or_paths):
    """[(label, bars or path)], one per instrument: a DataFrame (with a MultiIndex of
    instrument and timestamp, one per instrument), a dict of them, a path (a folder is
    walked) or a list of these."""
    from ._scan import _files
    from ._signals import _instruments, _label

    def expand(item, key, k):
        if isinstance(item, pd.DataFrame) and isinstance(item.index, pd.MultiIndex):
            out = []
            for sub, rows in _instruments(item):
                one = item.iloc[rows]
                one = one.set_axis(one.index.get_level_values(-1))
                out.append((_label(sub)[len("bars: "):], one))
            return out
        if isinstance(item, pd.DataFrame):
            label = key if key is not None else (item.attrs.get("source") or item.attrs.get("code")
                                                 or f"bars{k}")
            return [(str(label), item)]
        files, errors = _files([item])
        if errors:
            raise ValueError("; ".join(errors))
        return [(f, f) for f in files]

    items = bars_or_paths
    if isinstance(items, Mapping):
        return [x for i, (k, v) in enumerate(items.items()) for x in expand(v, k, i)]
    if isinstance(items, (pd.DataFrame, str, os.PathLike)):
        items = [items]
    return [x for k, item in enumerate(items) for x in expand(item, None, k)]


def _fired(bars, signal, options):
    if isinstance(signal, str):
        s = _signals(bars, signals=[signal], **options)[signal].to_numpy()
    elif callable(signal):
        s = np.asarray(signal(bars), dtype=np.float64)
    else:
        s = np.asarray(signal, dtype=np.float64)
    if s.shape != (len(bars),):
        raise ValueError(f"signal: {s.shape[0] if s.ndim == 1 else s.size} values for {len(bars)} bars")
    return (s != 0) & ~np.isnan(s)


def _car(close, events, offsets):
    """Cumulative returns close[i + t] / close[i] - 1 for each event i and offset t: an events x
    offsets array, NaN where a close is missing or beyond the bars."""
    n = len(close)
    at = np.asarray(events, dtype=np.int64)[:, None] + offsets[None, :]
    inside = (at >= 0) & (at < n)
    later = np.where(inside, close[np.clip(at, 0, max(n - 1, 0))], np.nan) if n else np.full(at.shape, np.nan)
    start = close[np.asarray(events, dtype=np.int64)][:, None] if len(events) else np.zeros((0, 1))
    ok = np.isfinite(later) & np.isfinite(start) & (start > 0)
    return np.where(ok, later / np.where(ok, start, 1) - 1, np.nan)


def study(bars_or_paths, signal, horizons=(1, 5, 20), req="volume", volume_unit="auto",
          values="exact", overlap="drop", before=10, progress=False):
    """Forward returns after a signal, against the baseline of all bars.

    bars_or_paths: bars (a DataFrame as ``read_bars`` gives it; with a
    MultiIndex of instrument and timestamp, many instruments), a dict of
    them, the path of a bar file or of a folder (walked as the scan walks
    it), or a list of these. signal: a signal's name (computed with
    ``signals`` and the given req, volume_unit and values), a function of
    the bars giving one value per bar, or such values themselves (for one
    set of bars); a bar is an event where the value is neither 0 nor NaN.
    horizons: bar counts. The bars' timestamps must be strictly increasing
    (as for ``signals``).

    overlap: "drop" (the default) keeps, for horizon h, the first event of
    an instrument and then each that comes more than h bars after the last
    kept one (an event within h bars after a kept event is dropped, and
    counted in ``dropped``); "keep" takes every event.

    For every horizon h: the number of events, the mean and median forward
    return from the close of the signal's bar to the close h bars later, the
    share of positive returns, the same over all bars as the baseline, the
    difference of the means and its t-statistic; over many instruments the
    events are pooled (``summary``) and also given per instrument
    (``per_file``).

    The t-statistic: t = diff / sqrt(V_e + V_b), where V_e and V_b are the
    variances of the event mean and of the baseline mean, each clustered by
    date: with u the returns less their mean and G the number of distinct
    dates, V = G / (G - 1) * sum over dates of (sum of that date's u)^2 / n^2.
    Events of one day in many instruments move together, so they count as
    one cluster, not as independent draws. The baseline's own overlap of
    windows within an instrument is not corrected for (its share of the
    variance is small). ``t_welch`` is Welch's t, every return independent.

    before: the bars before the event that ``car`` starts at. progress: a
    bar on stderr over the instruments. Returns a ``StudyResult``.
    """
    from ._signals import _check_order, _where

    horizons = tuple(int(h) for h in horizons)
    if not horizons or min(horizons) < 1:
        raise ValueError("horizons: one or more bar counts, each at least 1")
    if overlap not in ("drop", "keep"):
        raise ValueError(f"unknown overlap {overlap!r}; use drop or keep")
    options = dict(req=req, volume_unit=volume_unit, values=values)
    inputs = _inputs(bars_or_paths)
    if not inputs:
        raise ValueError("study: no bars given")
    if not isinstance(signal, str) and not callable(signal) and len(inputs) > 1:
        raise ValueError("signal: values can be given for one set of bars only; pass a name or a function")
    from .backtest import _Progress

    bar = _Progress("studying", len(inputs), progress)
    longest = max(horizons)
    offsets = np.arange(-int(before), longest + 1)
    pooled = {h: dict(ev=[], ev_dates=[], base=[], base_dates=[], dropped=0) for h in horizons}
    rows, events, car_ev, car_base = [], [], [], []
    for label, item in inputs:
        bars = read_bars(item) if not isinstance(item, pd.DataFrame) else item
        _check_order(bars.index, _where(bars, "bars" if label.startswith("bars") else f"bars: {label}"))
        fired = _fired(bars, signal, options)
        close = bars["close"].to_numpy(dtype=np.float64)
        dates = pd.DatetimeIndex(bars.index).normalize() if isinstance(bars.index, pd.DatetimeIndex) \
            else pd.Index(np.asarray(bars.index))
        code = bars.attrs.get("code") or label
        for h in horizons:
            r = forward_returns(close, h)
            ok = ~np.isnan(r)
            candidates = np.flatnonzero(ok & fired)
            kept = candidates if overlap == "keep" else keep_apart(candidates, h)
            is_kept = np.isin(candidates, kept)
            events.append(pd.DataFrame(dict(code=code, date=bars.index[candidates], horizon=h,
                                            **{"return": r[candidates]}, kept=is_kept)))
            p = pooled[h]
            ev, base = r[kept], r[ok]
            p["ev"].append(ev), p["ev_dates"].append(dates[kept])
            p["base"].append(base), p["base_dates"].append(dates[ok])
            dropped = len(candidates) - len(kept)
            p["dropped"] += dropped
            rows.append([label, h] + _stats(ev, dates[kept], base, dates[ok], dropped))
            if h == longest:
                car_ev.append(_car(close, kept, offsets))
                car_base.append(_car(close, np.flatnonzero(np.isfinite(close)), offsets))
        bar.step()
    per_file = pd.DataFrame(rows, columns=["file", "horizon"] + STAT_COLUMNS).set_index(["file", "horizon"])

    def glue(parts):
        return np.concatenate(parts) if parts else np.zeros(0)

    def glue_dates(parts):
        return np.concatenate([np.asarray(d) for d in parts]) if parts else np.zeros(0)

    returns = {h: {"events": glue(p["ev"]), "baseline": glue(p["base"])} for h, p in pooled.items()}
    summary = pd.DataFrame([_stats(returns[h]["events"], glue_dates(pooled[h]["ev_dates"]),
                                   returns[h]["baseline"], glue_dates(pooled[h]["base_dates"]),
                                   pooled[h]["dropped"]) for h in horizons],
                           columns=STAT_COLUMNS, index=pd.Index(horizons, name="horizon"))
    ce, cb = np.vstack(car_ev), np.vstack(car_base)
    with np.errstate(invalid="ignore"), warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # an offset no event reaches: NaN
        car = pd.DataFrame(dict(events=np.nanmean(ce, axis=0) if len(ce) else np.nan,
                                baseline=np.nanmean(cb, axis=0) if len(cb) else np.nan,
                                count=np.sum(~np.isnan(ce), axis=0)),
                           index=pd.Index(offsets, name="offset"))
    car.insert(2, "diff", car["events"] - car["baseline"])
    events = pd.concat(events, ignore_index=True)
    name = signal if isinstance(signal, str) else getattr(signal, "__name__", "signal")
    return StudyResult(name, horizons, summary, per_file, returns, events, car, overlap)


def plot_study(result, path, bins=60):
    """Write a PNG of a study: forward returns after the signal against all bars.

    One panel per horizon: the distribution (density) of the forward returns
    after the signal and of the baseline, their means marked, in percent.
    The x axis spans the 0.5 to 99.5 percentiles of both; returns beyond
    fall into the end bins, which are labelled with how many returns each
    holds beyond the axis and how far they reach. A last panel draws the
    mean cumulative return around the event (``car``) against the baseline.
    Drawn with matplotlib's Agg canvas (no display needed, pyplot's state
    untouched). Returns the path written.
    """
    fig = _figure(result, bins)
    fig.savefig(os.fspath(path), format="png")
    return path


def _figure(result, bins):
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    k = len(result.horizons)
    has_car = int(result.car is not None and len(result.car) > 0)
    fig = Figure(figsize=(4.2 * (k + has_car), 3.6), dpi=100)
    FigureCanvasAgg(fig)
    axes = fig.subplots(1, k + has_car, squeeze=False)[0]
    for ax, h in zip(axes, result.horizons):
        ev = result.returns[h]["events"] * 100
        base = result.returns[h]["baseline"] * 100
        both = np.concatenate([ev, base])
        lo, hi = (np.percentile(both, [0.5, 99.5]) if len(both) else (-1.0, 1.0))
        if lo == hi:
            lo, hi = lo - 1, hi + 1
        edges = np.linspace(lo, hi, bins + 1)
        ax.hist(np.clip(base, lo, hi), bins=edges, density=True, color="0.6", alpha=0.6,
                label=f"all bars (n={len(base)})")
        if len(ev):
            ax.hist(np.clip(ev, lo, hi), bins=edges, density=True, histtype="step", linewidth=1.6,
                    color="tab:red", label=f"after signal (n={len(ev)})")
            ax.axvline(np.mean(ev), color="tab:red", linestyle="--", linewidth=1)
        if len(base):
            ax.axvline(np.mean(base), color="0.3", linestyle="--", linewidth=1)
        notes = []
        for what, x in (("signal", ev), ("all", base)):
            below, above = x[x < lo], x[x > hi]
            if len(below):
                notes.append((0.02, "left", f"{what}: {len(below)} < {lo:+.1f}%\n(to {below.min():+.1f}%)"))
            if len(above):
                notes.append((0.98, "right", f"{what}: {len(above)} > {hi:+.1f}%\n(to {above.max():+.1f}%)"))
        for j, (x, align, text) in enumerate(notes):
            ax.text(x, 0.62 - 0.13 * (j // 2), text, transform=ax.transAxes, ha=align, va="top",
                    fontsize=6.5, color="tab:red" if text.startswith("signal") else "0.25")
        row = result.summary.loc[h]
        ax.set_title(f"{h} bar{'s' if h != 1 else ''}: {int(row['events'])} events, "
                     f"diff {row['diff'] * 100:+.2f}%, t {row['t']:.2f}", fontsize=9)
        ax.set_xlabel("forward return from the signal's close, %")
        ax.legend(fontsize=7)
    axes[0].set_ylabel("density")
    if has_car:
        ax, car = axes[-1], result.car
        ax.plot(car.index, car["events"] * 100, color="tab:red", linewidth=1.5, label="after signal")
        ax.plot(car.index, car["baseline"] * 100, color="0.4", linewidth=1, label="all bars")
        ax.axvline(0, color="0.3", linewidth=0.6)
        ax.axhline(0, color="0.3", linewidth=0.6)
        ax.set_title(f"mean cumulative return ({int(car['count'].max())} events)", fontsize=9)
        ax.set_xlabel("bars from the signal")
        ax.set_ylabel("from the signal's close, %")
        ax.legend(fontsize=7)
    kind = "overlapping events dropped" if result.overlap == "drop" else "every event"
    fig.suptitle(f"{result.signal}: forward returns after the signal against all bars ({kind})",
                 fontsize=11)
    fig.tight_layout()
    return fig
