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
