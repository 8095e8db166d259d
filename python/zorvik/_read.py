"""read(): decoded speech as soundfile.read gives audio."""

from __future__ import annotations

from typing import Any

import numpy as np

from ._decode import decode
from ._info import SAMPLE_RATE
from ._source import Source

_SCALE = {"float64": 1 / 32768, "float32": 1 / 32768, "int32": 1 << 16, "int16": 1}


def read(source: Source, dtype: str = "float64", *, always_2d: bool = False,
         **options: Any) -> tuple[np.ndarray, int]:
    """Decodes a file into ``(samples, samplerate)``, as ``soundfile.read``
    reads one: ``dtype`` is ``"float64"`` (the default) or ``"float32"``,
    full scale at 1.0, or ``"int16"`` or ``"int32"``; ``always_2d`` gives
    a frames x 1 array. ``options`` are those of :func:`zorvik.decode`
    but ``bits``.
    """
    name = np.dtype(dtype).name
    if name not in _SCALE:
        raise ValueError(f"dtype must be one of {', '.join(_SCALE)}, not {dtype!r}")
    if "bits" in options:
        raise TypeError("read() gives 16-bit speech in the dtype asked for; bits belongs to decode()")
    pcm = decode(source, **options)
    samples = (pcm.astype(name) * _SCALE[name]).astype(name, copy=False)
    return (samples[:, None] if always_2d else samples), SAMPLE_RATE
