"""The header facts of a compressed speech file: what soundfile's ``info``
tells (samples, rate, duration), and every fact ``zorvik info --json`` prints."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Optional

from ._container import FRAME_BITS, Chunk, Facts, error_text, inspect
from ._decode import header_error
from ._source import EXAMINE_LIMIT, Source, read_input
from .errors import Error

SAMPLE_RATE = 8000
FRAME_SAMPLES = 180  # samples the decoder makes of one frame at time scale 1
_CONTAINER_TAG = 205  # the library's status for an image it does not recognise


@dataclass(frozen=True)
class Info:
    """What :func:`info` reports. ``frames``, ``samplerate``, ``channels``
    and ``duration`` read as soundfile's do: the samples a decode at time
    scale 1 gives (None when a stream header does not count its frames).
    ``codec_frames`` counts the 54-bit frames behind them, ``facts`` holds
    the keys of ``zorvik info --json`` (where ``"frames"`` is the header's
    count of codec frames) and ``problems`` what does not fit."""

    name: str
    frames: Optional[int]
    samplerate: int
    channels: int
    duration: Optional[float]
    codec_frames: Optional[int]
    format: str  # "WAVE" for a compressed WAVE file, "container" otherwise
    header: str  # the header form: "QEL!", "QELh" or "qel!"
    problems: list[str] = field(default_factory=list)
    facts: dict[str, Any] = field(default_factory=dict, repr=False)

    def __str__(self) -> str:
        lines = [self.name, f"samplerate: {self.samplerate} Hz", f"channels: {self.channels}",
                 f"duration: {'unknown' if self.duration is None else f'{self.duration:.3f} s'}",
                 f"frames: {self.frames}", f"codec frames: {self.codec_frames}",
                 f"format: {self.format} ({self.header} header)"]
        return "\n".join(lines + [f"problem: {p}" for p in self.problems])


def _chunks(chunks: list[Chunk]) -> list[dict[str, Any]]:
    return [{"tag": c.tag, "offset": c.offset, "size": c.size, "fits": c.fits, **({"open": True} if c.open else {})}
            for c in chunks]


def _decodable_frames(f: Facts, length: Optional[int]) -> Optional[int]:
    """The whole frames a decode reads: the header's count, or fewer where
    the data ends first (`length` None: a stream that goes on beyond what
    was examined, whose data does not end there)."""
    end = f.frames_end()
    if end is None:
        return None
    if length is not None:
        end = min(end, f.data_offset + f.data_available, length)
    have = end - f.data_offset
    return min(f.frames, max(0, have) * 8 // FRAME_BITS)


def _facts(f: Facts, name: str) -> dict[str, Any]:
    out: dict[str, Any] = {"schema": 1, "file": name, "size": f.size}
    if f.wave is not None:
        wave = {k: v for k, v in f.wave.items() if k != "chunks"}
        out["wave"] = {**wave, "chunks": _chunks(f.wave["chunks"])}
    out["header"] = f.form
    out["chunks"] = _chunks(f.chunks)
    if f.have_header:
        out.update(codec=f.codec, samplesPerFrame=f.samples_per_frame, bytesPerSample=f.bytes_per_sample,
                   flags=f.flags, sampleRate=f.sample_rate)
        if f.open_ended:
            # The count a decode gives; the header states none.
            out.update(frames=f.frames_in_data, framesOpenEnded=True, durationSeconds=f.duration, gain=f.gain)
        elif f.have_frame_count:
            out.update(frames=f.frames, durationSeconds=f.duration,
                       pitch={"lowest": f.pitch[0], "mean": f.pitch[1], "highest": f.pitch[2]}, gain=f.gain)
    if f.have_data:
        out.update(dataOffset=f.data_offset, dataSize=f.data_size, dataAvailable=f.data_available)
    out["problems"] = list(f.problems)
    return out


def info(source: Source) -> Info:
    """What the header of a container or compressed WAVE file says.

    Only the front of a file is read (16 MiB, as ``zorvik info`` does); a
    pipe or device is read no further either, and a problem says so when
    it goes on. A file that holds no compressed speech header at all
    raises :class:`zorvik.Error` (status 205).
    """
    got = read_input(source, EXAMINE_LIMIT, stop_early=False)
    goes_on = got.stream and not got.complete
    f = inspect(got.data, got.size, end_known=not goes_on)
    if goes_on:
        f.problems.append(f"only the first {len(got.data) >> 20} MiB ({len(got.data)} bytes) were examined: "
                          "the stream goes on beyond them, and sizes that reach further are not checked")
    if f.error:
        raise header_error(got.data, f) or Error(_CONTAINER_TAG, 0, error_text(f))
    codec_frames = _decodable_frames(f, None if goes_on else got.size)
    frames = None if codec_frames is None else codec_frames * FRAME_SAMPLES
    return Info(name=got.name, frames=frames, samplerate=SAMPLE_RATE, channels=1,
                duration=None if frames is None else frames / SAMPLE_RATE, codec_frames=codec_frames,
                format="WAVE" if f.wave is not None else "container", header=f.form, problems=list(f.problems),
                facts=_facts(f, got.name))
