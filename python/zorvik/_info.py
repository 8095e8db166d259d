"""The header facts of a compressed speech file, as ``zorvik info --json``
gives them."""

from __future__ import annotations

from typing import Any

from ._container import Chunk, inspect
from ._source import Source, read_source
from .errors import Error

_CONTAINER_TAG = 205  # the library's status for an image it does not recognise


def _chunks(chunks: list[Chunk]) -> list[dict[str, Any]]:
    return [{"tag": c.tag, "offset": c.offset, "size": c.size, "fits": c.fits} for c in chunks]


def info(source: Source) -> dict[str, Any]:
    """What the header of a container or compressed WAVE file says.

    The keys are those of ``zorvik info --json``: ``size``, ``header`` (the
    header form), ``chunks``, ``codec``, ``samplesPerFrame``,
    ``bytesPerSample``, ``flags``, ``sampleRate``, ``frames``,
    ``durationSeconds``, ``pitch``, ``gain``, ``dataOffset``, ``dataSize``,
    ``dataAvailable``, ``wave`` (for a WAVE file) and ``problems`` (sizes
    that do not fit, an unknown codec, ...). A file that holds no compressed
    speech header at all raises :class:`zorvik.Error` (status 205).
    """
    data, name = read_source(source)
    f = inspect(data)
    if f.error:
        raise Error(_CONTAINER_TAG, 0, f.error)
    out: dict[str, Any] = {"schema": 1, "file": name, "size": f.size}
    if f.wave is not None:
        wave = {k: v for k, v in f.wave.items() if k != "chunks"}
        out["wave"] = {**wave, "chunks": _chunks(f.wave["chunks"])}
    out["header"] = f.form
    out["chunks"] = _chunks(f.chunks)
    if f.have_header:
        out.update(codec=f.codec, samplesPerFrame=f.samples_per_frame, bytesPerSample=f.bytes_per_sample,
                   flags=f.flags, sampleRate=f.sample_rate)
        if f.have_frame_count:
            out.update(frames=f.frames, durationSeconds=f.duration,
                       pitch={"lowest": f.pitch[0], "mean": f.pitch[1], "highest": f.pitch[2]}, gain=f.gain)
    if f.have_data:
        out.update(dataOffset=f.data_offset, dataSize=f.data_size, dataAvailable=f.data_available)
    out["problems"] = list(f.problems)
    return out
