"""Bars as pandas users hold them: many instruments in one frame, the order of the bars,
column spellings, the accessor, native dtypes, the package's version."""

import re
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import oxel
from conftest import DATA, REPO, perturbed


def same(a, b):
    """Equal bit for bit, NaN included."""
    a, b = np.ascontiguousarray(a), np.ascontiguousarray(b)
    assert a.dtype == b.dtype and a.shape == b.shape
    if a.dtype.kind == "f":
        assert np.array_equal(a.view(np.uint8), b.view(np.uint8))
    else:
        assert np.array_equal(a, b)


@pytest.fixture(scope="module")
def three(daily):
    return {"600000.SH": daily.iloc[:900], "600001.SH": perturbed(daily, 1).iloc[200:1400],
            "000151.SZ": oxel.read_bars(DATA / "000151.SZ.day.csv")}


# ---------------------------------------------------------------- bars out of order

def orders(frame):
    """{case: (bars, the first offending row, its date, the previous bar's)} worked by hand."""
    f = frame.iloc[:6]
    d = [t.strftime("%Y-%m-%d") for t in f.index]
    return {
        "reversed": (f.iloc[::-1], 1, d[4], d[5]),
        "duplicated": (f.iloc[[0, 1, 2, 2, 3, 4]], 3, d[2], d[2]),
        "unsorted": (f.iloc[[0, 1, 3, 2, 4, 5]], 3, d[2], d[3]),
    }


def as_kind(frame, kind):
    if kind == "DataFrame":
        return frame
    if kind == "record array":
        return frame.reset_index().to_records(index=False)
    return {"date": frame.index.to_numpy(), **{c: frame[c].to_numpy() for c in frame.columns}}


@pytest.mark.parametrize("kind", ["DataFrame", "record array", "dict of arrays"])
@pytest.mark.parametrize("case", ["reversed", "duplicated", "unsorted"])
def test_bars_out_of_order_are_refused_naming_the_first_row(daily, case, kind):
    bars, row, date, previous = orders(daily)[case]
    # named by the file the bars came from, as the readers name it
    where = bars.attrs["source"] if kind == "DataFrame" else "bars"
    message = (f"{where}: row {row}: date {date} is not after the previous bar's {previous} "
               "(bars must be oldest first, one per date)")
    with pytest.raises(ValueError, match=re.escape(message)):
        oxel.signals(as_kind(bars, kind))
    if kind == "DataFrame":
        with pytest.raises(ValueError, match=re.escape(message)):
            oxel.study(bars, "lowTurn")
        with pytest.raises(ValueError, match=re.escape(message)):
            oxel.study(bars, np.zeros(len(bars)))  # values given: no signals computed, still checked
        with pytest.raises(ValueError, match=re.escape(message)):
            oxel.backtest(bars, "lowTurn")


def test_timestamps_of_records_and_dicts_index_the_answer(daily):
    want = oxel.signals(daily)
    for kind in ("record array", "dict of arrays"):
        got = oxel.signals(as_kind(daily, kind))
        assert got.index.equals(daily.index)
        same(got.to_numpy(), want.to_numpy())


def test_out_of_order_within_one_instrument_of_many(three):
    bad = dict(three)
    bad["600001.SH"] = bad["600001.SH"].iloc[[0, 2, 1]]
    stacked = pd.concat(bad)
    with pytest.raises(ValueError, match=r"bars: 600001\.SH: row 2: date"):
        oxel.signals(stacked)
    # the same timestamps in different instruments are no fault
    oxel.signals(pd.concat({"a": three["600000.SH"], "b": three["600000.SH"]}))


# ---------------------------------------------------------------- many instruments

