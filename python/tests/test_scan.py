"""oxel.scan: the emulator's screener, the same answer as `oxel scan`."""

import datetime
import io

import numpy as np
import pandas as pd
import pytest

import oxel
from conftest import DATA


def emulator_listing(emulator, *args):
    """`oxel scan`'s TSV listing as a DataFrame of text, and its exit status."""
    rc, out, err = emulator("scan", *args)
    assert rc in (0, 2), err
    return pd.read_csv(io.StringIO(out), sep="\t", dtype=str, keep_default_na=False), rc


def assert_same_listing(got, expected):
    assert list(got.columns[: len(expected.columns)]) == list(expected.columns)
    assert len(got) == len(expected)
    for c in ("code", "name", "period"):
        assert got[c].tolist() == expected[c].tolist(), c
    assert got["date"].dtype.kind == "M"
    assert got["date"].tolist() == pd.to_datetime(expected["date"]).tolist()
    assert got["close"].tolist() == [float(x) for x in expected["close"]]
    for c in expected.columns[5:-1]:  # the condition's signals, as floats that read back exactly
        assert got[c].tolist() == [np.float32(float(x)) for x in expected[c]], c
    assert [x or "" for x in got["exRights"]] == expected["exRights"].tolist()


@pytest.mark.parametrize("when,within,options", [
    ("deaPositive", 1, ()),
    ("highTurn", 40, ()),
    ("HIGHTURN or (lowTurn and not 81022)", 60, ()),
    ("upReqUp", 3, ("--req", "close")),
    ("lowTurn", 60, ("--volume-unit", "shares")),
    ("deaPositive", 2, ("--as-of", "2015-06-30")),
    ("highTurn or lowTurn", 30, ("--codes", "sh6*,6001??.SZ", "--period", "week")),
])
def test_scan_equals_the_emulators_scan(emulator, market, when, within, options):
    expected, rc = emulator_listing(emulator, market, "--when", when, "--within", within, *options)
    assert rc == 0
    opts = {k.lstrip("-").replace("-", "_"): v for k, v in zip(options[::2], options[1::2])}
    got = oxel.scan(market, when, within=within, jobs=3, **opts)
    assert len(expected) > 0, "the fixture should make the condition hold somewhere"
    assert_same_listing(got, expected)
    assert got.attrs["files"] == 24 and got.attrs["errors"] == []


def test_the_scan_reports_the_bar_it_found(market):
    got = oxel.scan(market, "highTurn", within=40)
    for row in got.itertuples():
        s = oxel.signals(row.path, signals="highTurn", values="host")["highTurn"].to_numpy()
        fired = s.nonzero()[0]
        assert fired[-1] == row.bar and row.bar >= len(s) - 40
        assert oxel.read_bars(row.path)["close"].iloc[row.bar] == row.close


def test_as_of_takes_a_date_or_a_timestamp(market):
    by_text = oxel.scan(market, "deaPositive", as_of="2015-06-30")
    by_stamp = oxel.scan(market, "deaPositive", as_of=pd.Timestamp("2015-06-30"))
    pd.testing.assert_frame_equal(by_text, by_stamp)
    assert len(by_text) > 0 and (by_text["date"] <= "2015-06-30").all()
    before = oxel.scan(market, "deaPositive", as_of=datetime.date(2010, 12, 31))
    assert len(before) == 0 and before.attrs["no_bar_yet"] == 24  # every file starts in 2011


def test_names_and_block_files(emulator, market, tmp_path):
    names = tmp_path / "names.csv"
    names.write_text("code,name\n600100.SH,First\nsz600101,Second\n")
    mine, theirs = tmp_path / "mine.blk", tmp_path / "theirs.blk"
    expected, _ = emulator_listing(emulator, market, "--when", "deaPositive", "--names", names,
                                   "--block", theirs)
    got = oxel.scan(market, "deaPositive", names=names, block=mine)
    assert_same_listing(got, expected)
    assert mine.read_bytes() == theirs.read_bytes() and mine.stat().st_size > 0


def test_unreadable_files_do_not_stop_the_scan(emulator, market, tmp_path):
    (tmp_path / "broken.csv").write_text("date,open\n")
    expected, rc = emulator_listing(emulator, market, tmp_path, "--when", "deaPositive")
    assert rc == 2
    with pytest.warns(UserWarning, match="1 of 25 files could not be read"):
        got = oxel.scan([market, tmp_path], "deaPositive")
    assert_same_listing(got, expected)
    assert len(got.attrs["errors"]) == 1 and "broken.csv" in got.attrs["errors"][0]


@pytest.mark.parametrize("kwargs,error", [
    (dict(when="noSuchSignal"), "unknown signal"),
    (dict(when="highTurn and"), "column 13"),
    (dict(when="highTurn", within=0), "within"),
    (dict(when="highTurn", jobs=0), "jobs"),
    (dict(when="highTurn", req="vwap"), "unknown column"),
    (dict(when="highTurn", as_of="yesterday"), "not a date"),
    (dict(when="highTurn", period="fortnight"), "unknown period"),
    (dict(when="highTurn", codes="sh60*,,sz00*"), "pattern"),
])
def test_bad_scan_arguments(market, kwargs, error):
    with pytest.raises(ValueError, match=error):
        oxel.scan(market, **kwargs)


def test_a_block_file_is_kept_when_no_file_could_be_read(tmp_path):
    (tmp_path / "sh600002.day").write_bytes(b"\x01" * 37)  # not whole records
    (tmp_path / "600003.SH.csv").write_text("date,open\n")
    block = tmp_path / "OXEL.blk"
    before = b"1600000\r\n0000151\r\n"
    for paths in (tmp_path / "mistyped", tmp_path):
        block.write_bytes(before)
        with pytest.warns(UserWarning) as caught:
            got = oxel.scan(paths, "highEma20", block=block)
        assert len(got) == 0 and got.attrs["errors"]
        assert block.read_bytes() == before
        assert f"{block} left as it was: no bar file could be read" in [
            str(w.message) for w in caught]


def test_a_new_block_file_is_written_with_a_warning(market, tmp_path):
    block = tmp_path / "new.blk"
    with pytest.warns(UserWarning, match="a new block file; the host shows only blocks made in it"):
        got = oxel.scan(market, "deaPositive", block=block)
    assert len(got) > 0 and block.stat().st_size > 0


def test_a_fifo_named_as_a_bar_file_is_reported_not_opened(market, tmp_path):
    import os
    os.mkfifo(tmp_path / "sh600009.day")  # opened, it would wait for a writer forever
    with pytest.warns(UserWarning, match="1 path gave no files"):
        got = oxel.scan([market, tmp_path], "deaPositive")
    assert got.attrs["errors"] == [
        f"{tmp_path / 'sh600009.day'}: not a regular file (a FIFO, socket or device); skipped"]
