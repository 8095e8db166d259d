"""Turning the accepted kinds of source into bytes, refusing the rest."""

from __future__ import annotations

import os
from typing import BinaryIO, Union

# A path, the bytes themselves, or a binary file object.
Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]

# The library counts input bytes in 32 bits.
MAX_INPUT = 0xFFFFFFFF


def as_bytes_view(data: object, what: str = "data") -> memoryview:
    """A flat byte view of a bytes-like object; TypeError for anything else."""
    try:
        view = data if isinstance(data, memoryview) else memoryview(data)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what} must be bytes, bytearray or memoryview, not {type(data).__name__}") from None
    if not view.c_contiguous:
        raise TypeError(f"{what} must be a contiguous buffer")
    return view.cast("B") if view.format != "B" or view.ndim != 1 else view


def read_source(source: Source) -> tuple[bytes, str]:
    """The bytes of a source and a name for messages."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        size = os.stat(path).st_size
        if size > MAX_INPUT:
            raise ValueError(f"{path}: {size} bytes is more than the decoder takes ({MAX_INPUT})")
        with open(path, "rb") as f:
            return f.read(), str(path)
    if hasattr(source, "read"):
        data = source.read()  # type: ignore[union-attr]
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("the file object must be opened in binary mode")
        return bytes(data), str(getattr(source, "name", "<file>"))
    return bytes(as_bytes_view(source, "source")), "<bytes>"
