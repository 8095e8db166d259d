"""Turning the accepted kinds of source into bytes, refusing the rest."""

from __future__ import annotations

import io
import os
import stat
import struct
from dataclasses import dataclass
from typing import BinaryIO, Optional, Union

from ._container import HEADER_TAGS, inspect, printable_tag

# A path, the bytes themselves, or a binary file object.
Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]

# The library counts input bytes in 32 bits.
MAX_INPUT = 0xFFFFFFFF
_OPEN_INPUT = 226
_CONTAINER_TAG = 205  # the library's status for an image it does not recognise
# Whole reads (decode, the frame dump) stop here, as the tool's frame dump
# and echo decode do: 256 MiB are some 240 hours of speech. Header facts
# need only the front of a file.
WHOLE_LIMIT = 1 << 28
EXAMINE_LIMIT = 1 << 24
_PIECE = 1 << 16
_HEAD = 1 << 20  # the header and chunk list lie within this
_DECIDED_ERRORS = ("not a compressed speech file", "a RIFF file that is not WAVE")


@dataclass
class Input:
    data: bytes      # what was read
    name: str        # for messages
    size: int        # the file's length; for a stream, the bytes read
    complete: bool   # False when the input goes on beyond the limit
    stream: bool     # a pipe, device or file object: its length is what was read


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


def _binary(piece: object) -> bytes:
    if not isinstance(piece, (bytes, bytearray)):
        raise TypeError("the file object must be opened in binary mode")
    return piece


def _read_stream(read, limit: int, stop_early: bool) -> tuple[bytes, bool]:
    """Reads a stream in pieces up to `limit` bytes; with `stop_early`, no
    further than its head decides (a first tag that begins no header, the
    end of the frames the header counts). Returns the bytes and whether
    nothing that matters lies beyond them."""
    data = bytearray()
    end = None
    while len(data) < limit:
        want = (limit if end is None else min(limit, end)) - len(data)
        if want <= 0:  # the counted frames end here
            return bytes(data), True
        piece = _binary(read(min(_PIECE, want)))
        if not piece:
            return bytes(data), True
        data += piece
        if stop_early and end is None and len(data) <= _HEAD:
            facts = inspect(bytes(data))
            if facts.error and len(data) >= 12 and facts.error.startswith(_DECIDED_ERRORS):
                return bytes(data), True
            end = facts.frames_end()
    # One byte more tells whether it goes on.
    return bytes(data), not _binary(read(1))


def _open_error(error: OSError):
    # As the library reports a file input it cannot open.
    from ._decode import status_error

    return status_error(_OPEN_INPUT, error.errno or 0)


def read_input(source: Source, limit: Optional[int] = None, *, stop_early: bool = True) -> Input:
    """Reads a source as far as it matters, and never more than `limit`
    bytes of a file or stream: a pipe or device that does not end (even
    /dev/zero) gives a clear error instead of filling memory."""
    limit = WHOLE_LIMIT if limit is None else limit
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        try:
            with open(path, "rb") as f:
                info = os.fstat(f.fileno())
                if stat.S_ISREG(info.st_mode) and info.st_size <= limit:
                    data = f.read(limit)
                    return Input(data, str(path), max(info.st_size, len(data)), True, False)
                data, ended = _read_stream(f.read, limit, stop_early)
                regular = stat.S_ISREG(info.st_mode)
                return Input(data, str(path), max(info.st_size, len(data)) if regular else len(data), ended,
                             not regular)
        except OSError as e:
            raise _open_error(e) from e
    if not hasattr(source, "read") or _supports_buffer(source):
        data = bytes(_bounded(as_bytes_view(source, "source")))
        return Input(data, "<bytes>", len(data), True, False)
    if isinstance(source, io.TextIOBase):
        raise TypeError("the file object must be opened in binary mode")
    data, ended = _read_stream(source.read, limit, stop_early)  # type: ignore[union-attr]
    return Input(data, str(getattr(source, "name", "<file>")), len(data), ended, True)


def read_source(source: Source, limit: Optional[int] = None, what: str = "the decoder", *,
                stop_early: bool = True) -> tuple[bytes, str]:
    """The bytes of a source that matter for a whole decode (all of them
    without `stop_early`, for audio to encode), and a name for messages;
    ValueError past `limit` (256 MiB by default)."""
    got = read_input(source, limit, stop_early=stop_early)
    if not got.complete:
        raise ValueError(f"{got.name}: larger than {len(got.data) >> 20} MiB, more than {what} reads")
    return got.data, got.name


def not_speech_error(data: bytes):
    """The one error for bytes that begin no compressed speech header (even
    fewer than a header's), whichever call meets them; None otherwise."""
    head = data[:4]
    if not head or any(tag.startswith(head) for tag in HEADER_TAGS):
        return None
    from .errors import Error

    return Error(_CONTAINER_TAG, struct.unpack("<I", head.ljust(4, b"\0"))[0],
                 f'not a compressed speech file (it begins with "{printable_tag(head)}")')
