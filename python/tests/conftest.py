"""Shared fixtures: the bundled data, the emulator, bar files written for a test."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import oxel

REPO = Path(__file__).resolve().parents[2]
DATA = REPO / "data"
BUNDLED = sorted(DATA.glob("*.csv"))


def emulator_path():
    """The `oxel` command of the same build: $OXEL_EMULATOR, else beside the package."""
    given = os.environ.get("OXEL_EMULATOR")
    if given:
        return Path(given)
    return Path(oxel.__file__).resolve().parents[2] / "bin" / "oxel"


@pytest.fixture(scope="session")
def emulator():
    path = emulator_path()
    if not path.is_file():
        if os.environ.get("OXEL_EMULATOR"):
            pytest.fail(f"OXEL_EMULATOR={path} does not exist")
        pytest.skip("no emulator beside the package (an installed package): set OXEL_EMULATOR")

    def run(*args):
        done = subprocess.run([str(path), *map(str, args)], capture_output=True, text=True)
        return done.returncode, done.stdout, done.stderr

    return run


def write_csv(path, frame, date_format="%Y-%m-%d"):
    """Bars as the emulator's CSV: date, open, high, low, close, volume, amount."""
    out = frame[["open", "high", "low", "close", "volume", "amount"]].copy()
    out.insert(0, "date", frame.index.strftime(date_format))
    out.to_csv(path, index=False, float_format="%.17g")
    return path


def perturbed(frame, seed, scale=0.02):
    """The bars with every price moved by one random factor per bar (high and low kept around)."""
    rng = np.random.default_rng(seed)
    f = np.exp(np.cumsum(rng.normal(0, scale, len(frame))))
    out = frame.copy()
    for c in ("open", "high", "low", "close"):
        out[c] = np.round(frame[c].to_numpy() * f, 2)
    out["high"] = out[["open", "high", "low", "close"]].max(axis=1)
    out["low"] = out[["open", "high", "low", "close"]].min(axis=1)
    out["volume"] = np.round(frame["volume"].to_numpy() * rng.uniform(0.5, 1.5, len(frame)))
    out["amount"] = out["volume"] * out["close"]
    return out


@pytest.fixture(scope="session")
def daily():
    return oxel.read_bars(DATA / "600000.SH.day.csv")


@pytest.fixture(scope="session")
def market(tmp_path_factory, daily):
    """A folder of 24 instruments: perturbed, shortened copies of the bundled daily bars."""
    root = tmp_path_factory.mktemp("market")
    (root / "sh").mkdir()
    (root / "sz").mkdir()
    for k in range(24):
        bars = perturbed(daily, seed=k).iloc[: 400 + 97 * k]
        market_dir, suffix = ("sh", "SH") if k % 2 == 0 else ("sz", "SZ")
        write_csv(root / market_dir / f"{600100 + k}.{suffix}.day.csv", bars)
    return root


def bits(a):
    """The bit patterns of a float32 array, for comparing bit for bit (NaN and -0.0 included)."""
    return np.ascontiguousarray(a, dtype=np.float32).view(np.uint32)
