"""oxel.scan: the emulator's screener, the same answer as `oxel scan`."""

import pytest

import oxel


def emulator_listing(emulator, *args):
    rc, out, err = emulator("scan", *args)
    assert rc in (0, 2), err
    return [tuple(line.split("\t")) for line in out.splitlines()], rc


@pytest.mark.parametrize("when,within,options", [
    ("deaPositive", 1, ()),
    ("highTurn", 40, ()),
    ("upReqUp", 3, ("--req", "close")),
    ("lowTurn", 60, ("--volume-unit", "shares")),
])
def test_scan_equals_the_emulators_scan(emulator, market, when, within, options):
    expected, rc = emulator_listing(emulator, market, "--signal", when, "--within", within, *options)
    assert rc == 0
    opts = dict(zip(options[::2], options[1::2]))
    got = oxel.scan(market, when, within=within, jobs=3, req=opts.get("--req", "volume"),
                    volume_unit=opts.get("--volume-unit", "auto"))
    assert expected, "the fixture should make the signal fire somewhere"
    assert [(c, d) for c, d, _ in expected] == list(zip(got["code"], got["date"]))
    assert [float(x) for _, _, x in expected] == got["close"].tolist()
    assert got.attrs["files"] == 24 and got.attrs["errors"] == []


def test_the_scan_reports_the_bar_it_found(market):
    got = oxel.scan(market, "highTurn", within=40)
    for row in got.itertuples():
        s = oxel.signals(row.path, signals="highTurn", values="host")["highTurn"].to_numpy()
        fired = s.nonzero()[0]
        assert fired[-1] == row.bar and row.bar >= len(s) - 40
        assert oxel.read_bars(row.path)["close"].iloc[row.bar] == row.close


def test_unreadable_files_do_not_stop_the_scan(emulator, market, tmp_path):
    (tmp_path / "broken.csv").write_text("date,open\n")
    expected, rc = emulator_listing(emulator, market, tmp_path, "--signal", "deaPositive")
    assert rc == 2
    with pytest.warns(UserWarning, match="1 of 25 files could not be read"):
        got = oxel.scan([market, tmp_path], "deaPositive")
    assert [c for c, _, _ in expected] == got["code"].tolist()
    assert len(got.attrs["errors"]) == 1 and "broken.csv" in got.attrs["errors"][0]


@pytest.mark.parametrize("kwargs,error", [
    (dict(when="noSuchSignal"), "unknown signal"),
    (dict(when="highTurn,lowTurn"), "one signal name"),
    (dict(when="highTurn", within=0), "within"),
    (dict(when="highTurn", jobs=0), "jobs"),
    (dict(when="highTurn", req="vwap"), "unknown column"),
])
def test_bad_scan_arguments(market, kwargs, error):
    with pytest.raises(ValueError, match=error):
        oxel.scan(market, **kwargs)