@pytest.mark.parametrize("values", ["exact", "host"])
def test_a_stacked_frame_equals_per_instrument_calls(three, values):
    stacked = pd.concat(three)
    got = oxel.signals(stacked, values=values)
    assert got.index.equals(stacked.index)
    for code, bars in three.items():
        alone = oxel.signals(bars, values=values)
        same(got.loc[code].to_numpy(), alone.to_numpy())
    # a frame sorted by date across instruments: the same rows, in the frame's order
    by_date = stacked.swaplevel().sort_index().swaplevel()
    interleaved = oxel.signals(by_date, values=values)
    assert interleaved.index.equals(by_date.index)
    same(interleaved.loc[stacked.index].to_numpy(), got.to_numpy())


def test_levels_of_three_and_a_period(three):
    stacked = pd.concat({("sh", k): v for k, v in three.items() if k.endswith("SH")})
    got = oxel.signals(stacked, signals="highTurn,lowEma20")
    same(got.loc[("sh", "600001.SH")].to_numpy(),
         oxel.signals(three["600001.SH"], signals="highTurn,lowEma20").to_numpy())
    weekly = oxel.signals(pd.concat(three), period="week", values="host")
    for code, bars in three.items():
        alone = oxel.signals(bars, period="week", values="host")
        assert weekly.loc[code].index.equals(alone.index)
        same(weekly.loc[code].to_numpy(), alone.to_numpy())


def test_a_dict_of_frames_gives_a_dict(three):
    got = oxel.signals(three, signals="live", dtype="native")
    assert list(got) == list(three)
    for code, bars in three.items():
        pd.testing.assert_frame_equal(got[code], oxel.signals(bars, dtype="native"), check_exact=True)


# ---------------------------------------------------------------- spellings, accessor, dtype

def test_column_spellings_of_data_sources(daily):
    want = oxel.signals(daily)
    for names in (dict(open="Open", high="High", low="Low", close="Close", volume="Volume", amount="Amount"),
                  dict(volume="vol", amount="amt"),
                  dict(open="开盘", high="最高", low="最低", close="收盘", volume="成交量", amount="成交额")):
        got = oxel.signals(daily.rename(columns=names))
        same(got.to_numpy(), want.to_numpy())
    with pytest.raises(ValueError) as e:
        oxel.signals(daily.drop(columns="amount").rename(columns={"volume": "vol"}))
    # the two signals that read amount, found by computing with two amounts; the spellings listed
    assert "no amount column; amount is read by pullbackRiseFirst, downOnAmountFirst" in str(e.value)
    assert "amount/amt/money/turnover" in str(e.value)
    with pytest.raises(ValueError, match="no amount column; amount is read by pullbackRiseFirst"):
        oxel.signals(pd.concat({"a": daily, "b": daily}).drop(columns="amount"))


def test_the_accessor_gives_the_functions_answers(daily, three):
    pd.testing.assert_frame_equal(daily.oxel.signals("highTurn", values="host"),
                                  oxel.signals(daily, "highTurn", values="host"))
    stacked = pd.concat(three)
    pd.testing.assert_frame_equal(stacked.oxel.signals(), oxel.signals(stacked))
    a, b = daily.oxel.study("lowTurn"), oxel.study(daily, "lowTurn")
    pd.testing.assert_frame_equal(a.summary, b.summary)
    a, b = daily.oxel.backtest("lowTurn", "highTurn"), oxel.backtest(daily, "lowTurn", "highTurn")
    pd.testing.assert_frame_equal(a.trades, b.trades)
    pd.testing.assert_frame_equal(a.stats, b.stats)


@pytest.mark.parametrize("values", ["exact", "host"])
def test_native_dtypes_follow_the_table(daily, values):
    floats = oxel.signals(daily, signals="all", values=values)
    native = oxel.signals(daily, signals="all", values=values, dtype="native")
    table = oxel.positions().set_index("name")
    for name in floats.columns:
        kind, f, got = table.loc[name, "value"], floats[name].to_numpy(np.float64), native[name]
        filled = np.nan_to_num(f, nan=0.0)
        if kind.startswith("flag"):
            assert got.dtype == bool
            same(got.to_numpy(), filled != 0)
        elif kind.startswith("sign"):
            assert got.dtype == np.int8 and set(np.unique(got)) <= {-1, 0, 1}
            same(got.to_numpy().astype(np.float64), filled)
        elif kind.startswith("count"):
            assert got.dtype.kind == "i" and got.min() >= 0 and got.max() <= table.loc[name, "count_max"]
            same(got.to_numpy().astype(np.float64), filled)
        else:
            assert got.dtype == np.float64
            same(got.to_numpy(), f)
    with pytest.raises(ValueError, match="unknown dtype"):
        oxel.signals(daily, dtype="int")


