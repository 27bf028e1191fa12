"""The event study: what the close did after a signal fired, against all bars.

For a horizon h and a bar i, the forward return is close[i + h] / close[i] - 1,
from the close of bar i. It counts where both closes are finite and close[i]
is positive; a bar less than h bars from the end has none. The events are the
bars where the signal fired (a value neither 0 nor NaN); the baseline is every
bar with a forward return, events included.
"""

import os
from dataclasses import dataclass, field

import numpy as np
import pandas as pd

from ._bars import read_bars
from ._signals import signals as _signals

STAT_COLUMNS = [
    "events", "mean", "median", "positive",
    "base_count", "base_mean", "base_median", "base_positive",
    "diff", "t",
]


@dataclass
class StudyResult:
    """The outcome of ``study``.

    summary: one row per horizon (the index), events of every file pooled:
    events (count), mean, median and positive (share of returns above 0)
    of the forward returns after the signal; base_count, base_mean,
    base_median and base_positive the same over all bars; diff = mean -
    base_mean; t the Welch t-statistic of that difference (NaN when either
    side has fewer than two returns or both are constant).

    per_file: the same columns for each file alone, indexed by (file, horizon).

    returns: {horizon: {"events": array, "baseline": array}}, the pooled
    forward returns themselves (what ``plot_study`` draws).
    """

    signal: str
    horizons: tuple
    summary: pd.DataFrame
    per_file: pd.DataFrame
    returns: dict = field(repr=False)


def forward_returns(close, h):
    """Forward returns over h bars, NaN where there is none (see the module's note)."""
    close = np.asarray(close, dtype=np.float64)
    r = np.full(len(close), np.nan)
    if h < len(close):
        start, end = close[:-h], close[h:]
        ok = np.isfinite(start) & np.isfinite(end) & (start > 0)
        r[:-h][ok] = end[ok] / start[ok] - 1
    return r


def _stats(ev, base):
    def side(x):
        if len(x) == 0:
            return 0, np.nan, np.nan, np.nan
        return len(x), float(np.mean(x)), float(np.median(x)), float(np.mean(x > 0))

    n_e, m_e, med_e, pos_e = side(ev)
    n_b, m_b, med_b, pos_b = side(base)
    t = np.nan
    if n_e >= 2 and n_b >= 2:
        se = np.sqrt(np.var(ev, ddof=1) / n_e + np.var(base, ddof=1) / n_b)
        if se > 0:
            t = float((m_e - m_b) / se)
    return [n_e, m_e, med_e, pos_e, n_b, m_b, med_b, pos_b, m_e - m_b, t]


def _inputs(bars_or_paths):
    """[(label, bars or path)]: a DataFrame, a path (a folder is walked) or a list of them."""
    from ._scan import _files

    items = bars_or_paths
    if isinstance(items, (pd.DataFrame, str, os.PathLike)):
        items = [items]
    out = []
    for k, item in enumerate(items):
        if isinstance(item, pd.DataFrame):
            out.append((item.attrs.get("source") or item.attrs.get("code") or f"bars{k}", item))
        else:
            files, errors = _files([item])
            if errors:
                raise ValueError("; ".join(errors))
            out.extend((f, f) for f in files)
    return out


def _fired(bars, signal, options):
    if isinstance(signal, str):
        s = _signals(bars, signals=[signal], **options)[signal].to_numpy()
    elif callable(signal):
        s = np.asarray(signal(bars), dtype=np.float64)
    else:
        s = np.asarray(signal, dtype=np.float64)
    if s.shape != (len(bars),):
        raise ValueError(f"signal: {s.shape} values for {len(bars)} bars")
    return (s != 0) & ~np.isnan(s)


def study(bars_or_paths, signal, horizons=(1, 5, 20), req="volume", volume_unit="auto",
          values="exact"):
    """Forward returns after a signal, against the baseline of all bars.

    bars_or_paths: bars (a DataFrame as ``read_bars`` gives it), the path of
    a bar file or of a folder (walked as the scan walks it), or a list of
    these. signal: a signal's name (computed with ``signals`` and the given
    req, volume_unit and values), a function of the bars giving one value
    per bar, or such values themselves (for one set of bars); a bar is an
    event where the value is neither 0 nor NaN. horizons: bar counts.

    For every horizon h: the number of events, the mean and median forward
    return from the close of the signal's bar to the close h bars later, the
    share of positive returns, the same over all bars as the baseline, the
    difference of the means and its t-statistic; over many files the events
    are pooled (``summary``) and also given per file (``per_file``).
    Returns a ``StudyResult``.
    """
    horizons = tuple(int(h) for h in horizons)
    if not horizons or min(horizons) < 1:
        raise ValueError("horizons: one or more bar counts, each at least 1")
    options = dict(req=req, volume_unit=volume_unit, values=values)
    inputs = _inputs(bars_or_paths)
    if not inputs:
        raise ValueError("study: no bars given")
    if not isinstance(signal, str) and not callable(signal) and len(inputs) > 1:
        raise ValueError("signal: values can be given for one set of bars only; pass a name or a function")
    pooled = {h: ([], []) for h in horizons}
    rows = []
    for label, item in inputs:
        bars = read_bars(item) if not isinstance(item, pd.DataFrame) else item
        fired = _fired(bars, signal, options)
        close = bars["close"].to_numpy(dtype=np.float64)
        for h in horizons:
            r = forward_returns(close, h)
            ok = ~np.isnan(r)
            ev, base = r[ok & fired], r[ok]
            pooled[h][0].append(ev)
            pooled[h][1].append(base)
            rows.append([label, h] + _stats(ev, base))
    per_file = pd.DataFrame(rows, columns=["file", "horizon"] + STAT_COLUMNS).set_index(["file", "horizon"])
    returns = {h: {"events": np.concatenate(ev), "baseline": np.concatenate(base)}
               for h, (ev, base) in pooled.items()}
    summary = pd.DataFrame([_stats(returns[h]["events"], returns[h]["baseline"]) for h in horizons],
                           columns=STAT_COLUMNS, index=pd.Index(horizons, name="horizon"))
    name = signal if isinstance(signal, str) else getattr(signal, "__name__", "signal")
    return StudyResult(name, horizons, summary, per_file, returns)


def plot_study(result, path, bins=60):
    """Write a PNG of a study: forward returns after the signal against all bars.

    One panel per horizon: the distribution (density) of the forward returns
    after the signal and of the baseline, their means marked, in percent.
    Drawn with matplotlib's Agg canvas (no display needed, pyplot's state
    untouched). Returns the path written.
    """
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    k = len(result.horizons)
    fig = Figure(figsize=(4.2 * k, 3.6), dpi=100)
    FigureCanvasAgg(fig)
    axes = fig.subplots(1, k, squeeze=False)[0]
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
        row = result.summary.loc[h]
        ax.set_title(f"{h} bar{'s' if h != 1 else ''}: diff {row['diff'] * 100:+.2f}%, t {row['t']:.2f}",
                     fontsize=10)
        ax.set_xlabel("forward return from the signal's close, %")
        ax.legend(fontsize=8)
    axes[0].set_ylabel("density")
    fig.suptitle(f"{result.signal}: forward returns after the signal against all bars", fontsize=11)
    fig.tight_layout()
    fig.savefig(os.fspath(path), format="png")
    return path
