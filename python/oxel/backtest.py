"""A backtest of entry and exit signals under the A-share market's trading rules.

The rules, as the exchanges and brokers apply them to a cash account:
- a signal on bar i's close orders at bar i+1's open; long only, one
  position per instrument, whole lots bought with the cash the instrument has;
- a buy is not filled on a bar that opens at or above the limit-up price, a
  sell not on one that opens at or below limit-down; the price limits are the
  previous trading day's close times 1 + limit and 1 - limit, rounded half up
  to the price tick of 0.01; an order that is not filled waits for the next
  bar, as does one on a bar that did not trade (no open, or zero volume);
- T+1: shares bought on a trading day can be sold from the next trading day
  on (minute bars too: a day is the date of a bar's timestamp);
- costs: commission on both sides (at least min_commission an order), stamp
  duty on sells, the transfer fee on both sides, each rounded half up to the
  fen (0.01 yuan).

The simulation jumps from order to fill with sorted indices of the bars where
each event can happen; the equity is then marked to every bar's close.
"""

import os
import sys
from collections.abc import Mapping
from dataclasses import dataclass, field

import numpy as np
import pandas as pd

from . import _core
from ._bars import read_bars
from ._signals import _check_order, _instruments, _label, _where
from ._signals import signals as _signals

TRADE_COLUMNS = ["code", "signal_date", "entry_date", "entry_price", "shares", "exit_signal_date",
                 "exit_date", "exit_price", "costs", "pnl", "return", "bars_held", "reason"]
STAT_COLUMNS = ["total_return", "annual_return", "max_drawdown", "win_rate", "profit_factor",
                "trades", "time_in_market",
                "bh_total_return", "bh_annual_return", "bh_max_drawdown"]


@dataclass
class BacktestResult:
    """The outcome of ``backtest``.

    trades: one row per trade (TRADE_COLUMNS): the instrument's code, the
    date of the entry signal's bar, the entry bar's date and open, shares,
    the date of the bar whose close ordered the exit, the exit bar's date and
    open, costs of both sides, pnl (yuan, after costs), return (pnl over what
    the entry cost, costs included), bars_held (exit bar minus entry bar) and
    reason: "signal" (the exit signal), "hold" (held ``hold`` bars) or "end"
    (still open at the end of the bars: no exit date, valued at the last
    close, the sell's costs not counted).

    equity: the cash plus the shares marked to the close, every bar, one
    column per instrument and "pooled" (their sum over the union of the
    timestamps, an instrument's last value carried over the bars it lacks,
    its starting cash before its first bar). baseline: the same for buying
    as many lots as the cash buys at the first bar's open and holding them.

    stats: one row per instrument and "pooled": total and annualised return
    (by calendar days from the first to the last bar), maximum drawdown (the
    largest fall from a peak of the equity, a positive fraction), win rate
    and profit factor (gains over losses) of the closed trades, trades
    (closed and open), time in the market (the share of bars held at the
    close), the buy-and-hold baseline's total, annualised return and
    maximum drawdown, and the price limit the instrument traded under.
    """

    entry: str
    exit: str
    trades: pd.DataFrame
    equity: pd.DataFrame
    baseline: pd.DataFrame
    stats: pd.DataFrame
    rules: dict = field(repr=False, default_factory=dict)


def _fen(x):
    """Money rounded half up to the fen (the small offset absorbs binary error: 0.125 -> 0.13)."""
    return np.floor(np.asarray(x, dtype=np.float64) * 100 + 0.5 + 1e-7) / 100


def _tick(x):
    """Prices rounded half up to the tick of 0.01."""
    return _fen(x)


def default_limit(code, name=""):
    """The daily price limit of an instrument: 0.20 on ChiNext (300, 301) and STAR (688, 689),
    0.30 on the Beijing exchange (.BJ), 0.05 where the name says ST elsewhere, else 0.10."""
    code = str(code or "").upper()
    digits = "".join(ch for ch in code if ch.isdigit())[:6]
    if code.endswith(".BJ") or code.startswith("BJ"):
        return 0.30
    if digits[:3] in ("300", "301", "688", "689"):
        return 0.20
    if "ST" in str(name or "").upper():
        return 0.05
    return 0.10


