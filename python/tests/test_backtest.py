"""oxel.backtest: each trading rule on bars worked by hand, and random bars against a plain
bar-by-bar loop that does its money in exact decimals."""

from decimal import ROUND_HALF_UP, Decimal

import numpy as np
import pandas as pd
import pytest

import oxel
from oxel.backtest import default_limit


def day_bars(rows, start="2024-01-02", code="600000.SH", freq="B"):
    """Bars from (open, close) pairs; high and low around them, volume 1000."""
    o = np.array([r[0] for r in rows], dtype=np.float64)
    c = np.array([r[1] for r in rows], dtype=np.float64)
    index = pd.date_range(start, periods=len(rows), freq=freq, name="timestamp")
    frame = pd.DataFrame(dict(open=o, high=np.maximum(o, c), low=np.minimum(o, c), close=c,
                              volume=np.full(len(rows), 1000.0), amount=c * 1000 * 100), index=index)
    frame.attrs["code"] = code
    return frame


def flags(n, *at):
    out = np.zeros(n, dtype=bool)
    out[list(at)] = True
    return out


NO_COSTS = dict(commission=0.0, min_commission=0.0, stamp_duty=0.0, transfer_fee=0.0)


def test_a_limit_up_open_blocks_the_buy_and_the_next_bar_fills_it():
    # Day 0 closes at 10.00: the limit-up price of day 1 is 10.00 x 1.10 = 11.00, and day 1
    # opens there: no buy. Day 1 closes at 11.00, so day 2's limit is 12.10; it opens at 11.50.
    bars = day_bars([(10.0, 10.0), (11.0, 11.0), (11.5, 11.6), (11.6, 11.7)])
    got = oxel.backtest(bars, flags(4, 0), cash=10_000)
    t = got.trades.iloc[0]
    assert t["signal_date"] == bars.index[0] and t["entry_date"] == bars.index[2]
    assert t["entry_price"] == 11.5
    # 10,000 / 1,150 = 8.7 lots: 800 shares, 9,200.00; commission 9,200 x 0.00025 = 2.30 -> the
    # minimum 5.00; transfer fee 9,200 x 0.00001 = 0.092 -> 0.09.
    assert t["shares"] == 800 and t["costs"] == pytest.approx(5.09, abs=1e-9)
    assert t["reason"] == "end" and pd.isna(t["exit_date"])
    # still open: valued at the last close, 800 x 11.70 - 9,200 - 5.09
    assert t["pnl"] == pytest.approx(800 * 11.7 - 9200 - 5.09, abs=1e-9)
    # limit=0 turns the rule off: day 1 fills at 11.00
    assert oxel.backtest(bars, flags(4, 0), cash=10_000, limit=0).trades["entry_price"].iloc[0] == 11.0


@pytest.mark.parametrize("open1,blocked", [(11.05, False), (11.06, True)])
def test_the_limit_price_is_rounded_half_up_to_the_tick(open1, blocked):
    # 10.05 x 1.10 = 11.055, rounded half up to 11.06: an open of 11.05 is below the limit.
    bars = day_bars([(10.05, 10.05), (open1, open1), (11.5, 11.5)])
    entry = oxel.backtest(bars, flags(3, 0), **NO_COSTS).trades["entry_date"].iloc[0]
    assert entry == bars.index[2 if blocked else 1]


def test_a_limit_down_open_delays_the_sell():
    # Bought at day 1's open (10.00); the exit fires at day 2's close (10.00). Day 3 opens at
    # 9.00 = 10.00 x 0.90, the limit-down price: no sell. Day 3 closes at 9.00 (limit 8.10 for
    # day 4), and day 4 opens at 9.10: sold there.
    bars = day_bars([(10.0, 10.0), (10.0, 10.0), (10.0, 10.0), (9.0, 9.0), (9.1, 9.2)])
    got = oxel.backtest(bars, flags(5, 0), flags(5, 2), cash=100_000, **NO_COSTS)
    t = got.trades.iloc[0]
    assert t["exit_signal_date"] == bars.index[2] and t["exit_date"] == bars.index[4]
    assert t["exit_price"] == 9.1 and t["bars_held"] == 3 and t["reason"] == "signal"
    assert t["shares"] == 10_000 and t["pnl"] == pytest.approx(10_000 * (9.1 - 10.0), abs=1e-6)


