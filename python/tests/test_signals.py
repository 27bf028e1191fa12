"""oxel.positions and oxel.signals: the host's values bit for bit, the exact ones, the inputs."""

import io
import threading

import numpy as np
import pandas as pd
import pytest

import oxel
from conftest import BUNDLED, DATA, bits


def emulator_values(emulator, path, *options):
    """The emulator's `run --signals all --out -` as float32 columns."""
    rc, out, err = emulator("run", path, "--signals", "all", "--out", "-", *options)
    assert rc == 0, err
    # %.9g reads back as the same float through the nearest double.
    frame = pd.read_csv(io.StringIO(out), index_col=0, float_precision="round_trip")
    return frame.astype(np.float64).astype(np.float32)


def test_positions_match_the_emulators_list(emulator):
    rc, out, err = emulator("list")
    assert rc == 0, err
    listed = [line.split("\t") for line in out.splitlines()]
    table = oxel.positions()
    assert list(table.columns[:4]) == ["position", "token", "name", "kind"]
    assert [[str(p), str(t), n] for p, t, n in table[["position", "token", "name"]].itertuples(index=False)] == [
        row[:3] for row in listed]
    kinds = dict(zip(table["name"], table["kind"]))
    # Worked from the table's layout: 24 to 34 are the direct set, reservedNN answer zeros.
    assert kinds["upReqUp"] == "direct" and kinds["lowNoReqFirst"] == "direct"
    assert kinds["highTurn"] == "engine"
    assert all((k == "reserved") == n.startswith("reserved") for n, k in kinds.items())


def test_positions_carry_the_reference_of_list_long(emulator):
    rc, out, err = emulator("list", "--long")
    assert rc == 0, err
    # one line per position; a long reading may go on in indented lines
    rows = [line.split() for line in out.splitlines()[1:] if line[:1].isdigit()]
    assert len(rows) == len(oxel.positions())
    table = oxel.positions().set_index("name")
    for row in rows:
        name = row[2]
        entry = table.loc[name]
        # list --long prints the kind of value, then the warm-up as "bar N" (or "never")
        assert " ".join(row[3:3 + len(entry["value"].split())]) == entry["value"], name
        if entry["kind"] != "reserved":
            assert f"bar {entry['warmup']}" in " ".join(row), name
            assert entry["reading"] and entry["reading"].split()[0] in row, name
        assert entry["request"] == (entry["kind"] == "direct")
    # Worked from the definitions: only the overheat count reads volume in its own unit,
    # and its count over the last five bars ranges from 0 to 5.
    assert table.loc[table["volume_unit"]].index.tolist() == ["overheatOrUpCount5"]
    assert table.loc["overheatOrUpCount5", "count_max"] == 5


@pytest.mark.parametrize("path,options", [(p, ()) for p in BUNDLED] + [
    (DATA / "000151.SZ.day.csv", ("--req", "amount", "--volume-unit", "lots")),
])
def test_exact_values_equal_the_emulators_exact_run(emulator, path, options):
    rc, out, err = emulator("run", path, "--signals", "all", "--values", "exact", "--out", "-", *options)
    assert rc == 0, err
    # Missing values are empty cells; each double is printed so that it reads back the same.
    expected = pd.read_csv(io.StringIO(out), index_col=0, float_precision="round_trip")
    opts = dict(zip(options[::2], options[1::2]))
    got = oxel.signals(oxel.read_bars(path), signals="all", values="exact",
                       req=opts.get("--req", "volume"), volume_unit=opts.get("--volume-unit", "auto"))
    assert (got.dtypes == np.float64).all()
    assert len(got) == len(expected)
    for name in got.columns:
        want = expected[name].to_numpy(np.float64)
        np.testing.assert_array_equal(np.isnan(got[name].to_numpy()), np.isnan(want), err_msg=name)
        keep = ~np.isnan(want)
        np.testing.assert_array_equal(got[name].to_numpy()[keep].view(np.uint64),
                                      want[keep].view(np.uint64), err_msg=name)


@pytest.mark.parametrize("path,options", [(p, ()) for p in BUNDLED] + [
    (DATA / "000151.SZ.day.csv", ("--req", "close")),
    (DATA / "000151.SZ.day.csv", ("--req", "amount", "--volume-unit", "lots")),
    (DATA / "600000.SH.day.csv", ("--req", "high", "--volume-unit", "shares")),
])
def test_host_values_equal_the_emulator_bit_for_bit(emulator, path, options):
    expected = emulator_values(emulator, path, *options)
    opts = dict(zip(options[::2], options[1::2]))
    got = oxel.signals(oxel.read_bars(path), signals="all", values="host",
                       req=opts.get("--req", "volume"), volume_unit=opts.get("--volume-unit", "auto"))
    assert list(got.columns) == list(expected.columns)
    assert (got.dtypes == np.float32).all()
    assert len(got) == len(expected)
    for name in expected.columns:
        np.testing.assert_array_equal(bits(got[name]), bits(expected[name]), err_msg=name)


