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

``oxel.dask`` (imported on first use) runs the same calls on a dask
cluster. The core releases the interpreter lock while it computes, so
calls from several threads run in parallel.
"""

from ._bars import read_bars
from ._signals import positions, signals
from ._scan import scan
from .study import study, plot_study, StudyResult

__all__ = ["positions", "read_bars", "signals", "scan", "study", "plot_study", "StudyResult"]


def __getattr__(name):
    # dask is a heavy import: load oxel.dask only when it is asked for.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module 'oxel' has no attribute {name!r}")
