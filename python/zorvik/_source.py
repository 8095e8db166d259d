"""Turning the accepted kinds of source into bytes, refusing the rest."""

from __future__ import annotations

import os
from typing import BinaryIO, Union

# A path, the bytes themselves, or a binary file object.
Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]

# The library counts input bytes in 32 bits.
MAX_INPUT = 0xFFFFFFFF
_OPEN_INPUT = 226


def as_bytes_view(data: object, what: str = "data") -> memoryview:
    """A flat byte view of a bytes-like object; TypeError for anything else."""
    try:
        view = data if isinstance(data, memoryview) else memoryview(data)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what} must be bytes, bytearray or memoryview, not {type(data).__name__}") from None
    if not view.c_contiguous:
        raise TypeError(f"{what} must be a contiguous buffer")
    return view.cast("B") if view.format != "B" or view.ndim != 1 else view


def _supports_buffer(data: object) -> bool:
    try:
        memoryview(data)  # type: ignore[arg-type]
    except TypeError:
        return False
    return True


def _bounded(data):
    if len(data) > MAX_INPUT:
        raise ValueError(f"{len(data)} bytes is more than the decoder takes ({MAX_INPUT})")
    return data


def read_source(source: Source) -> tuple[bytes, str]:
    """The bytes of a source and a name for messages."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        try:
            with open(path, "rb") as f:
                size = os.fstat(f.fileno()).st_size
                if size > MAX_INPUT:
                    raise ValueError(f"{path}: {size} bytes is more than the decoder takes ({MAX_INPUT})")
                return f.read(), str(path)
        except OSError as e:
            # As the library reports a file input it cannot open.
            from ._decode import status_error

            raise status_error(_OPEN_INPUT, e.errno or 0) from e
    if not hasattr(source, "read") or _supports_buffer(source):
        return bytes(_bounded(as_bytes_view(source, "source"))), "<bytes>"
    data = source.read()  # type: ignore[union-attr]
    if not isinstance(data, (bytes, bytearray)):
        raise TypeError("the file object must be opened in binary mode")
    return bytes(_bounded(data)), str(getattr(source, "name", "<file>"))
