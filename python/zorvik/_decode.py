"""Decoding: the incremental Decoder and the whole-source decode()."""

from __future__ import annotations

import ctypes
import numbers
import operator
from collections.abc import Iterable
from typing import Optional

import numpy as np

from . import _library as L
from ._container import HEADER_TAGS, Facts, error_text, inspect
from ._source import MAX_INPUT, Source, as_bytes_view, not_speech_error, read_source
from .errors import Error

# Statuses (zorvik/dcmp.h) for options refused before they reach the library:
# the library checks pitch effects only at set-up, where they must be off.
_MONOTONE_HIGH, _MONOTONE_LOW = 121, 122
_PITCH_SHIFT_HIGH, _PITCH_SHIFT_LOW = 123, 124
_OUTPUT_SAMPLE_BYTES = 127
_TIME_SCALE_HIGH, _TIME_SCALE_LOW = 119, 120
_READ = 222  # what the library answers for an input that holds no bytes
_FRAME_FAILED, _SYNTH_METHOD = 504, 30122  # a frame failed: unknown synthesis method
_LAST_FRAME = 0xFFFFFFFF  # frames are counted in 32 bits

# Input held back while waiting for a header before the library is asked.
_HEADER_WAIT = 1 << 20
_PASS_LIMIT = 1 << 24  # bytes of output per conversion call


def status_error(status: int, detail: int = 0) -> Error:
    text = L.dcmp().dcmpStatusText(status).decode("utf-8", "replace")
    return Error(status, detail, text)


def integer_option(value: object, name: str) -> int:
    # operator.index takes numpy's integers and refuses floats and text;
    # a bool is an integer to Python but never meant as a number here.
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not a bool")
    try:
        return operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def _real(value: object, name: str) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return float(value)


def _frame_numbers(frames: object) -> frozenset[int]:
    if isinstance(frames, (str, bytes, bytearray)) or not isinstance(frames, Iterable):
        raise TypeError(f"lost_frames must be a sequence of frame numbers, not {type(frames).__name__}")
    listed = frozenset(integer_option(k, "a lost frame") for k in frames)
    wrong = [k for k in listed if not 0 <= k <= _LAST_FRAME]
    if wrong:
        raise ValueError(f"lost frame {min(wrong)} is not a frame number (0 to {_LAST_FRAME})")
    return listed


