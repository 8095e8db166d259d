"""PCM file images of decoded samples (8000 Hz, one channel), laid out as the
library writes its file outputs."""

from __future__ import annotations

import struct

import numpy as np

RATE = 8000
# 8000 as an 80-bit extended float, as AIFF stores its rate.
_RATE_EXTENDED = bytes.fromhex("400bfa00000000000000")
_AIFC_VERSION = 0xA2805140
_NO_COMPRESSION = b"NONE" + bytes([14]) + b"not compressed" + b"\0"


def _raw(samples: np.ndarray) -> bytes:
    return samples.astype(np.uint8 if samples.dtype == np.uint8 else "<i2", copy=False).tobytes()


def wave_image(samples: np.ndarray) -> bytes:
    width = samples.dtype.itemsize
    data = _raw(samples)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * width, width, 8 * width)
    return b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + \
        b"data" + struct.pack("<I", len(data)) + data


def aiff_image(samples: np.ndarray) -> bytes:
    """AIFF-C: signed samples, most significant byte first."""
    width = samples.dtype.itemsize
    if width == 1:
        data = (samples.astype(np.int16) - 128).astype(np.int8).tobytes()
    else:
        data = samples.astype(">i2").tobytes()
    comm = struct.pack(">hIh", 1, samples.size, 8 * width) + _RATE_EXTENDED + _NO_COMPRESSION
    chunks = b"FVER" + struct.pack(">II", 4, _AIFC_VERSION) + b"COMM" + struct.pack(">I", len(comm)) + comm + \
        b"SSND" + struct.pack(">III", len(data) + 8, 0, 0) + data
    return b"FORM" + struct.pack(">I", 4 + len(chunks)) + b"AIFC" + chunks


def raw_image(samples: np.ndarray) -> bytes:
    return _raw(samples)


IMAGES = {"wav": wave_image, "aiff": aiff_image, "raw": raw_image}
EXTENSIONS = {".wav": "wav", ".aif": "aiff", ".aiff": "aiff", ".aifc": "aiff", ".raw": "raw", ".pcm": "raw"}