def _costs(value, buy, r):
    """The costs of one order of that value: commission, stamp duty (sells), transfer fee."""
    commission = max(float(_fen(value * r["commission"])), r["min_commission"])
    stamp = 0.0 if buy else float(_fen(value * r["stamp_duty"]))
    return commission + stamp + float(_fen(value * r["transfer_fee"]))


def _shares(cash, price, r):
    """The most whole lots that cash buys at price, costs included."""
    lot = r["lot"]
    k = int(cash // (price * lot)) if price > 0 else 0
    while k > 0 and price * k * lot + _costs(price * k * lot, True, r) > cash:
        k -= 1
    return k * lot


def _condition(spec, bars, options):
    """Where spec holds on each bar's close: a name or condition of the scan's language (a
    signal holds where its value is neither 0 nor missing), booleans, or a function of the bars."""
    n = len(bars)
    if spec is None:
        return np.zeros(n, dtype=bool)
    if isinstance(spec, str):
        cond = _core.condition(spec)
        table = {e["position"]: e["name"] for e in _core.positions()}
        names = {p: table[p] for p in cond["positions"]}
        values = _signals(bars, signals=list(names.values()), **options)
        held = {p: (values[names[p]].to_numpy() != 0) & ~np.isnan(values[names[p]].to_numpy(np.float64))
                for p in cond["positions"]}
        out = []
        for op, left, right, position in cond["nodes"]:
            if op == "signal":
                out.append(held[position])
            elif op == "not":
                out.append(~out[left])
            elif op == "and":
                out.append(out[left] & out[right])
            else:
                out.append(out[left] | out[right])
        return out[-1]
    if callable(spec):
        spec = spec(bars)
    got = np.asarray(spec)
    if got.shape != (n,):
        raise ValueError(f"entry/exit: {got.size} values for {n} bars")
    if got.dtype.kind == "f":
        return (got != 0) & ~np.isnan(got)
    return got.astype(bool)


def _simulate(bars, entry, exit_, hold, limit, r):
    """One instrument's trades and its equity and baseline at every close."""
    o = bars["open"].to_numpy(np.float64)
    c = bars["close"].to_numpy(np.float64)
    vol = bars["volume"].to_numpy(np.float64)
    stamps = pd.DatetimeIndex(bars.index)
    n = len(o)
    day = stamps.normalize().asi8 if n else np.zeros(0, np.int64)
    # the previous trading day's close for each bar: the last close of the day before
    first_of_day = np.r_[True, day[1:] != day[:-1]] if n else np.zeros(0, bool)
    day_no = np.cumsum(first_of_day) - 1
    last_close = pd.Series(c).ffill().to_numpy()
    day_last = np.flatnonzero(np.r_[first_of_day[1:], True]) if n else np.zeros(0, np.int64)
    prev = np.full(n, np.nan)
    has_prev = day_no > 0
    prev[has_prev] = last_close[day_last[day_no[has_prev] - 1]]
    traded = np.isfinite(o) & (o > 0) & ~(vol <= 0)
    can_buy, can_sell = traded.copy(), traded.copy()
    if limit > 0:
        known = np.isfinite(prev) & (prev > 0)
        up = np.where(known, _tick(prev * (1 + limit)), np.inf)
        down = np.where(known, _tick(prev * (1 - limit)), -np.inf)
        can_buy &= ~(o >= up - 1e-9)
        can_sell &= ~(o <= down + 1e-9)
    buys, sells = np.flatnonzero(can_buy), np.flatnonzero(can_sell)
    entries, exits = np.flatnonzero(entry), np.flatnonzero(exit_)
    next_day = np.r_[np.flatnonzero(first_of_day)[1:], n]  # the first bar of the next day, by day_no

    def after(sorted_idx, k):
        at = np.searchsorted(sorted_idx, k)
        return int(sorted_idx[at]) if at < len(sorted_idx) else None

    cash = r["cash"]
    trades = []
    shares_delta, cash_at = np.zeros(n + 1), np.zeros(n + 1)
    i = 0
    while True:
        s = after(entries, i)
        if s is None:
            break
        f = after(buys, s + 1)
        if f is None:
            break
        shares = _shares(cash, o[f], r)
        if shares == 0:
            i = f  # the order lapses: no lot is affordable
            continue
        value = o[f] * shares
        buy_costs = _costs(value, True, r)
        cash -= value + buy_costs
        cash_at[f] -= value + buy_costs
        shares_delta[f] += shares
        candidates = [x for x in (after(exits, f), f + hold - 1 if hold and f + hold - 1 < n else None)
                      if x is not None]
        x = min(candidates) if candidates else None
        reason = None if x is None else "signal" if exit_[x] else "hold"
        j = None
        if x is not None and x + 1 < n:
            j = after(sells, max(x + 1, int(next_day[day_no[f]])))
        if j is None:
            worth = shares * last_close[-1]
            trades.append([bars.index[s], bars.index[f], o[f], shares,
                           bars.index[x] if x is not None and x < n else pd.NaT, pd.NaT,
                           last_close[-1], buy_costs, worth - value - buy_costs,
                           (worth - value - buy_costs) / (value + buy_costs), n - 1 - f, "end"])
            break
        got = o[j] * shares
        sell_costs = _costs(got, False, r)
        cash += got - sell_costs
        cash_at[j] += got - sell_costs
        shares_delta[j] -= shares
        pnl = got - sell_costs - value - buy_costs
        trades.append([bars.index[s], bars.index[f], o[f], shares, bars.index[x], bars.index[j], o[j],
                       buy_costs + sell_costs, pnl, pnl / (value + buy_costs), j - f, reason])
        i = j
    held = np.cumsum(shares_delta[:n])
    equity = r["cash"] + np.cumsum(cash_at[:n]) + held * last_close
    equity = np.where(np.isnan(equity), r["cash"] + np.cumsum(cash_at[:n]), equity)
    # buy and hold: as many lots as the cash buys at the first traded open, held to the end
    base = np.full(n, r["cash"])
    first = after(np.flatnonzero(traded), 0)
    if first is not None:
        shares = _shares(r["cash"], o[first], r)
        value = o[first] * shares
        left = r["cash"] - (value + _costs(value, True, r)) if shares else r["cash"]
        mark = np.where(np.isnan(last_close), 0.0, last_close)
        base[first:] = left + shares * mark[first:]
    return trades, equity, base, held > 0


def _drawdown(equity):
    e = np.asarray(equity, dtype=np.float64)
    if len(e) == 0:
        return np.nan
    peak = np.maximum.accumulate(e)
    return float(np.max((peak - e) / peak))


def _growth(equity, start, stamps):
    if len(equity) == 0:
        return np.nan, np.nan
    total = float(equity[-1] / start - 1)
    days = (stamps[-1] - stamps[0]).total_seconds() / 86400 if len(stamps) > 1 else 0
    annual = float((1 + total) ** (365.25 / days) - 1) if days > 0 and total > -1 else np.nan
    return total, annual


def _stats(trades, equity, base, start, stamps, in_market):
    closed = trades[trades["reason"] != "end"] if len(trades) else trades
    pnl = closed["pnl"].to_numpy(np.float64) if len(closed) else np.zeros(0)
    gains, losses = pnl[pnl > 0].sum(), -pnl[pnl < 0].sum()
    total, annual = _growth(equity, start, stamps)
    bh_total, bh_annual = _growth(base, start, stamps)
    return [total, annual, _drawdown(equity),
            float(np.mean(pnl > 0)) if len(pnl) else np.nan,
            float(gains / losses) if losses > 0 else (np.inf if gains > 0 else np.nan),
            len(trades), float(np.mean(in_market)) if len(in_market) else np.nan,
            bh_total, bh_annual, _drawdown(base)]


def _names(names):
    if names is None:
        return {}
    if isinstance(names, Mapping):
        return {str(k): str(v) for k, v in names.items()}
    return _core.read_names(os.fspath(names))


def _items(bars_or_paths, entry, exit_):
    """[(label, how messages name it, bars, entry, exit)] for each instrument: one frame, a frame of many (a
    MultiIndex), a dict of frames, paths (folders walked as the scan walks them) or a list."""
    from ._scan import _files

    def split(spec, rows, key):
        if spec is None or isinstance(spec, str) or callable(spec):
            return spec
        if isinstance(spec, Mapping):
            return spec[key]
        return np.asarray(spec)[rows]

    def expand(item, key, k):
        if isinstance(item, pd.DataFrame) and isinstance(item.index, pd.MultiIndex):
            out = []
            for sub, rows in _instruments(item):
                one = item.iloc[rows]
                one = one.set_axis(pd.DatetimeIndex(one.index.get_level_values(-1), name="timestamp"))
                one.attrs = dict(item.attrs, code=str(sub if not isinstance(sub, tuple) else sub[-1]))
                out.append((_label(sub)[6:], _label(sub), one, split(entry, rows, sub),
                            split(exit_, rows, sub)))
            return out
        if isinstance(item, pd.DataFrame):
            label = key if key is not None else item.attrs.get("code") or f"bars{k}"
            pick = (lambda s: s[key] if isinstance(s, Mapping) else s)
            return [(str(label), "bars" if key is None else f"bars: {key}", item, pick(entry),
                     pick(exit_))]
        files, errors = _files([item])
        if errors:
            raise ValueError("; ".join(errors))
        return [(f, "bars", f, entry, exit_) for f in files]

    if isinstance(bars_or_paths, Mapping):
        groups = [expand(v, k, i) for i, (k, v) in enumerate(bars_or_paths.items())]
    elif isinstance(bars_or_paths, (pd.DataFrame, str, os.PathLike)):
        groups = [expand(bars_or_paths, None, 0)]
    else:
        groups = [expand(v, None, i) for i, v in enumerate(bars_or_paths)]
    return [x for g in groups for x in g]


class _Progress:
    """A bar on stderr, drawn as the scan draws its own."""

    def __init__(self, what, total, on):
        self.what, self.total, self.on, self.done = what, total, on, 0

    def step(self):
        if not self.on:
            return
        self.done += 1
        filled = self.done * 30 // self.total if self.total else 30
        sys.stderr.write(f"\r{self.what} [{'#' * filled}{' ' * (30 - filled)}] {self.done}/{self.total}")
        if self.done == self.total:
            sys.stderr.write("\r" + " " * 60 + "\r")
        sys.stderr.flush()


def backtest(bars_or_paths, entry, exit=None, *, hold=None, cash=1_000_000, lot=100,
             commission=0.00025, min_commission=5.0, stamp_duty=0.0005, transfer_fee=0.00001,
             limit=None, values="exact", names=None, req="volume", volume_unit="auto",
             progress=False):
    """Trade entry and exit signals under the A-share rules (see the module's note).

    bars_or_paths: bars (a DataFrame as ``read_bars`` gives it; with a
    MultiIndex of instrument and timestamp, many instruments), a dict of
    them, the path of a bar file or a folder (walked as the scan walks it),
    or a list of these. Every instrument trades alone with ``cash`` of its
    own; the pooled figures sum them.

    entry, exit: a signal's name or a condition in the scan's language
    ("lowTurn and deaPositive": and, or, not, parentheses; a signal holds
    where its value, computed with ``signals`` and the given values, req and
    volume_unit, is neither 0 nor missing), booleans per bar (a dict of them
    by instrument key for many), or a function of one instrument's bars
    giving them. exit=None: only ``hold`` (or the end) closes a position.
    hold: sell after this many bars (the order at the close of the hold-th
    bar from the entry bar, counted from 1), whichever of that and the exit
    signal comes first.

    cash, lot, commission (a fraction, min_commission yuan at least),
    stamp_duty (sells), transfer_fee (both sides): the account and its
    costs. limit: the daily price limit as a fraction; None takes it per
    instrument from its code and name (0.20 for 300/301/688/689, 0.30 for
    .BJ, 0.05 for a name with ST, else 0.10); 0 turns the rule off. names:
    a mapping of code to name or a ``--names`` file (code,name lines), for
    the ST rule where the bars carry no name. progress: a bar on stderr
    over the instruments.

    Prices are taken as the bars give them: the host's files are not
    adjusted, so a split or dividend while a position is held shows as a
    loss (``oxel.scan`` names such jumps in its exRights column).

    Returns a ``BacktestResult``.
    """
    if hold is not None and int(hold) < 1:
        raise ValueError("hold: a bar count of at least 1, or None")
    hold = int(hold) if hold is not None else None
    rules = dict(cash=float(cash), lot=int(lot), commission=float(commission),
                 min_commission=float(min_commission), stamp_duty=float(stamp_duty),
                 transfer_fee=float(transfer_fee))
    if rules["lot"] < 1 or rules["cash"] <= 0:
        raise ValueError("cash must be positive and lot at least 1")
    options = dict(req=req, volume_unit=volume_unit, values=values)
    table = _names(names)
    items = _items(bars_or_paths, entry, exit)
    if not items:
        raise ValueError("backtest: no bars given")
    bar = _Progress("backtesting", len(items), progress)
    trades, equity, baseline, stats, seen = [], {}, {}, {}, {}
    for label, where, item, ent, ex in items:
        bars = read_bars(item) if not isinstance(item, pd.DataFrame) else item
        if not isinstance(bars.index, pd.DatetimeIndex):
            raise ValueError(f"{label}: backtest needs bars indexed by timestamp")
        _check_order(bars.index, _where(bars, where))
        code = bars.attrs.get("code") or label
        if code in seen:  # the same instrument again (its minute bars, say): told by the period
            seen[code] += 1
            code = f"{code} {bars.attrs.get('period') or seen[code]}"
        seen.setdefault(code, 0)
        name = bars.attrs.get("name") or table.get(code) or table.get(code.split(".")[0], "")
        lim = default_limit(code, name) if limit is None else float(limit)
        t, e, b, held = _simulate(bars, _condition(ent, bars, options), _condition(ex, bars, options),
                                  hold, lim, rules)
        frame = pd.DataFrame([[code] + row for row in t], columns=TRADE_COLUMNS)
        trades.append(frame)
        equity[code] = pd.Series(e, index=bars.index)
        baseline[code] = pd.Series(b, index=bars.index)
        stats[code] = _stats(frame, e, b, rules["cash"], bars.index, held)
        stats[code].append(lim)
        bar.step()
    stamps = sorted(set().union(*[s.index for s in equity.values()]))
    index = pd.DatetimeIndex(stamps, name="timestamp")

    def pooled(series):
        frame = pd.DataFrame({k: s.reindex(index).ffill().fillna(rules["cash"]) for k, s in series.items()})
        frame["pooled"] = frame.sum(axis=1)
        return frame

    eq, base = pooled(equity), pooled(baseline)
    all_trades = pd.concat(trades, ignore_index=True) if trades else pd.DataFrame(columns=TRADE_COLUMNS)
    for col in ("signal_date", "entry_date", "exit_signal_date", "exit_date"):
        all_trades[col] = pd.to_datetime(all_trades[col])
    all_trades["shares"] = all_trades["shares"].astype(np.int64)
    all_trades["bars_held"] = all_trades["bars_held"].astype(np.int64)
    start = rules["cash"] * len(equity)
    # time in the market pooled: the share of every instrument's bars held at the close
    held_bars = sum(s[6] * len(equity[k]) for k, s in stats.items() if len(equity[k]))
    total_bars = sum(len(s) for s in equity.values())
    row = _stats(all_trades, eq["pooled"].to_numpy(), base["pooled"].to_numpy(), start, index,
                 np.zeros(0))
    row[6] = held_bars / total_bars if total_bars else np.nan
    row.append(np.nan)
    stats["pooled"] = row
    frame = pd.DataFrame.from_dict(stats, orient="index", columns=STAT_COLUMNS + ["limit"])
    frame.index.name = "code"
    frame["trades"] = frame["trades"].astype(np.int64)
    entry_name = entry if isinstance(entry, str) else getattr(entry, "__name__", "entry")
    exit_name = exit if isinstance(exit, str) else (
        "none" if exit is None else getattr(exit, "__name__", "exit"))
    return BacktestResult(entry_name, exit_name, all_trades, eq, base, frame,
                          dict(rules, hold=hold, limit=limit, values=values))


def plot_backtest(result, path):
    """Write a PNG of a backtest: the pooled equity against buying and holding (and, for up to
    six instruments, each one's own), the entries and exits marked on it, the drawdowns below.
    Drawn with matplotlib's Agg canvas. Returns the path written."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    eq, base = result.equity["pooled"], result.baseline["pooled"]
    start = result.rules["cash"] * (len(result.stats) - 1)
    fig = Figure(figsize=(10, 6), dpi=100)
    FigureCanvasAgg(fig)
    top, bottom = fig.subplots(2, 1, sharex=True, gridspec_kw=dict(height_ratios=[3, 1]))
    top.plot(eq.index, (eq / start - 1) * 100, color="tab:blue", linewidth=1.3,
             label=f"strategy ({len(result.trades)} trades)")
    top.plot(base.index, (base / start - 1) * 100, color="0.5", linewidth=1, label="buy and hold")
    trades = result.trades
    if len(trades):
        at = (eq / start - 1) * 100
        entries = trades["entry_date"].dropna()
        exits = trades["exit_date"].dropna()
        top.scatter(entries, at.reindex(entries).to_numpy(), marker="^", color="tab:green", s=18,
                    zorder=3, label="entries")
        top.scatter(exits, at.reindex(exits).to_numpy(), marker="v", color="tab:red", s=18,
                    zorder=3, label="exits")
    codes = [c for c in result.equity.columns if c != "pooled"]
    if 1 < len(codes) <= 6:  # each instrument's own, on its own cash
        for c in codes:
            e = result.equity[c]
            top.plot(e.index, (e / result.rules["cash"] - 1) * 100, linewidth=0.7, alpha=0.6,
                     label=f"{c} alone")
    top.axhline(0, color="0.3", linewidth=0.6)
    top.set_ylabel("return, %")
    s = result.stats.loc["pooled"]
    top.set_title(f"entry {result.entry}, exit {result.exit}"
                  + (f", hold {result.rules['hold']}" if result.rules.get("hold") else "")
                  + (f"; {len(codes)} instruments, equal cash" if len(codes) > 1 else "")
                  + f"\ntotal {s['total_return'] * 100:+.1f}% (buy and hold {s['bh_total_return'] * 100:+.1f}%),"
                  f" max drawdown {s['max_drawdown'] * 100:.1f}%, win rate {s['win_rate'] * 100:.0f}%,"
                  f" profit factor {s['profit_factor']:.2f}", fontsize=10)
    top.legend(fontsize=8, loc="upper left")
    for series, color, label in ((eq, "tab:blue", "strategy"), (base, "0.5", "buy and hold")):
        peak = series.cummax()
        bottom.plot(series.index, (series / peak - 1) * 100, color=color, linewidth=1, label=label)
    bottom.set_ylabel("drawdown, %")
    bottom.legend(fontsize=8, loc="lower left")
    fig.tight_layout()
    fig.savefig(os.fspath(path), format="png")
    return path