def test_t_plus_one_stops_a_same_day_exit_on_minute_bars():
    # Four 30-minute bars a day. The entry fires at the first bar's close and fills at the
    # second's open (10.01); the exit fires on that same bar's close, but the next two bars are
    # of the same trading day: the sell fills at the next day's first open (10.05).
    index = pd.DatetimeIndex(["2024-01-02 10:00", "2024-01-02 10:30", "2024-01-02 11:00",
                              "2024-01-02 11:30", "2024-01-03 10:00", "2024-01-03 10:30"],
                             name="timestamp")
    o = np.array([10.0, 10.01, 10.02, 10.03, 10.05, 10.06])
    bars = pd.DataFrame(dict(open=o, high=o, low=o, close=o, volume=1000.0, amount=o * 1e5),
                        index=index)
    got = oxel.backtest(bars, flags(6, 0), flags(6, 1), **NO_COSTS)
    t = got.trades.iloc[0]
    assert t["entry_date"] == index[1] and t["exit_signal_date"] == index[1]
    assert t["exit_date"] == index[4] and t["exit_price"] == 10.05 and t["bars_held"] == 3
    # daily bars: bought at day 1's open, an exit at day 1's close sells at day 2's open
    daily = day_bars([(10.0, 10.0), (10.0, 10.1), (10.2, 10.3)])
    t = oxel.backtest(daily, flags(3, 0), flags(3, 1), **NO_COSTS).trades.iloc[0]
    assert t["exit_date"] == daily.index[2] and t["bars_held"] == 1


def test_lots_and_costs_to_the_fen():
    # Cash 12,345.00 at 12.34: 10 lots cost 12,340.00 + commission 5.00 (3.085 is below the
    # minimum) + transfer fee 0.1234 -> 0.12 = 12,345.12, more than the cash: 9 lots, 900
    # shares, 11,106.00 + 5.00 + 0.11106 -> 0.11 = 11,111.11.
    # Sold at 13.00: 11,700.00; commission 2.925 -> 5.00; stamp duty 5.85; transfer fee
    # 0.117 -> 0.12: 10.97. pnl = 11,700 - 10.97 - 11,111.11 = 577.92.
    bars = day_bars([(12.0, 12.0), (12.34, 12.5), (13.0, 13.0)])
    got = oxel.backtest(bars, flags(3, 0), flags(3, 1), cash=12_345)
    t = got.trades.iloc[0]
    assert t["shares"] == 900
    assert t["costs"] == pytest.approx(5.11 + 10.97, abs=1e-9)
    assert t["pnl"] == pytest.approx(577.92, abs=1e-9)
    assert t["return"] == pytest.approx(577.92 / 11_111.11, rel=1e-12)
    # the equity after the sell: 12,345 + 577.92
    assert got.equity["600000.SH"].iloc[-1] == pytest.approx(12_345 + 577.92, abs=1e-9)
    # Half a fen rounds up: stamp duty on 100 x 20.10 = 2,010.00 is 1.005 -> 1.01; with the
    # commission 5.00 (0.5025 is below it) and the transfer fee 0.0201 -> 0.02: 6.03 a sell.
    # The buy at 20.00: 2,000.00 + 5.00 + 0.02.
    bars = day_bars([(20.0, 20.0), (20.0, 20.0), (20.1, 20.1)])
    t = oxel.backtest(bars, flags(3, 0), flags(3, 1), cash=2_100).trades.iloc[0]
    assert t["shares"] == 100 and t["costs"] == pytest.approx(5.02 + 6.03, abs=1e-9)
    assert t["pnl"] == pytest.approx(2010 - 6.03 - 2005.02, abs=1e-9)
    # cash for no lot: no trade
    assert len(oxel.backtest(bars, flags(3, 0), cash=1_000).trades) == 0


