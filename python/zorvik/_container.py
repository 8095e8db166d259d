"""A bounded reader of the compressed speech headers, for ``info`` and for
knowing where the frames of an image end.

It never trusts a size: every read is checked against the bytes at hand, and
sizes that do not fit are noted in ``problems`` instead of being followed.
Its facts and texts are those of the tool's own header reader
(tools/zorvik/container_reader.cpp); the tests compare the two.
"""

from __future__ import annotations

import struct
from dataclasses import dataclass, field
from typing import Any, Optional

FRAME_BITS = 54
CODEC = 1284
# The frame count of an open-ended header, and the chunk sizes it writes with it.
OPEN_FRAME_COUNT = 0xFFFFFFFF
HEADER_TAGS = (b"RIFF", b"QEL!", b"QELh", b"qel!")  # the first four bytes of every form
# The end of a stream that goes on beyond the bytes examined: no size reaches
# it, so none is flagged as not fitting and nothing is cut.
_UNKNOWN_END = float("inf")


def printable_tag(raw: bytes) -> str:
    return "".join(chr(b) if 0x20 <= b < 0x7F else f"\\x{b:02x}" for b in raw)


@dataclass
class Chunk:
    tag: str
    offset: int
    size: int
    fits: bool
    open: bool = False  # an open-ended container's placeholder size: the body runs to the end of the file


@dataclass
class Facts:
    size: int = 0
    error: str = ""
    wave: Optional[dict[str, Any]] = None
    form: str = ""
    chunks: list[Chunk] = field(default_factory=list)
    have_header: bool = False
    have_frame_count: bool = False
    codec: int = 0
    samples_per_frame: int = 0
    bytes_per_sample: int = 0
    flags: int = 0
    frames: int = 0
    sample_rate: int = 0
    pitch: tuple[float, float, float] = (0.0, 0.0, 0.0)
    gain: float = 0.0
    have_data: bool = False
    data_offset: int = 0
    data_size: int = 0
    data_available: int = 0
    wave_data_end: Optional[int] = None  # end of the WAVE "data" chunk, as stated
    problems: list[str] = field(default_factory=list)
    truncation: str = ""  # where the file ends inside the header, in words
    header_beyond_bytes: bool = False  # the header goes on beyond the bytes examined
    bytes_examined: int = 0
    end_known: bool = True  # False for a stream that goes on beyond the bytes examined
    data_end_unknown: bool = False  # the data runs on beyond the bytes examined of such a stream

    @property
    def open_ended(self) -> bool:
        """Written before the count was known (``zorvik encode`` on a pipe):
        the decoder reads such a container to the end of its input."""
        return self.have_frame_count and self.frames == OPEN_FRAME_COUNT

    @property
    def frames_in_data(self) -> int:
        return self.data_available * 8 // FRAME_BITS

    @property
    def frame_bytes(self) -> int:
        return (self.frames * FRAME_BITS + 7) // 8

    @property
    def duration(self) -> float:
        # The decoder makes 180 samples at 8000 Hz of every frame, whatever the header says.
        return (self.frames_in_data if self.open_ended else self.frames) * 180 / 8000

    def frames_end(self) -> Optional[int]:
        """Offset just past the bytes a whole-file decode reads, or None when
        the header does not say. The decoder counts the header's frames and,
        in a WAVE file, stops at the end of the "data" chunk; it never looks
        at the size of the "QELd" chunk."""
        if not (self.have_data and self.have_frame_count):
            return None
        end = self.data_offset + self.frame_bytes
        return end if self.wave_data_end is None else min(end, self.wave_data_end)


def _u16(b: bytes, at: int) -> int:
    return b[at] | b[at + 1] << 8


def _u32(b: bytes, at: int) -> int:
    return struct.unpack_from("<I", b, at)[0]


def _f32(b: bytes, at: int) -> float:
    return struct.unpack_from("<f", b, at)[0]


def _has(b: bytes, at: int, count: int) -> bool:
    return 0 <= at and at + count <= len(b)


def _note_truncation(f: Facts, ends: str, at: int, where: str) -> None:
    if not f.truncation:
        f.truncation = f"truncated: {ends} ends at byte {at}, {where}"
        f.problems.append(f.truncation)


def _begins_like_header(b: bytes, start: int, end: int) -> bool:
    """The first bytes of a header that the file may have been cut from."""
    head = b[start:start + min(4, end - start)]
    return any(tag.startswith(head) for tag in HEADER_TAGS)


def _header_body(b: bytes, body: int, f: Facts) -> None:
    f.have_header = f.have_frame_count = True
    f.codec, f.samples_per_frame, f.bytes_per_sample = _u16(b, body), _u16(b, body + 2), _u16(b, body + 4)
    f.flags, f.frames, f.sample_rate = _u32(b, body + 8), _u32(b, body + 12), _u32(b, body + 20)
    f.pitch = (_f32(b, body + 24), _f32(b, body + 28), _f32(b, body + 32))
    f.gain = _f32(b, body + 36)


