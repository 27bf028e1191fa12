"""oxel.read_bars: every format the emulator reads, through its readers."""

import struct

import numpy as np
import pandas as pd
import pytest

import oxel
from conftest import DATA


def test_csv_daily_and_minute_bars():
    daily = oxel.read_bars(DATA / "600000.SH.day.csv")
    assert list(daily.columns) == ["open", "high", "low", "close", "volume", "amount"]
    assert len(daily) == 3000 and daily.index.name == "timestamp"
    # The first row of the file, as it is written there.
    assert daily.index[0] == pd.Timestamp("2011-04-29")
    assert daily.iloc[0][["open", "high", "low", "close"]].tolist() == [14.70, 14.74, 14.00, 14.28]
    assert daily.attrs["code"] == "600000.SH" and daily.attrs["period"] == "day"
    assert daily.attrs["format"] == "csv"
    minute = oxel.read_bars(DATA / "600000.SH.1min.csv")
    assert minute.attrs["period"] == "1min"
    assert minute.index.is_monotonic_increasing and minute.index[0].hour != 0


def test_the_hosts_day_file(tmp_path):
    # Two records written by hand: date, prices in hundredths, amount (float), volume.
    records = [(20240102, 1000, 1050, 990, 1020, 1.5e6, 12345, 0),
               (20240103, 1020, 1100, 1010, 1090, 2.25e6, 20000, 0)]
    path = tmp_path / "sz000123.day"
    path.write_bytes(b"".join(struct.pack("<iiiiifii", *r) for r in records))
    bars = oxel.read_bars(path)
    assert bars.index.tolist() == [pd.Timestamp("2024-01-02"), pd.Timestamp("2024-01-03")]
    assert bars["open"].tolist() == [10.0, 10.2] and bars["close"].tolist() == [10.2, 10.9]
    assert bars["amount"].tolist() == [1.5e6, 2.25e6] and bars["volume"].tolist() == [12345, 20000]
    assert bars.attrs["code"] == "000123.SZ" and bars.attrs["format"] == "day"
    assert bars.attrs["period"] == "day"


@pytest.mark.parametrize("suffix,period", [("lc1", "1min"), ("lc5", "5min")])
def test_the_hosts_minute_files(tmp_path, suffix, period):
    # 2024-06-14 packed as (2024 - 2004) * 2048 + 6 * 100 + 14; times in minutes since midnight.
    day = 20 * 2048 + 614
    records = [(day, 9 * 60 + 35, 8.10, 8.14, 8.06, 8.11, 70709408.0, 87291, 0),
               (day, 9 * 60 + 40, 8.11, 8.11, 8.05, 8.05, 48628328.0, 60249, 0)]
    path = tmp_path / f"sh600000.{suffix}"
    path.write_bytes(b"".join(struct.pack("<HHfffffII", *r) for r in records))
    bars = oxel.read_bars(path)
    assert bars.index.tolist() == [pd.Timestamp("2024-06-14 09:35"), pd.Timestamp("2024-06-14 09:40")]
    # Prices are floats in the file: the bars hold them widened, exactly.
    assert bars["close"].tolist() == [float(np.float32(8.11)), float(np.float32(8.05))]
    assert bars["volume"].tolist() == [87291, 60249] and bars["amount"].tolist() == [70709408.0, 48628328.0]
    assert bars.attrs["code"] == "600000.SH" and bars.attrs["format"] == suffix
    assert bars.attrs["period"] == period


def test_the_hosts_text_export(tmp_path):
    text = ("600000 浦发银行 日线 前复权\r\n"
            "      日期\t    开盘\t    最高\t    最低\t    收盘\t    成交量\t    成交额\r\n"
            "2024/01/02\t6.50\t6.60\t6.45\t6.55\t1000\t6550\r\n"
            "2024/01/03\t6.55\t6.70\t6.50\t6.68\t2000\t13360\r\n"
            "数据来源:通达信\r\n")
    path = tmp_path / "SH#600000.txt"
    path.write_bytes(text.encode("gbk"))
    bars = oxel.read_bars(path)
    assert bars["close"].tolist() == [6.55, 6.68] and bars["volume"].tolist() == [1000, 2000]
    assert bars.attrs["code"] == "600000.SH" and bars.attrs["name"] == "浦发银行"
    assert bars.attrs["title_period"] == "日线" and bars.attrs["adjustment"] == "前复权"
    assert bars.attrs["period"] == "day"
    assert bars.attrs["format"] == "text"


def test_signals_of_a_day_file_equal_those_of_the_same_bars_in_csv(tmp_path):
    rng = np.random.default_rng(7)
    n = 300
    close = np.round(1000 + np.cumsum(rng.integers(-20, 21, n)))
    recs, rows = [], ["date,open,high,low,close,volume,amount"]
    for i, c in enumerate(close):
        day = pd.Timestamp("2020-01-01") + pd.Timedelta(days=i)
        o, h, lo = c - 5, c + 10, c - 12
        vol, amount = 1000 + 7 * i, float((1000 + 7 * i) * c)  # amount whole and float-exact
        recs.append(struct.pack("<iiiiifii", int(day.strftime("%Y%m%d")), int(o), int(h), int(lo), int(c),
                                amount, vol, 0))
        rows.append(f"{day:%Y-%m-%d},{o / 100},{h / 100},{lo / 100},{c / 100},{vol},{amount}")
    (tmp_path / "sh600999.day").write_bytes(b"".join(recs))
    (tmp_path / "600999.SH.csv").write_text("\n".join(rows) + "\n")
    a = oxel.signals(tmp_path / "sh600999.day", signals="all", volume_unit="lots")
    b = oxel.signals(tmp_path / "600999.SH.csv", signals="all", volume_unit="lots")
    pd.testing.assert_frame_equal(a, b, check_flags=False)


@pytest.mark.parametrize("content,error,kind", [
    (b"date,open,high,low,close,volume\n2024-01-02,1,1,1,1,1\n", "no amount column", ValueError),
    (b"date,open,high,low,close,volume,amount\n2024-02-30,1,1,1,1,1,1\n", ":2:", ValueError),
    (b"\x01\x02\x03", "", ValueError),
])
def test_unreadable_content_raises_with_the_readers_message(tmp_path, content, error, kind):
    path = tmp_path / "bad.csv"
    path.write_bytes(content)
    with pytest.raises(kind, match=error) as caught:
        oxel.read_bars(path)
    assert str(path) in str(caught.value)


def test_a_missing_file_is_an_os_error(tmp_path):
    with pytest.raises(OSError, match="nothing.csv"):
        oxel.read_bars(tmp_path / "nothing.csv")