def check_options(method: Optional[int] = None, time_scale: float = 1.0, pitch_shift: Optional[float] = None,
                  monotone: Optional[float] = None, lost_frames: Optional[Iterable[int]] = None, bits: int = 16,
                  echo: int = 0) -> dict:
    """The options of a decode, checked and in the types the decoder uses;
    raises for what the tool would refuse."""
    bits = integer_option(bits, "bits")
    if bits not in (8, 16):
        raise status_error(_OUTPUT_SAMPLE_BYTES, bits // 8 if bits > 0 else 0)
    if method is not None:
        method = integer_option(method, "method")
        # The library refuses an unknown method only at the first frame
        # (and takes 0 for "choose"): refuse them all here, as it would.
        if method not in (1, 2, 3):
            raise status_error(_FRAME_FAILED, _SYNTH_METHOD)
    # NaN passes every comparison the library makes; refuse it here.
    time_scale = _real(time_scale, "time_scale")
    if not time_scale <= 5.0:
        raise status_error(_TIME_SCALE_HIGH)
    if not time_scale >= 0.2:
        raise status_error(_TIME_SCALE_LOW)
    if monotone is not None and pitch_shift is not None:
        raise ValueError("monotone and pitch_shift exclude each other")
    if monotone is not None:
        monotone = _real(monotone, "monotone")
        if not monotone <= 400.0:
            raise status_error(_MONOTONE_HIGH)
        if not monotone >= 70.0:
            raise status_error(_MONOTONE_LOW)
    if pitch_shift is not None:
        pitch_shift = _real(pitch_shift, "pitch_shift")
        if not pitch_shift <= 24.0:
            raise status_error(_PITCH_SHIFT_HIGH)
        if not pitch_shift >= -24.0:
            raise status_error(_PITCH_SHIFT_LOW)
    echo = integer_option(echo, "echo")
    if not 0 <= echo <= 5:
        raise ValueError(f"echo must be an effect number 0 to 5, not {echo}")
    return {"method": method, "time_scale": time_scale, "pitch_shift": pitch_shift, "monotone": monotone,
            "lost_frames": None if lost_frames is None else _frame_numbers(lost_frames), "bits": bits, "echo": echo}


def _block_bytes(time_scale: float, sample_bytes: int) -> int:
    """Bytes of the longest block one frame gives at this time scale."""
    n = max(1, int(1.0 / time_scale))
    return (int(180 * n * time_scale) + 2) * sample_bytes


class Decoder:
    """Incremental decoding of compressed speech that arrives in pieces.

    ``feed(data)`` takes the next compressed bytes (a container or a
    compressed WAVE image, from its first byte) and returns the samples they
    complete; ``flush()`` returns the rest once the input has ended and frees
    the library's instance. Use it as a context manager so the instance is
    freed also when decoding stops early::

        with zorvik.Decoder(time_scale=1.5) as dec:
            for piece in pieces:
                play(dec.feed(piece))
            play(dec.flush())

    Options are those of :func:`decode`. Pieces may have any size: the
    samples are those of decoding the whole input at once, for every option.
    Bytes beyond the frames that the header counts (or beyond a WAVE file's
    data chunk) are ignored, as a whole-file decode does. A decoder is used
    from one thread at a time; separate decoders run in parallel.
    """

    def __init__(self, *, method: Optional[int] = None, time_scale: float = 1.0, pitch_shift: Optional[float] = None,
                 monotone: Optional[float] = None, lost_frames: Optional[Iterable[int]] = None, bits: int = 16,
                 echo: int = 0) -> None:
        o = check_options(method, time_scale, pitch_shift, monotone, lost_frames, bits, echo)
        self._lib = L.dcmp()
        self._bits = o["bits"]
        self._echo = o["echo"]
        # Echo works on 16-bit samples; 8 bits are made from the echoed ones.
        self._sample_bytes = 2 if self._echo or self._bits == 16 else 1
        self._time_scale = o["time_scale"]
        self._pitch_shift = o["pitch_shift"] or 0.0
        self._monotone = o["monotone"]
        self._method = o["method"] or 0
        self._lost = o["lost_frames"]
        self._record = L.ParamBlock()
        self._pending = bytearray()
        self._offset = 0          # stream offset of _pending[0]
        self._limit: Optional[int] = None  # stream offset at which the frames end
        self._started = False
        self._closed = False
        self._frame = 0           # frames announced so far (count from 0)
        self._notify = L.NotifyRoutine(self._on_event) if self._lost is not None else None
        self._out = np.empty(0, dtype=np.uint8)
        self._dummy = (ctypes.c_uint8 * 1)()

    # -- the notify routine: lost frames, decided frame by frame
    def _on_event(self, _zero: int, event: int, record: "ctypes._Pointer[L.ParamBlock]") -> int:
        if event == L.FRAME_EVENT:
            lost = self._frame in self._lost  # type: ignore[operator]
            self._frame += 1
            self._lib.dcmpIndicateLostFrame(record, 1 if lost else 0)
        return 0

    def __enter__(self) -> "Decoder":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def close(self) -> None:
        """Frees the library's instance without decoding what is left."""
        if self._started and not self._closed and self._record.instance:
            self._record.inputSource = ctypes.addressof(self._dummy)
            self._record.inputLength = 0
            self._record.inputPosition = 0
            self._record.outputTarget = ctypes.addressof(self._dummy)
            self._record.outputCapacity = 0
            self._record.outputCount = 0
            self._lib.dcmpQelFree(ctypes.byref(self._record))
        self._closed = True

    def feed(self, data: object) -> np.ndarray:
        """Takes more compressed bytes; returns the samples decoded from them."""
        if self._closed:
            raise ValueError("the decoder is closed")
        view = as_bytes_view(data)
        if self._limit is not None:
            room = max(0, self._limit - self._offset - len(self._pending))
            view = view[:room]
        if len(self._pending) + len(view) > MAX_INPUT:
            raise ValueError("more input at once than the decoder takes; feed smaller pieces")
        self._pending += view
        if not self._started and not self._start(final=False):
            return self._samples([])
        return self._samples(self._convert())

    def flush(self) -> np.ndarray:
        """Decodes what is left once the input has ended, and frees the instance."""
        if self._closed:
            raise ValueError("the decoder is closed")
        try:
            if not self._started:
                self._start(final=True)
            pieces = self._convert()
            self._record.inputSource = ctypes.addressof(self._dummy)
            self._record.inputLength = self._record.inputPosition = 0
            self._record.outputTarget = ctypes.addressof(self._dummy)
            self._record.outputCapacity = self._record.outputCount = 0
            status = self._lib.dcmpQelFree(ctypes.byref(self._record))
            if status:
                raise status_error(status, self._record.detail)
        finally:
            self._closed = True
        return self._samples(pieces)

    def _start(self, final: bool) -> bool:
        """Sets up the instance once the whole header is at hand."""
        head = bytes(self._pending)
        facts = inspect(head)
        if not final and len(head) < _HEADER_WAIT:
            # Wait for the whole header; a first tag that begins no header
            # goes to the library at once, which says what is wrong.
            if len(head) < 4 or (head[:4] in HEADER_TAGS and not facts.have_data):
                return False
        if not head:
            raise status_error(_READ)
        self._limit = facts.frames_end()
        r = self._record
        r.recordSize = ctypes.sizeof(L.ParamBlock)
        r.inputType = L.IN_WAVE_BUFFER_COMPRESSED if head[:4] == b"RIFF" else L.IN_CONTAINER_BUFFER
        buf = (ctypes.c_uint8 * len(head)).from_buffer_copy(head)
        r.inputSource = ctypes.addressof(buf)
        r.inputLength = len(head)
        r.outputType = L.OUT_RAW_BUFFER
        r.outputTarget = ctypes.addressof(self._dummy)
        r.outputCapacity = 0
        r.timeScale = self._time_scale
        r.outputSampleBytes = self._sample_bytes
        r.synthesisMethod = self._method
        if self._notify is not None:
            r.notifyRoutine = ctypes.cast(self._notify, ctypes.c_void_p).value
        status = self._lib.dcmpQelInit(ctypes.byref(r))
        self._started = True
        if status:
            detail = r.detail
            self.close()
            raise status_error(status, detail)
        # Pitch effects are switched on after set-up, which refuses them.
        if self._monotone is not None:
            r.monotoneSwitch = 1
            r.monotonePitch = self._monotone
        else:
            r.pitchShift = self._pitch_shift
        if self._echo:
            self._lib.dcmpSetVoiceEffects(ctypes.byref(r), self._echo)
        self._consume(r.inputPosition)
        if self._limit is not None and self._offset + len(self._pending) > self._limit:
            del self._pending[max(0, self._limit - self._offset):]
        return True

    def _consume(self, count: int) -> None:
        del self._pending[:count]
        self._offset += count

    def _convert(self) -> list[np.ndarray]:
        """Decodes every whole frame of the pending input."""
        block = _block_bytes(self._time_scale, self._sample_bytes)
        # Pieces small enough that each call uses up its input, so the
        # output never fills (an echo applies only to such calls).
        piece = max(8, (_PASS_LIMIT // block - 2) * 54 // 8)
        out: list[np.ndarray] = []
        r = self._record
        while True:
            length = min(len(self._pending), piece)
            frames = length * 8 // 54 + 2
            capacity = frames * block
            if self._out.size < capacity:
                self._out = np.empty(capacity, dtype=np.uint8)
            src = (ctypes.c_uint8 * max(1, length)).from_buffer(self._pending) if length else self._dummy
            try:
                r.inputSource = ctypes.addressof(src)
                r.inputLength = length
                r.inputPosition = 0
                r.outputTarget = self._out.ctypes.data
                r.outputCapacity = capacity
                r.outputCount = 0
                if self._lost is not None:
                    # The library repeats the last frame's loss at the start
                    # of every call; only announced frames are lost here.
                    self._lib.dcmpIndicateLostFrame(ctypes.byref(r), 0)
                status = self._lib.dcmpQelConvert(ctypes.byref(r))
                consumed, count = r.inputPosition, r.outputCount
            finally:
                del src
            if status:
                detail = r.detail
                self.close()
                raise status_error(status, detail)
            out.append(self._out[:min(count, capacity)].copy())
            self._consume(consumed)
            if length == len(self._pending) + consumed or consumed == 0:
                return out

    def _samples(self, pieces: list[np.ndarray]) -> np.ndarray:
        raw = np.concatenate(pieces) if pieces else np.empty(0, dtype=np.uint8)
        if self._sample_bytes == 1:
            return raw
        samples = raw[: raw.size & ~1].view("<i2").astype(np.int16, copy=False)
        if self._bits == 8:
            return ((samples >> 8) + 128).astype(np.uint8)
        return samples


def decoder_error(data: bytes, facts: Optional[Facts] = None) -> Optional[Error]:
    """What the decoder says of the header of these bytes (the library's
    status and detail, with the header reader's sentence where it has one,
    which names what is wrong); None when it takes them. `facts`: the
    header reader's, when the bytes are the front of a longer stream."""
    refused = not_speech_error(data)
    if refused:
        return refused
    try:
        with Decoder() as decoder:
            decoder.feed(data[:_HEADER_WAIT])
            decoder.flush()
    except Error as e:
        return Error(e.status, e.detail, error_text(inspect(data) if facts is None else facts) or e.text)
    return None


def header_error(data: bytes, facts: Optional[Facts] = None) -> Optional[Error]:
    """The error of an input whose header is not whole and sound, the same
    for decode, info and frames; None for a sound one."""
    refused = not_speech_error(data)
    f = inspect(data) if facts is None else facts
    if refused or not (f.error or f.truncation):
        return refused
    return decoder_error(data, f)


def decode(source: Source, *, method: Optional[int] = None, time_scale: float = 1.0, pitch_shift: Optional[float] = None,
           monotone: Optional[float] = None, lost_frames: Optional[Iterable[int]] = None, bits: int = 16,
           echo: int = 0) -> np.ndarray:
    """Decodes compressed speech into PCM samples at 8000 Hz, one channel.

    ``source`` is a path, ``bytes``/``bytearray``/``memoryview`` or a binary
    file object holding a container or a compressed WAVE file.

    - ``method``: synthesis method 1, 2 or 3 (None: the library chooses).
    - ``time_scale``: duration factor of the output, 0.2 to 5.0.
    - ``pitch_shift``: semitones, -24 to 24; or ``monotone``: one pitch in Hz,
      70 to 400 (not both, as the tool refuses both).
    - ``lost_frames``: frame numbers (from 0) to conceal as lost in transit
      (a Python routine then answers the library at every frame, holding
      the GIL for that moment).
    - ``bits``: 16 gives int16 samples, 8 gives uint8 (offset 128).
    - ``echo``: voice effect 0 (none) to 5.

    Returns a 1-D numpy array. Raises :class:`zorvik.Error` for every
    failure the library reports, and for options out of range that the
    library has a status for; TypeError for options of the wrong type;
    ValueError for the other refused options (an echo other than 0 to 5,
    frame numbers outside 32 bits, monotone with pitch_shift) and for a
    source larger than 256 MiB (a pipe or device is read no further than
    that: use :class:`Decoder` for endless streams).
    """
    options = check_options(method, time_scale, pitch_shift, monotone, lost_frames, bits, echo)
    data, _ = read_source(source)
    refused = header_error(data)
    if refused:
        raise refused
    with Decoder(**options) as decoder:
        head = decoder.feed(data)
        return np.concatenate([head, decoder.flush()])