def test_exact_values_rounded_as_the_host_rounds_give_the_host_values(daily):
    # On bars that floats hold exactly and volume already in the host's unit,
    # the exact path sees the very doubles the host's path sees, so NaN -> 0
    # and rounding to float must give the host's answer.
    bars = daily.astype(np.float32).astype(np.float64)
    exact = oxel.signals(bars, signals="all", volume_unit="lots")
    host = oxel.signals(bars, signals="all", volume_unit="lots", values="host")
    assert (exact.dtypes == np.float64).all()
    rounded = exact.fillna(0).astype(np.float32)
    for name in host.columns:
        np.testing.assert_array_equal(bits(rounded[name]), bits(host[name]), err_msg=name)


def test_missing_values_are_nan_exactly_and_zero_for_the_host():
    # The request series' percent change, worked by hand: 100 -> 110 is +10,
    # 110 -> 66 is -40, 66 -> 0 is -100, after 0 the change is 0, a missing
    # value after a positive one is missing; bar 0 has no previous value: 0.
    req = np.array([100.0, 110.0, 66.0, 0.0, 50.0, np.nan])
    n = len(req)
    bars = dict(open=req, high=np.full(n, 12.0), low=np.full(n, 10.0), close=np.full(n, 11.0),
                volume=np.full(n, 1000.0), amount=np.full(n, 11000.0))
    exact = oxel.signals(bars, signals="reqChangePct", req="open", volume_unit="lots")
    host = oxel.signals(bars, signals="reqChangePct", req="open", volume_unit="lots", values="host")
    assert isinstance(exact.index, pd.RangeIndex) and len(exact) == n
    np.testing.assert_allclose(exact["reqChangePct"].to_numpy()[:5], [0, 10, -40, -100, 0], rtol=1e-12)
    assert np.isnan(exact["reqChangePct"].iloc[5])
    assert host["reqChangePct"].tolist() == [0, 10, -40, -100, 0, 0]


def test_inputs_a_dataframe_a_mapping_and_a_path_agree(daily):
    by_path = oxel.signals(DATA / "600000.SH.day.csv", values="host")
    by_frame = oxel.signals(daily, values="host")
    shuffled = daily[["amount", "close", "volume", "open", "low", "high"]].rename(columns=str.upper)
    by_upper = oxel.signals(shuffled, values="host")
    by_arrays = oxel.signals({c: daily[c].to_numpy() for c in daily.columns}, values="host")
    by_matrix = oxel.signals(daily[["open", "high", "low", "close", "volume", "amount"]].to_numpy(),
                             values="host")
    by_records = oxel.signals(daily.to_records(index=False), values="host")
    for other in (by_frame, by_upper):
        pd.testing.assert_frame_equal(by_path, other)
    for other in (by_arrays, by_matrix, by_records):
        np.testing.assert_array_equal(other.to_numpy(), by_frame.to_numpy())
    assert by_frame.index.equals(daily.index)
    assert by_frame.attrs["code"] == "600000.SH" and by_frame.attrs["volume_unit"] == "shares"


def test_volume_in_shares_is_fed_in_lots(daily):
    # Shares are divided by 100 for the host: the same bars in lots give the same answers.
    lots = daily.copy()
    lots["volume"] = daily["volume"] / 100
    for values in ("exact", "host"):
        a = oxel.signals(daily, volume_unit="shares", values=values)
        b = oxel.signals(lots, volume_unit="lots", values=values)
        pd.testing.assert_frame_equal(a, b.set_axis(a.index), check_exact=True, check_like=False,
                                      check_flags=False, check_freq=False, obj=values)


def test_signal_choice():
    live = oxel.signals(DATA / "000151.SZ.day.csv", signals="live")
    table = oxel.positions()
    assert list(live.columns) == table.loc[table["kind"] != "reserved", "name"].tolist()
    picked = oxel.signals(DATA / "000151.SZ.day.csv", signals="lowTurn, highTurn,lowTurn")
    assert list(picked.columns) == ["lowTurn", "highTurn"]
    pd.testing.assert_frame_equal(picked, live[["lowTurn", "highTurn"]], check_flags=False)


@pytest.mark.parametrize("call,error", [
    (lambda b: oxel.signals(b, signals="noSuchSignal"), "unknown signal 'noSuchSignal'"),
    (lambda b: oxel.signals(b, values="float"), "unknown values"),
    (lambda b: oxel.signals(b, req="vwap"), "unknown column 'vwap'"),
    (lambda b: oxel.signals(b, volume_unit="hands"), "unknown volume unit"),
    (lambda b: oxel.signals(b.drop(columns=["amount", "open"])), "no open, amount columns"),
    (lambda b: oxel.signals({**{c: b[c].to_numpy() for c in b.columns}, "low": b["low"].to_numpy()[:-1]}),
     "column low"),
    (lambda b: oxel.signals([1, 2, 3]), "expected a DataFrame"),
])
def test_bad_arguments_say_what_is_wrong(daily, call, error):
    with pytest.raises((ValueError, TypeError), match=error):
        call(daily)


def test_empty_bars_give_an_empty_frame():
    empty = {c: np.array([]) for c in ("open", "high", "low", "close", "volume", "amount")}
    for values in ("exact", "host"):
        got = oxel.signals(empty, signals="highTurn,upReqUp", volume_unit="lots", values=values)
        assert got.shape == (0, 2)


