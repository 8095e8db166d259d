"""zorvik: decode and encode 2400 bit/s parametric speech from Python.

The calls::

    samples, rate = zorvik.read("speech.qel")          # float64, as soundfile.read
    samples = zorvik.decode("speech.qel")              # int16 at 8000 Hz
    with zorvik.Decoder() as dec: ...                  # incremental: feed / flush
    data = zorvik.encode(samples, 8000)                # container bytes
    zorvik.info("speech.qel").duration                 # as soundfile.info; .facts: the header
    zorvik.frames("speech.qel")                        # per-frame fields and parameters

Every failure raises :class:`zorvik.Error`; ``zorvik.batch`` runs archives on
Dask. The shared libraries are found as ``zorvik._library`` describes
(``ZORVIK_LIBRARY_DIR`` points at a specific build).
"""

from __future__ import annotations

from ._decode import Decoder, decode
from ._encode import encode
from ._frames import FRAME_DTYPE, frames
from ._info import SAMPLE_RATE, Info, info
from ._read import read
from .errors import Error

__all__ = ["Decoder", "Error", "FRAME_DTYPE", "Info", "SAMPLE_RATE", "decode", "encode", "frames", "info",
           "library_version", "read"]
__version__ = "0.1.0"


def library_version() -> str:
    """The version of the decoder library in use."""
    from . import _library

    return _library.dcmp().dcmpVersionString().decode()