def _walk_chunks(b: bytes, start: int, end: int, ends: str, f: Facts) -> None:
    f.form = "QEL!"
    at = start
    while True:
        if at + 8 > end:
            _note_truncation(f, ends, end, 'before the "QELd" chunk' if at == end
                             else f"inside the chunk header at offset {at}")
            return
        if not _has(b, at, 8):
            f.problems.append("the chunk list goes beyond the part of the file examined")
            f.header_beyond_bytes = True
            return
        chunk = Chunk(printable_tag(b[at:at + 4]), at, _u32(b, at + 4), False)
        chunk.fits = chunk.size <= end - at - 8
        f.chunks.append(chunk)
        if b[at:at + 4] == b"QELd":
            f.have_data = True
            f.data_offset = at + 8
            f.data_size = chunk.size
            f.data_available = chunk.size if chunk.fits else end - at - 8
            if not chunk.fits and f.open_ended and chunk.size == OPEN_FRAME_COUNT:
                chunk.open = True
            elif not chunk.fits:
                f.problems.append(f'chunk "QELd" states {chunk.size} bytes but only {f.data_available} follow')
            return
        if not chunk.fits:
            _note_truncation(f, ends, end, f'inside chunk "{chunk.tag}" at offset {at} (which states {chunk.size} bytes)')
            return
        if b[at:at + 4] == b"QEL!":
            if chunk.size != 40:
                f.problems.append(f'chunk "QEL!" has size {chunk.size}; the decoder needs 40')
            elif _has(b, at + 8, 40):
                _header_body(b, at + 8, f)
            else:
                f.header_beyond_bytes = True
        at += 8 + chunk.size


def _read_container(b: bytes, start: int, end, ends: str, f: Facts) -> None:
    if not _has(b, start, 8) or start + 8 > end:
        f.error = "too short to hold a compressed speech header"
        if start + 8 <= end:
            f.header_beyond_bytes = True
        if end == 0:
            f.truncation = "the input is empty"
        elif start + 8 > end and _begins_like_header(b, start, end):
            _note_truncation(f, ends, end, "before the compressed speech header" if end == start
                             else f"inside the compressed speech header at offset {start}")
        return
    tag = b[start:start + 4]
    data_end = len(b) if end == _UNKNOWN_END else end
    if tag == b"QEL!":
        _walk_chunks(b, start, end, ends, f)
    elif tag == b"QELh":
        f.form = "QELh"
        size = _u32(b, start + 4)
        if size not in (40, 44) or size > end - start or not _has(b, start, size):
            f.error = f"older header with size {size} (40 or 44 expected)"
            if size in (40, 44) and size > end - start:
                _note_truncation(f, ends, end, f'inside the "QELh" header at offset {start}')
            return
        f.have_header = f.have_frame_count = True
        f.codec, f.samples_per_frame, f.bytes_per_sample = _u16(b, start + 8), _u16(b, start + 10), _u16(b, start + 12)
        f.frames, f.sample_rate = _u32(b, start + 16), _u32(b, start + 24)
        f.pitch = (_f32(b, start + 28), _f32(b, start + 32), _f32(b, start + 36))
        f.gain = _f32(b, start + 40) if size == 44 else 1.0
        f.have_data = True
        f.data_offset = start + size
        f.data_end_unknown = end == _UNKNOWN_END
        f.data_size = f.data_available = data_end - f.data_offset
    elif tag == b"qel!":
        f.form = "qel!"
        if not _has(b, start, 16) or _u16(b, start + 4) != 16:
            f.error = "stream header whose size is not 16"
            if start + 16 > end:
                _note_truncation(f, ends, end, 'inside the 16-byte "qel!" stream header')
            return
        f.have_header = True
        f.codec, f.flags, f.samples_per_frame = _u16(b, start + 6), _u32(b, start + 8), _u16(b, start + 12)
        f.sample_rate, f.bytes_per_sample = 8000, 1
        f.have_data = True
        f.data_offset = start  # the decoder starts on the header's own bytes
        f.data_end_unknown = end == _UNKNOWN_END
        f.data_size = f.data_available = data_end - start
    else:
        f.error = f'not a compressed speech file (it begins with "{printable_tag(tag)}")'


