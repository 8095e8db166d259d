#!/usr/bin/env python3
"""Decode a compressed speech file and picture it: the waveform, a
spectrogram, and the pitch and gain tracks the frames carry.

    ./run python examples/python/plot_tracks.py examples/hello.qel -o hello-tracks.png

With matplotlib installed it draws the three panels with axes and labels;
without it (or with --plain) it writes a plain PNG of its own: the
spectrogram with the pitch track drawn over it, the waveform beneath.
--wav FILE also saves the decoded speech, through soundfile when installed.
"""

from __future__ import annotations

import argparse
import struct
import sys
import zlib
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))  # run from a checkout without installing
import zorvik  # noqa: E402

RATE = zorvik.SAMPLE_RATE


def spectrogram(samples: np.ndarray, size: int = 256, hop: int = 64) -> np.ndarray:
    """Power in dB, frequency x time, over Hann windows."""
    x = samples.astype(np.float64) / 32768.0
    window = np.hanning(size)
    starts = range(0, max(1, x.size - size), hop)
    frames = np.stack([x[s:s + size] * window for s in starts])
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    return 10 * np.log10(power.T + 1e-10)


def plot_with_matplotlib(samples, tracks, output: Path, title: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    t = np.arange(samples.size) / RATE
    fig, (wave, spec, pitch) = plt.subplots(3, 1, figsize=(10, 7), sharex=True,
                                           gridspec_kw={"height_ratios": [1, 2, 1.3]})
    wave.plot(t, samples / 32768.0, linewidth=0.5, color="#1f4e79")
    wave.set_ylabel("amplitude")
    wave.set_title(title)
    db = spectrogram(samples)
    spec.imshow(db, origin="lower", aspect="auto", cmap="magma", vmin=db.max() - 80, vmax=db.max(),
                extent=(0, samples.size / RATE, 0, RATE / 2))
    spec.set_ylabel("frequency (Hz)")
    voiced = tracks["voicing"] > 0
    frame_t = tracks["time_s"] + 0.0225 / 2
    pitch.plot(frame_t[voiced], tracks["pitch_hz"][voiced], ".", markersize=3, color="#c0392b", label="pitch")
    pitch.set_ylabel("pitch (Hz)", color="#c0392b")
    gain = pitch.twinx()
    gain.plot(frame_t, tracks["gain_log10"], color="#2c7a3f", linewidth=1, label="gain")
    gain.set_ylabel("gain (log10)", color="#2c7a3f")
    pitch.set_xlabel("time (s)")
    fig.tight_layout()
    fig.savefig(output, dpi=80)


def write_png(path: Path, rgb: np.ndarray) -> None:
    """A minimal PNG writer (8-bit RGB, no filtering)."""
    height, width, _ = rgb.shape
    rows = b"".join(b"\0" + rgb[y].astype(np.uint8).tobytes() for y in range(height))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                     chunk(b"IEND", b""))


def plot_plain(samples, tracks, output: Path, width: int = 800) -> None:
    db = spectrogram(samples)
    db = np.clip((db - (db.max() - 80)) / 80, 0, 1)
    columns = np.linspace(0, db.shape[1] - 1, width).astype(int)
    spec = np.repeat(db[::-1, columns], 2, axis=0)  # high frequencies at the top
    image = np.stack([spec * 255, spec * 180, spec * 90], axis=2)
    # Pitch track over the spectrogram, one dot per voiced frame.
    duration = samples.size / RATE
    for f in tracks[tracks["voicing"] > 0]:
        x = int((f["time_s"] + 0.0112) / duration * (width - 1))
        y = image.shape[0] - 1 - int(f["pitch_hz"] / (RATE / 2) * (image.shape[0] - 1))
        image[max(0, y - 1):y + 2, max(0, x - 1):x + 2] = (80, 220, 255)
    # Waveform beneath: the peak of each column.
    wave = np.full((100, width, 3), 255.0)
    edges = np.linspace(0, samples.size, width + 1).astype(int)
    for x in range(width):
        part = samples[edges[x]:max(edges[x] + 1, edges[x + 1])] / 32768.0
        lo, hi = int(50 - part.max() * 49), int(50 - part.min() * 49)
        wave[lo:hi + 1, x] = (31, 78, 121)
    write_png(output, np.concatenate([image, wave]))


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input", nargs="?", default=str(ROOT / "examples" / "hello.qel"))
    parser.add_argument("-o", "--output", default="tracks.png", help="PNG to write (default tracks.png)")
    parser.add_argument("--plain", action="store_true", help="the plain picture even where matplotlib is installed")
    parser.add_argument("--wav", help="also save the decoded speech as this WAVE file")
    args = parser.parse_args(argv)

    samples = zorvik.decode(args.input)
    tracks = zorvik.frames(args.input)
    output = Path(args.output)
    try:
        if args.plain:
            raise ImportError
        plot_with_matplotlib(samples, tracks, output, Path(args.input).name)
    except ImportError:
        plot_plain(samples, tracks, output)
    if args.wav:
        try:
            import soundfile

            soundfile.write(args.wav, samples, RATE, subtype="PCM_16")
        except ImportError:
            import wave

            with wave.open(args.wav, "wb") as w:
                w.setnchannels(1), w.setsampwidth(2), w.setframerate(RATE)
                w.writeframes(samples.astype("<i2").tobytes())
    voiced = tracks["voicing"] > 0
    print(f"{args.input}: {samples.size / RATE:.2f} s, {tracks.size} frames, {voiced.sum()} voiced, "
          f"pitch {np.median(tracks['pitch_hz'][voiced]):.0f} Hz median -> {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