def test_hold_sells_after_so_many_bars_unless_the_exit_comes_first():
    # Entry at day 0's close, bought at day 1's open; hold=3 orders the sell at the close of
    # day 3 (the third bar from day 1) and sells at day 4's open. A new entry at day 4's close
    # buys at day 5's open. An exit at day 2's close comes first when given.
    bars = day_bars([(10.0, 10.0 + k / 100) for k in range(9)])
    entry = flags(9, 0, 4)
    got = oxel.backtest(bars, entry, hold=3, **NO_COSTS).trades
    assert got["entry_date"].tolist() == [bars.index[1], bars.index[5]]
    first = got.iloc[0]
    assert first["exit_signal_date"] == bars.index[3] and first["exit_date"] == bars.index[4]
    assert first["bars_held"] == 3 and first["reason"] == "hold"
    assert got.iloc[1]["exit_date"] == bars.index[8]
    early = oxel.backtest(bars, entry, flags(9, 2), hold=3, **NO_COSTS).trades.iloc[0]
    assert early["exit_date"] == bars.index[3] and early["reason"] == "signal"


@pytest.mark.parametrize("code,name,limit", [
    ("600000.SH", "", 0.10), ("000001.SZ", "平安银行", 0.10), ("300750.SZ", "", 0.20),
    ("301001.SZ", "", 0.20), ("688981.SH", "", 0.20), ("689009.SH", "", 0.20),
    ("000004.SZ", "*ST国华", 0.05), ("600001.SH", "ST something", 0.05),
    ("300001.SZ", "ST特锐", 0.20), ("830799.BJ", "", 0.30),
])
def test_default_limits_by_code_and_name(code, name, limit):
    assert default_limit(code, name) == limit


def test_names_give_the_st_limit(tmp_path):
    # 10.00 x 1.05 = 10.50: an ST instrument opening at 10.50 is at its limit; others are not.
    bars = day_bars([(10.0, 10.0), (10.5, 10.5), (10.6, 10.6)])
    plain = oxel.backtest(bars, flags(3, 0), **NO_COSTS)
    assert plain.trades["entry_date"].iloc[0] == bars.index[1]
    names = tmp_path / "names.csv"
    names.write_text("600000.SH,ST Example\n", encoding="utf-8")
    for given in (names, {"600000.SH": "ST Example"}):
        st = oxel.backtest(bars, flags(3, 0), names=given, **NO_COSTS)
        assert st.trades["entry_date"].iloc[0] == bars.index[2]
        assert st.stats.loc["600000.SH", "limit"] == 0.05


def test_conditions_in_the_scans_language(daily):
    sig = oxel.signals(daily, signals="lowTurn,deaPositive,highTurn")
    on = lambda name: (sig[name] != 0) & sig[name].notna()
    by_text = oxel.backtest(daily, "lowTurn or (deaPositive and not highTurn)", "highTurn", hold=10)
    by_flags = oxel.backtest(daily, (on("lowTurn") | (on("deaPositive") & ~on("highTurn"))).to_numpy(),
                             on("highTurn").to_numpy(), hold=10)
    assert len(by_text.trades) > 5
    pd.testing.assert_frame_equal(by_text.trades, by_flags.trades)
    with pytest.raises(ValueError, match="unknown signal 'lowTurm'"):
        oxel.backtest(daily, "lowTurm")
    with pytest.raises(ValueError, match="column"):
        oxel.backtest(daily, "lowTurn and")


