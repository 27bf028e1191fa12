"""oxel.dask on a LocalCluster of two worker processes, against oxel.scan and oxel.signals."""

import pandas as pd
import pytest

distributed = pytest.importorskip("distributed")

import oxel
import oxel.dask


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster:
        with distributed.Client(cluster) as c:
            yield c


def test_the_cluster_has_two_worker_processes(client):
    assert len(client.scheduler_info()["workers"]) == 2


@pytest.mark.parametrize("when,kwargs,files_per_task", [
    ("deaPositive", dict(), None),
    ("highTurn", dict(within=40), 5),
    ("highTurn or not activeUp", dict(within=20, codes="sh*", period="week", as_of="2016-01-31"), 3),
])
def test_scan_on_the_cluster_equals_the_local_scan(client, market, when, kwargs, files_per_task):
    local = oxel.scan(market, when, **kwargs)
    remote = oxel.dask.scan(market, when, client=client, files_per_task=files_per_task, **kwargs)
    pd.testing.assert_frame_equal(remote, local)
    assert remote.attrs == local.attrs
    assert len(remote) > 0


def test_a_block_file_from_the_cluster(client, market, tmp_path):
    oxel.scan(market, "deaPositive", block=tmp_path / "local.blk")
    oxel.dask.scan(market, "deaPositive", block=tmp_path / "cluster.blk", client=client)
    assert (tmp_path / "cluster.blk").read_bytes() == (tmp_path / "local.blk").read_bytes()


def test_scan_takes_the_default_client(client, market):
    pd.testing.assert_frame_equal(oxel.dask.scan(market, "deaPositive"), oxel.scan(market, "deaPositive"))


def test_signals_frame_has_one_partition_per_file(client, market):
    files = sorted(str(p) for p in market.rglob("*.csv"))
    frame = oxel.dask.signals_frame(market, signals="highTurn,upReqUp", values="host")
    assert frame.npartitions == len(files)
    got = frame.compute()
    expected = []
    for f in files:  # the walk's order: folders and files by name
        s = oxel.signals(f, signals="highTurn,upReqUp", values="host")
        s.insert(0, "period", "day")
        s.insert(0, "code", oxel.read_bars(f).attrs["code"])
        s.attrs = {}
        expected.append(s)
    pd.testing.assert_frame_equal(got, pd.concat(expected))
    one = frame.get_partition(3).compute()
    assert one["code"].unique().tolist() == [oxel.read_bars(files[3]).attrs["code"]]


def test_signals_frame_of_a_longer_period(client):
    from conftest import DATA

    frame = oxel.dask.signals_frame([DATA / "600000.SH.1min.csv", DATA / "600000.SH.day.csv"],
                                    signals="all", period="day", values="host")
    got = frame.compute()
    assert got["period"].unique().tolist() == ["day"]
    minute_days = oxel.signals(DATA / "600000.SH.1min.csv", signals="all", period="day", values="host")
    pd.testing.assert_frame_equal(got[got["code"] == "600000.SH"].iloc[: len(minute_days), 2:], minute_days,
                                  check_flags=False)


def test_signals_frame_draws_progress_computed_here(market, capsys):
    import dask

    files = sorted(market.rglob("*.csv"))
    frame = oxel.dask.signals_frame(market, signals="highTurn", progress=True)
    with dask.config.set(scheduler="threads"):
        frame.compute()
    err = capsys.readouterr().err
    assert f"computing [{'#' * 30}] {len(files)}/{len(files)}" in err


def test_the_readmes_dask_example_runs_as_a_file():
    import os
    import subprocess
    import sys
    from pathlib import Path

    from conftest import REPO

    package = Path(oxel.__file__).resolve().parents[1]
    done = subprocess.run([sys.executable, str(REPO / "python" / "examples" / "dask_cluster.py"),
                           str(REPO / "data")], capture_output=True, text=True, timeout=240,
                          env=dict(os.environ, PYTHONPATH=str(package)), cwd=REPO)
    assert done.returncode == 0, done.stderr[-2000:]
    assert "600000.SH" in done.stdout and "highTurn" in done.stdout


def test_the_cluster_keeps_a_block_file_when_no_file_could_be_read(client, tmp_path):
    (tmp_path / "600003.SH.csv").write_text("date,open\n")
    block = tmp_path / "OXEL.blk"
    block.write_bytes(b"1600000\r\n")
    with pytest.warns(UserWarning, match="left as it was: no bar file could be read"):
        oxel.dask.scan(tmp_path, "highEma20", block=block, client=client)
    assert block.read_bytes() == b"1600000\r\n"