@pytest.mark.parametrize("values", ["exact", "host"])
def test_native_dtypes_of_many_bars_equal_those_of_few(daily, values, monkeypatch):
    # From many bars on the native columns come from two asks of the core (the lines as they
    # are, the flags, signs and counts as the host's floats): the same columns, bit for bit,
    # as from the one ask, here on bars with gaps, a zero and negative volume and a huge amount.
    bars = perturbed(daily, 9).reset_index(drop=True)
    rng = np.random.default_rng(4)
    for c in bars.columns:
        bars.loc[rng.choice(len(bars), 25, replace=False), c] = np.nan
    bars.loc[rng.choice(len(bars), 5, replace=False), "volume"] = [0.0, -0.0, -5.0, 1e300, np.inf]
    bars.loc[rng.choice(len(bars), 3, replace=False), "amount"] = [1e300, -np.inf, 0.0]
    for signals in ("all", "lowTurn,reqChangePct,highTurn,quiet3"):
        one = oxel.signals(bars, signals=signals, values=values, dtype="native")
        monkeypatch.setattr(oxel._signals, "_NATIVE_SPLIT_BARS", 1)
        two = oxel.signals(bars, signals=signals, values=values, dtype="native")
        monkeypatch.undo()
        assert list(two.columns) == list(one.columns) and two.attrs == one.attrs
        for name in one.columns:
            same(two[name].to_numpy(), one[name].to_numpy())


def test_messages_no_signals_and_column_lengths(daily):
    with pytest.raises(ValueError, match="no signals were asked for"):
        oxel.signals(daily, signals=[])
    with pytest.raises(ValueError, match="no signals were asked for"):
        oxel.signals(daily, signals=" , ")
    cols = {c: daily[c].to_numpy() for c in daily.columns}
    cols["low"] = cols["low"][:-1]
    with pytest.raises(ValueError, match=r"^bars: column low has 2999 values, close has 3000$"):
        oxel.signals(cols)


# ---------------------------------------------------------------- the package

def test_the_version_is_the_projects():
    project = re.search(r"project\(oxel VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text()).group(1)
    assert oxel.__version__ == project
    declared = (REPO / "python" / "pyproject.toml").read_text()
    assert f'version = "{project}"' in declared
    for need in ('"wheel"', '"pybind11', '"numpy"'):
        assert need in declared.split("[project]")[0]


def test_scan_dates_are_datetimes(market):
    hits = oxel.scan(market, "highTurn or lowTurn", within=300)
    assert len(hits) and hits["date"].dtype.kind == "M"
    minute = oxel.scan(DATA / "600000.SH.1min.csv", "deaPositive or not deaPositive")
    assert minute["date"].iloc[0] == oxel.read_bars(DATA / "600000.SH.1min.csv").index[-1]


@pytest.mark.parametrize("what,call", [
    ("studying", lambda m, **k: oxel.study(m, "lowTurn", **k)),
    ("backtesting", lambda m, **k: oxel.backtest(m, "lowTurn", "highTurn", **k)),
])
def test_progress_over_many_files(market, capsys, what, call):
    call(market)
    assert capsys.readouterr().err == ""
    call(market, progress=True)
    err = capsys.readouterr().err
    # the scan's bar: 30 marks, 24 files
    assert f"{what} [{'#' * 30}] 24/24" in err and f"{what} [{'#' * 3}{' ' * 27}] 3/24" in err