def test_an_undecided_volume_unit_warns_and_passes_volume_as_it_is(daily):
    odd = daily.copy()
    odd["amount"] = odd["volume"] * odd["close"] * 10  # a ratio of 10: neither shares nor lots
    with pytest.warns(UserWarning, match="cannot tell whether volume counts shares or lots"):
        got = oxel.signals(odd, values="host")
    assert got.attrs["volume_unit"] == "auto"
    as_is = oxel.signals(odd, values="host", volume_unit="lots")
    pd.testing.assert_frame_equal(got, as_is, check_flags=False)


def test_the_bars_are_read_in_place_and_left_as_they_were(daily):
    # The core reads the caller's columns without a copy (volume in shares is divided into
    # a copy of its own): they must come back untouched, in either kind of values.
    matrix = daily[["open", "high", "low", "close", "volume", "amount"]].to_numpy()
    frame = daily.copy()
    before = (matrix.copy(), frame.copy())
    for values in ("exact", "host"):
        for unit in ("shares", "lots", "auto"):
            oxel.signals(matrix, values=values, volume_unit=unit)
            oxel.signals(frame, values=values, volume_unit=unit, req="volume")
    np.testing.assert_array_equal(matrix, before[0])
    pd.testing.assert_frame_equal(frame, before[1], check_exact=True)


def test_results_have_columns_of_their_own(daily):
    # The columns' Index is made once per set of names: naming one result's columns (or
    # changing them) must not reach another result.
    a = oxel.signals(daily, signals="lowTurn,highTurn")
    a.columns.name = "signal"
    b = oxel.signals(daily, signals="lowTurn,highTurn")
    assert b.columns.name is None and list(b.columns) == ["lowTurn", "highTurn"]
    b.columns = ["x", "y"]
    assert list(oxel.signals(daily, signals="lowTurn,highTurn").columns) == ["lowTurn", "highTurn"]


@pytest.mark.parametrize("change,why", [
    (lambda f: f.assign(amount=f["volume"] * f["close"] * 10), "(median amount / (volume x close) = 10)"),
    (lambda f: f.assign(close=0.0), "(every close is zero, negative or missing)"),
    (lambda f: f.assign(close=-f["close"]), "(every close is zero, negative or missing)"),
    (lambda f: f.assign(volume=0.0), "(no bar with a positive close has a positive volume)"),
])
def test_the_volume_unit_warning_says_why(daily, change, why):
    with pytest.warns(UserWarning) as caught:
        oxel.signals(change(daily.copy()), signals="highTurn", values="host")
    messages = [str(w.message) for w in caught]
    assert any("cannot tell whether volume counts shares or lots " + why in m for m in messages), messages
    assert not any("nan" in m for m in messages), messages


def test_threads_in_parallel_give_the_serial_answers(market):
    files = sorted(market.rglob("*.csv"))[:8] + BUNDLED
    serial = {f: oxel.signals(f, signals="all", values="host") for f in files}
    results, errors = {}, []
    barrier = threading.Barrier(len(files))

    def work(f):
        try:
            barrier.wait()
            for _ in range(3):
                results[f] = oxel.signals(f, signals="all", values="host")
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(f,)) for f in files]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    for f in files:
        np.testing.assert_array_equal(bits(results[f].to_numpy()), bits(serial[f].to_numpy()), err_msg=str(f))


@pytest.mark.parametrize("path,period", [
    (DATA / "600000.SH.1min.csv", "5min"),
    (DATA / "600000.SH.1min.csv", "60min"),
    (DATA / "600000.SH.1min.csv", "day"),
    (DATA / "600000.SH.day.csv", "week"),
    (DATA / "000151.SZ.day.csv", "month"),
])
def test_a_longer_period_equals_the_emulators_period(emulator, path, period):
    expected = emulator_values(emulator, path, "--period", period)
    by_path = oxel.signals(path, signals="all", values="host", period=period)
    by_frame = oxel.signals(oxel.read_bars(path), signals="all", values="host", period=period)
    assert len(by_path) == len(expected) < len(oxel.read_bars(path))
    for name in expected.columns:
        np.testing.assert_array_equal(bits(by_path[name]), bits(expected[name]), err_msg=name)
    pd.testing.assert_frame_equal(by_frame, by_path, check_flags=False)
    assert by_path.index.strftime("%Y-%m-%d %H:%M").tolist() == [
        d if len(d) > 10 else d + " 00:00" for d in expected.index]
    assert oxel.read_bars(path, period).attrs["period"] == period


def test_names_in_any_case_and_tokens():
    got = oxel.signals(DATA / "000151.SZ.day.csv", signals="HIGHTURN, 81009")
    assert list(got.columns) == ["highTurn", "lowTurn"]
    with pytest.raises(ValueError, match="did you mean"):
        oxel.signals(DATA / "000151.SZ.day.csv", signals="highTurm")
    with pytest.raises(ValueError, match="unknown period"):
        oxel.signals(DATA / "000151.SZ.day.csv", period="fortnight")