def test_many_instruments_pooled_with_equal_cash(daily):
    from conftest import perturbed

    a, b = daily.iloc[:1500], perturbed(daily, 3).iloc[500:2500]
    a.attrs["code"], b.attrs["code"] = "600000.SH", "600001.SH"
    both = oxel.backtest(pd.concat({"600000.SH": a, "600001.SH": b}), "lowTurn", "highTurn")
    alone = {k: oxel.backtest(v, "lowTurn", "highTurn") for k, v in (("600000.SH", a), ("600001.SH", b))}
    for k, r in alone.items():
        pd.testing.assert_frame_equal(both.trades[both.trades["code"] == k].reset_index(drop=True),
                                      r.trades)
        pd.testing.assert_series_equal(both.equity[k].dropna().loc[r.equity.index], r.equity[k])
    pooled = both.equity["pooled"]
    # before b's first bar its equity is its cash; after a's last bar a's last value carries on
    assert pooled.iloc[0] == alone["600000.SH"].equity["600000.SH"].iloc[0] + 1e6
    assert pooled.iloc[-1] == pytest.approx(alone["600000.SH"].equity["600000.SH"].iloc[-1]
                                            + alone["600001.SH"].equity["600001.SH"].iloc[-1])
    # booleans on the stacked frame's rows: the same trades as the condition
    stacked = pd.concat({"600000.SH": a, "600001.SH": b})
    sig = oxel.signals(stacked, signals="lowTurn,highTurn", dtype="native")
    by_flags = oxel.backtest(stacked, sig["lowTurn"], sig["highTurn"])
    pd.testing.assert_frame_equal(by_flags.trades, both.trades)
    s = both.stats.loc["pooled"]
    assert s["trades"] == len(both.trades)
    assert s["total_return"] == pytest.approx(pooled.iloc[-1] / 2e6 - 1)


# ---------------------------------------------------------------- against a plain loop

def fen(x):
    return x.quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)


def dec(x):
    return Decimal(repr(float(x)))


