"""oxel: the signals of the oxel plug-in, computed in-process from Python.

The engine and the direct set run in the compiled core, the same code the
plug-in runs; bars are read by the emulator's own readers. Results come back
as pandas objects:

    >>> import oxel
    >>> bars = oxel.read_bars("data/600000.SH.day.csv")
    >>> sig = oxel.signals(bars)                  # float64, NaN where missing
    >>> host = oxel.signals(bars, values="host")  # what the host gets, bit for bit
    >>> hits = oxel.scan(["data"], "highTurn", within=5)
    >>> res = oxel.study(bars, "lowTurn", horizons=(1, 5, 20))
    >>> bt = oxel.backtest(bars, "lowTurn and deaPositive", hold=20)
    >>> bars.oxel.signals()                       # the same, as a DataFrame accessor

A frame of many instruments (a MultiIndex of instrument and timestamp, as
``pd.concat({code: frame})`` gives) is computed instrument by instrument.

``oxel.dask`` (imported on first use) runs the same calls on a dask
cluster. The core releases the interpreter lock while it computes, so
calls from several threads run in parallel.
"""

import pandas as _pd

from ._bars import read_bars
from ._signals import positions, signals
from ._scan import scan
from .study import study, plot_study, StudyResult
from .backtest import backtest, plot_backtest, BacktestResult

try:
    from ._version import __version__
except ImportError:  # the modules alone, without the build's generated version
    from importlib.metadata import version as _version

    __version__ = _version("oxel")

__all__ = ["positions", "read_bars", "signals", "scan", "study", "plot_study", "StudyResult",
           "backtest", "plot_backtest", "BacktestResult", "__version__"]


@_pd.api.extensions.register_dataframe_accessor("oxel")
class OxelAccessor:
    """``frame.oxel.signals(...)``, ``.study(...)`` and ``.backtest(...)``: the package's
    functions with the frame as the bars, the same answers."""

    def __init__(self, frame):
        self._frame = frame

    def signals(self, *args, **kwargs):
        return signals(self._frame, *args, **kwargs)

    def study(self, *args, **kwargs):
        return study(self._frame, *args, **kwargs)

    def backtest(self, *args, **kwargs):
        return backtest(self._frame, *args, **kwargs)


def __getattr__(name):
    # dask is a heavy import: load oxel.dask only when it is asked for.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module 'oxel' has no attribute {name!r}")
