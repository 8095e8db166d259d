"""zorvik: decode and encode 2400 bit/s parametric speech from Python.

The five calls::

    samples = zorvik.decode("speech.qel")              # int16 at 8000 Hz
    with zorvik.Decoder() as dec: ...                  # incremental: feed / flush
    data = zorvik.encode(samples, 8000)                # container bytes
    zorvik.info("speech.qel")                          # header facts (dict)
    zorvik.frames("speech.qel")                        # per-frame fields and parameters

Every failure raises :class:`zorvik.Error`; ``zorvik.batch`` runs archives on
Dask. The shared libraries are found as ``zorvik._library`` describes
(``ZORVIK_LIBRARY_DIR`` points at a specific build).
"""

from __future__ import annotations

from ._decode import Decoder, decode
from ._encode import encode
from ._frames import FRAME_DTYPE, frames
from ._info import info
from .errors import Error

SAMPLE_RATE = 8000

__all__ = ["Decoder", "Error", "FRAME_DTYPE", "SAMPLE_RATE", "decode", "encode", "frames", "info", "library_version"]
__version__ = "0.1.0"


def library_version() -> str:
    """The version of the decoder library in use."""
    from . import _library

    return _library.dcmp().dcmpVersionString().decode()