def _read_wave(b: bytes, end, f: Facts) -> None:
    wave: dict[str, Any] = {"chunks": []}
    f.wave = wave
    if b[8:12] != b"WAVE":
        f.error = "a RIFF file that is not WAVE"
        if end < 12:
            _note_truncation(f, "the file", end, "inside the RIFF header")
        return
    at = 12
    while True:
        if at + 8 > end or not _has(b, at, 8):
            f.error = 'a WAVE file without a "data" chunk'
            if at + 8 <= end:
                f.header_beyond_bytes = True
            else:
                _note_truncation(f, "the file", end, 'before the "data" chunk' if at == end
                                 else f"inside the chunk header at offset {at}")
            return
        chunk = Chunk(printable_tag(b[at:at + 4]), at, _u32(b, at + 4), False)
        chunk.fits = chunk.size <= end - at - 8
        wave["chunks"].append(chunk)
        if b[at:at + 4] == b"fmt " and chunk.size >= 16 and _has(b, at + 8, 16):
            wave.update(formatTag=_u16(b, at + 8), channels=_u16(b, at + 10), sampleRate=_u32(b, at + 12),
                        bytesPerSecond=_u32(b, at + 16), blockAlign=_u16(b, at + 20), bitsPerSample=_u16(b, at + 22))
        if b[at:at + 4] == b"data":
            if "formatTag" not in wave:
                f.problems.append('the WAVE file has no "fmt " chunk before "data"')
            elif wave["formatTag"] != 98:
                f.problems.append(f"WAVE format tag {wave['formatTag']} is not compressed speech (98)")
            f.wave_data_end = at + 8 + chunk.size
            problems_before = len(f.problems)
            _read_container(b, at + 8, f.wave_data_end if chunk.fits else end,
                            'the "data" chunk' if chunk.fits else "the file", f)
            # Whether the size is a placeholder is known once the header is read.
            if not chunk.fits and f.open_ended and chunk.size == OPEN_FRAME_COUNT:
                chunk.open = True
            elif not chunk.fits:
                f.problems.insert(problems_before,
                                  f'chunk "data" states {chunk.size} bytes but only {end - at - 8} follow')
            return
        if not chunk.fits:
            f.error = f'chunk "{chunk.tag}" at offset {at} states {chunk.size} bytes, more than the file holds'
            _note_truncation(f, "the file", end, f'inside chunk "{chunk.tag}" at offset {at} (which states {chunk.size} bytes)')
            return
        at += 8 + chunk.size + (chunk.size & 1)


def header_fault(f: Facts) -> str:
    """What keeps the header from being read as it stands, in the words of
    the tool's decode and info: a WAVE file of another format (not what its
    first samples look like), a header cut short and where, one that goes on
    beyond the bytes examined; "" otherwise."""
    tag = f.wave.get("formatTag", 98) if f.wave is not None else 98
    if tag != 98:
        kind = "a PCM WAVE file" if tag == 1 else "a floating-point WAVE file" if tag == 3 else "a WAVE file"
        return (f"{kind} (format tag {tag}), not compressed speech (format tag 98); "
                "zorvik encode makes compressed speech of it")
    if f.truncation:
        return f.truncation
    if f.header_beyond_bytes:
        return f"the header goes on beyond its first {f.bytes_examined} bytes, further than the decoder reads a header"
    return ""


def error_text(f: Facts) -> str:
    """What to say of an image the decoder refuses, or that ``info`` cannot read."""
    return header_fault(f) or f.error


def inspect(b: bytes, size: Optional[int] = None, end_known: bool = True) -> Facts:
    """Facts about an image whose first bytes are `b` (`size`: its real
    length; with `end_known` False, the bytes examined of a stream that
    goes on beyond them, against which no size is checked)."""
    f = Facts(size=len(b) if size is None else size, bytes_examined=len(b), end_known=end_known)
    end = f.size if end_known else _UNKNOWN_END
    if b[:4] == b"RIFF":
        _read_wave(b, end, f)
    else:
        _read_container(b, 0, end, "the file", f)
    if f.error:
        return f
    # Of data that runs on beyond the bytes examined, only those are known to be there.
    if not end_known and f.have_data and f.data_offset + f.data_available > len(b):
        f.data_available = max(0, len(b) - f.data_offset)
        f.data_end_unknown = True
    if f.have_header and f.codec != CODEC:
        f.problems.append(f"codec {f.codec} is not the one this decoder knows ({CODEC})")
    if f.have_header and f.sample_rate != 8000:
        f.problems.append(f"sample rate {f.sample_rate} Hz (the speech is made at 8000 Hz)")
    if f.have_header and f.samples_per_frame != 180:
        f.problems.append(f"samples per frame {f.samples_per_frame} (the decoder makes 180)")
    if f.have_data and f.have_frame_count and not f.open_ended:
        # Only a "QELd" chunk states its size; the older header's data runs
        # to the end, which a stream that goes on has not shown.
        size_known = not f.data_end_unknown or f.form == "QEL!"
        if size_known and f.data_size < f.frame_bytes:
            f.problems.append(f"{f.frames} frames need {f.frame_bytes} bytes but the data holds {f.data_size}")
        elif not f.data_end_unknown and f.data_available < f.frame_bytes:
            f.problems.append(f"the file ends {f.frame_bytes - f.data_available} bytes before the last frame")
    if f.form == "QEL!" and not f.have_header:
        f.problems.append('no usable "QEL!" header chunk')
    return f
