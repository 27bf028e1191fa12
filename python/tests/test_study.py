"""oxel.study on bars whose forward returns are known by hand."""

import math

import numpy as np
import pandas as pd
import pytest

import oxel
from oxel.study import forward_returns


def see_saw(n=8, start="2024-01-01"):
    """Closes 100, 101, 100, 101, ...: from a 100 the next close is exactly 1 % higher."""
    close = np.array([100.0, 101.0] * (n // 2))
    index = pd.date_range(start, periods=n, freq="D", name="timestamp")
    return pd.DataFrame(dict(open=close, high=close + 1, low=close - 1, close=close,
                             volume=np.full(n, 1000.0), amount=close * 1000 * 100), index=index)


def test_forward_returns_from_the_close():
    close = [10.0, 11.0, np.nan, 12.1, 0.0, 5.0]
    # 10 -> 11: +10 %; 11 -> NaN and NaN -> 12.1: none; 12.1 -> 0: -100 %; from 0: none.
    r = forward_returns(close, 1)
    np.testing.assert_allclose(r[[0, 3]], [0.1, -1.0])
    assert np.isnan(r[[1, 2, 4, 5]]).all()
    np.testing.assert_allclose(forward_returns(close, 3)[:1], [0.21])
    assert np.isnan(forward_returns(close, 6)).all()


def test_a_signal_that_always_precedes_a_rise_of_one_percent():
    bars = see_saw()
    signal = (bars["close"] == 100.0).to_numpy()  # bars 0, 2, 4, 6
    res = oxel.study(bars, signal, horizons=(1, 2), overlap="keep")
    h1 = res.summary.loc[1]
    # Horizon 1: four events, each +1 %. Baseline: bars 0..6, four +1 % and
    # three 101 -> 100, i.e. -1/101.
    up, down = 0.01, -1 / 101
    base_mean = (4 * up + 3 * down) / 7
    assert h1["events"] == 4 and h1["base_count"] == 7
    assert h1["mean"] == pytest.approx(up, rel=1e-12) and h1["median"] == pytest.approx(up, rel=1e-12)
    assert h1["positive"] == 1.0 and h1["base_positive"] == pytest.approx(4 / 7)
    assert h1["base_mean"] == pytest.approx(base_mean, rel=1e-12)
    assert h1["base_median"] == pytest.approx(up, rel=1e-12)  # the 4th of 7 sorted returns
    assert h1["diff"] == pytest.approx(up - base_mean, rel=1e-12)
    # Welch's t: the events have no spread, so t = diff / sqrt(var_base / 7).
    var_base = (4 * (up - base_mean) ** 2 + 3 * (down - base_mean) ** 2) / 6
    assert h1["t_welch"] == pytest.approx((up - base_mean) / math.sqrt(var_base / 7), rel=1e-9)
    # One return a date: the clustered variance 7/6 * sum(u^2) / 7^2 is var_base / 7 again.
    assert h1["t"] == pytest.approx(h1["t_welch"], rel=1e-9)
    # Horizon 2: every return is 0 (100 -> 100, 101 -> 101); event 6 has no bar 8.
    h2 = res.summary.loc[2]
    assert h2["events"] == 3 and h2["base_count"] == 6
    assert h2["mean"] == 0 and h2["diff"] == 0 and h2["positive"] == 0
    assert math.isnan(h2["t"])  # no spread on either side


def test_events_pooled_over_files_and_per_file(tmp_path):
    a, b = see_saw(8), see_saw(12, start="2023-01-01")
    b = b * 1.0
    b["close"] = np.array([100.0, 99.0] * 6)  # from a 100 the next close is 1 % lower
    signal = lambda bars: (bars["close"] == 100.0).to_numpy()
    a.attrs["code"], b.attrs["code"] = "A", "B"
    res = oxel.study([a, b], signal, horizons=(1,), overlap="keep")
    per = res.per_file
    assert per.loc[("A", 1), "events"] == 4 and per.loc[("B", 1), "events"] == 6
    assert per.loc[("A", 1), "mean"] == pytest.approx(0.01)
    assert per.loc[("B", 1), "mean"] == pytest.approx(-0.01)
    pooled = res.summary.loc[1]
    assert pooled["events"] == 10
    assert pooled["mean"] == pytest.approx((4 * 0.01 - 6 * 0.01) / 10)
    assert pooled["positive"] == pytest.approx(0.4)
    assert pooled["base_count"] == 7 + 11
    assert len(res.returns[1]["events"]) == 10


def test_a_named_signal_equals_its_values(market):
    files = sorted(market.rglob("*.csv"))[:3]
    by_name = oxel.study(files, "lowTurn", horizons=(1, 5))
    for f in files:
        bars = oxel.read_bars(f)
        values = oxel.signals(bars, signals="lowTurn")["lowTurn"]
        alone = oxel.study(bars, values.to_numpy(), horizons=(1, 5)).summary
        got = by_name.per_file.xs(str(f), level="file")
        pd.testing.assert_frame_equal(got, alone)
    assert by_name.summary["events"].sum() > 0


def test_plot_study_writes_a_png(tmp_path):
    bars = see_saw(40)
    res = oxel.study(bars, (bars["close"] == 100.0).to_numpy(), horizons=(1, 5, 20))
    out = oxel.plot_study(res, tmp_path / "study.png")
    data = (tmp_path / "study.png").read_bytes()
    assert out == tmp_path / "study.png"
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    # three panels of histograms and one of the cumulative return, 4.2 x 3.6 inches at 100 dpi
    assert (width, height) == (1680, 360)


@pytest.mark.parametrize("kwargs,error", [
    (dict(signal="noSuchSignal"), "unknown signal"),
    (dict(signal=np.zeros(3)), "values for 8 bars"),
    (dict(signal="lowTurn", horizons=(0,)), "horizons"),
])
def test_bad_study_arguments(kwargs, error):
    with pytest.raises(ValueError, match=error):
        oxel.study(see_saw(), **kwargs)


def test_overlapping_events_are_dropped_within_h_bars_of_a_kept_one():
    # Rising closes, so every bar has forward returns. Events at 0, 1, 2, 5, 6, 12 with h = 5:
    # 0 is kept; 1, 2 and 5 lie within 5 bars after it; 6 is 6 bars after 0: kept; 12 is 6
    # after 6: kept. With h = 1: 0 kept, 1 dropped, 2 kept, 5 kept, 6 dropped, 12 kept.
    n = 30
    close = 100 * 1.01 ** np.arange(n)
    bars = pd.DataFrame(dict(open=close, high=close, low=close, close=close, volume=1000.0,
                             amount=close * 1e5), index=pd.date_range("2024-01-01", periods=n, name="timestamp"))
    signal = np.zeros(n)
    signal[[0, 1, 2, 5, 6, 12]] = 1
    res = oxel.study(bars, signal, horizons=(1, 5))
    assert res.summary.loc[5, "events"] == 3 and res.summary.loc[5, "dropped"] == 3
    assert res.summary.loc[1, "events"] == 4 and res.summary.loc[1, "dropped"] == 2
    ev = res.events.set_index(["horizon", "date"])
    assert ev.loc[5, "kept"].tolist() == [True, False, False, False, True, True]
    assert ev.loc[1, "kept"].tolist() == [True, False, True, True, False, True]
    np.testing.assert_allclose(ev.loc[5, "return"], 1.01 ** 5 - 1, rtol=1e-12)
    keep = oxel.study(bars, signal, horizons=(1, 5), overlap="keep")
    assert keep.summary["events"].tolist() == [6, 6] and keep.summary["dropped"].tolist() == [0, 0]
    with pytest.raises(ValueError, match="unknown overlap"):
        oxel.study(bars, signal, overlap="merge")


def test_the_clustered_variance_worked_by_hand():
    from oxel.study import _clustered_var

    # x = 1, 3 on one date and -2 on another: mean 2/3, deviations 1/3, 7/3, -8/3; the dates'
    # sums 8/3 and -8/3, squares 128/9, over n^2 = 9, times G / (G - 1) = 2: 256/81.
    assert _clustered_var(np.array([1.0, 3.0, -2.0]), np.array(["a", "a", "b"])) == pytest.approx(256 / 81)
    assert math.isnan(_clustered_var(np.array([1.0, 3.0]), np.array(["a", "a"])))


def test_the_same_events_in_two_instruments_on_the_same_dates_are_not_new_evidence(daily):
    one = oxel.study(daily, "lowTurn", overlap="keep")
    twice = oxel.study({"a": daily, "b": daily}, "lowTurn", overlap="keep")
    # Doubling every return doubles each date's sum and n: the clustered t cannot move,
    # while Welch's t, counting the copies as independent, grows by about the root of 2.
    np.testing.assert_allclose(twice.summary["t"], one.summary["t"], rtol=1e-9)
    np.testing.assert_allclose(twice.summary["t_welch"] / one.summary["t_welch"], math.sqrt(2), rtol=0.01)
    assert (twice.summary["events"] == 2 * one.summary["events"]).all()
    assert (twice.summary["dates"] == one.summary["dates"]).all()


def test_the_cumulative_return_around_the_events():
    # See-saw closes 100, 101, ...; events at the 100s (bars 0, 2, 4, 6); horizon 2 keeps 0 and
    # 4 (2 is within 2 bars of 0; 6 has no bar 8). From a 100: one bar later 101 (+1 %), two
    # later 100 (0), one before 101 (+1 %: only event 4 has a bar before).
    bars = see_saw()
    res = oxel.study(bars, (bars["close"] == 100.0).to_numpy(), horizons=(2,), before=1)
    car = res.car
    assert car.index.tolist() == [-1, 0, 1, 2]
    np.testing.assert_allclose(car["events"], [0.01, 0, 0.01, 0], atol=1e-15)
    assert car["count"].tolist() == [1, 2, 2, 2]
    # the baseline over every bar: from a 101 one bar later is -1/101
    assert car.loc[1, "baseline"] == pytest.approx((4 * 0.01 + 3 * (-1 / 101)) / 7)
    assert car.loc[1, "diff"] == pytest.approx(car.loc[1, "events"] - car.loc[1, "baseline"])


def test_plot_study_says_what_the_clipped_bins_hold():
    from oxel.study import _figure

    rng = np.random.default_rng(1)
    n = 2000
    close = 100 * np.exp(np.cumsum(rng.normal(0, 0.01, n)))
    close[1001] = close[1000] * 2.8  # one event's +180 %
    bars = pd.DataFrame(dict(open=close, high=close, low=close, close=close, volume=1000.0,
                             amount=close * 1e5), index=pd.date_range("2015-01-01", periods=n, name="timestamp"))
    signal = np.zeros(n)
    signal[[100, 400, 1000, 1500]] = 1
    res = oxel.study(bars, signal, horizons=(1,))
    texts = [t.get_text() for t in _figure(res, 60).axes[0].texts]
    hi = np.percentile(np.concatenate([res.returns[1]["events"], res.returns[1]["baseline"]]) * 100, 99.5)
    assert f"signal: 1 > {hi:+.1f}%\n(to +180.0%)" in texts
    # the baseline's tails: 0.5 % of 1999 returns on each side, about 10
    assert any(t.startswith("all: ") and "<" in t for t in texts)