def plain_backtest(bars, entry, exit_, hold, limit, cash, lot=100, commission="0.00025",
                   min_commission="5", stamp_duty="0.0005", transfer_fee="0.00001"):
    """The rules bar by bar, money in exact decimals: [(signal, entry, shares, exit signal,
    exit, costs, pnl)] by bar numbers, and the equity at every close."""
    rates = dict(c=Decimal(commission), m=Decimal(min_commission), s=Decimal(stamp_duty),
                 t=Decimal(transfer_fee))

    def costs(value, buy):
        out = max(fen(value * rates["c"]), rates["m"]) + fen(value * rates["t"])
        return out if buy else out + fen(value * rates["s"])

    o, c, v = (bars[k].to_numpy() for k in ("open", "close", "volume"))
    days = bars.index.normalize()
    cash = Decimal(str(cash))
    trades, equity = [], []
    pending_buy = pending_sell = None
    position = None  # (signal bar, entry bar, shares, buy cost)
    last_close, prev_day_close = None, None
    for t in range(len(bars)):
        if t > 0 and days[t] != days[t - 1]:
            prev_day_close = last_close
        traded = np.isfinite(o[t]) and o[t] > 0 and not v[t] <= 0
        up = down = None
        if limit and prev_day_close is not None and prev_day_close > 0:
            up = fen(prev_day_close * (1 + Decimal(str(limit))))
            down = fen(prev_day_close * (1 - Decimal(str(limit))))
        if pending_buy is not None and traded and (up is None or dec(o[t]) < up):
            price = dec(o[t])
            k = int(cash // (price * lot))
            while k > 0 and price * k * lot + costs(price * k * lot, True) > cash:
                k -= 1
            if k:
                value = price * k * lot
                cash -= value + costs(value, True)
                position = (pending_buy, t, k * lot, value + costs(value, True))
            pending_buy = None
        elif (pending_sell is not None and traded and (down is None or dec(o[t]) > down)
              and days[t] > days[position[1]]):
            s, f, shares, paid = position
            value = dec(o[t]) * shares
            cash += value - costs(value, False)
            trades.append((s, f, shares, pending_sell, t,
                           paid - dec(o[f]) * shares + costs(value, False),
                           value - costs(value, False) - paid))
            position = pending_sell = None
        if np.isfinite(c[t]):
            last_close = dec(c[t])
        if position is not None and pending_sell is None:
            if exit_[t] or (hold and t - position[1] + 1 >= hold):
                pending_sell = t
        elif position is None and pending_buy is None and entry[t]:
            pending_buy = t
        held = position[2] if position else 0
        equity.append(float(cash + (held * last_close if held else 0)))
    if position is not None:
        s, f, shares, paid = position
        trades.append((s, f, shares, pending_sell, None, paid - dec(o[f]) * shares,
                       shares * last_close - paid))
    return trades, np.array(equity)


def random_bars(rng, n, minute):
    """Prices of two decimals in a random walk, with opens at the limits, untraded bars and
    missing values; minute bars four a day."""
    if minute:
        days = pd.bdate_range("2023-01-02", periods=n // 4 + 1)
        index = pd.DatetimeIndex([d + pd.Timedelta(minutes=m) for d in days for m in (600, 630, 660, 690)][:n])
    else:
        index = pd.bdate_range("2020-01-01", periods=n)
    close = np.round(np.clip(20 * np.exp(np.cumsum(rng.normal(0, 0.03, n))), 1, 500), 2)
    prev = np.r_[close[0], close[:-1]]
    o = np.round(prev * rng.uniform(0.95, 1.05, n), 2)
    kind = rng.uniform(size=n)
    o = np.where(kind < 0.06, np.round(prev * 1.1, 2), o)              # at or near the limit up
    o = np.where((kind > 0.06) & (kind < 0.12), np.round(prev * 0.9, 2), o)  # at limit down
    o[rng.uniform(size=n) < 0.01] = np.nan
    close[rng.uniform(size=n) < 0.01] = np.nan
    volume = np.where(rng.uniform(size=n) < 0.03, 0.0, 1e5)
    frame = pd.DataFrame(dict(open=o, high=np.fmax(o, close), low=np.fmin(o, close), close=close,
                              volume=volume, amount=volume * 20 * 100),
                         index=pd.DatetimeIndex(index, name="timestamp"))
    frame.attrs["code"] = "600000.SH"
    return frame


@pytest.mark.parametrize("seed", range(12))
def test_random_bars_against_a_plain_loop(seed):
    rng = np.random.default_rng(seed)
    minute = seed % 3 == 2
    bars = random_bars(rng, 400, minute)
    entry = rng.uniform(size=400) < rng.choice([0.03, 0.1, 0.3])
    exit_ = rng.uniform(size=400) < rng.choice([0.0, 0.05, 0.2])
    hold = [None, 1, 3, 9][seed % 4]
    limit = [None, 0.2, 0, 0.05][(seed // 4) % 4]
    cash = [1_000_000, 30_000, 2_500][seed % 3]
    got = oxel.backtest(bars, entry, exit_, hold=hold, limit=limit, cash=cash)
    want, equity = plain_backtest(bars, entry, exit_, hold, 0.10 if limit is None else limit, cash)
    t = got.trades
    assert len(t) == len(want) and len(want) > 0
    at = {d: k for k, d in enumerate(bars.index)}
    for (_, row), (s, f, shares, xs, x, costs, pnl) in zip(t.iterrows(), want):
        assert at[row["signal_date"]] == s and at[row["entry_date"]] == f
        assert row["shares"] == shares
        assert (pd.isna(row["exit_signal_date"]) if xs is None else at[row["exit_signal_date"]] == xs)
        assert (pd.isna(row["exit_date"]) if x is None else at[row["exit_date"]] == x)
        assert row["costs"] == pytest.approx(float(costs), abs=1e-9)
        assert row["pnl"] == pytest.approx(float(pnl), abs=1e-6)
    np.testing.assert_allclose(got.equity["600000.SH"].to_numpy(), equity, rtol=1e-12)
    assert got.stats.loc["600000.SH", "total_return"] == pytest.approx(equity[-1] / cash - 1, abs=1e-12)


def test_plot_backtest_writes_a_png(tmp_path, daily):
    res = oxel.backtest(daily, "lowTurn", "highTurn")
    out = oxel.plot_backtest(res, tmp_path / "bt.png")
    assert (tmp_path / "bt.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and out == tmp_path / "bt.png"
