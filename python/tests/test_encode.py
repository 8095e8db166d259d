"""encode(): the round trip keeps level and pitch, and the bytes are the tool's."""

from __future__ import annotations

import subprocess

import numpy as np
import pytest

import zorvik


def voice(rate: int, f0: float, amplitude: float, seconds: float = 1.0) -> np.ndarray:
    """A vowel-like tone: harmonics of f0 below 3500 Hz, falling as 1/k."""
    t = np.arange(int(rate * seconds)) / rate
    x = sum(np.sin(2 * np.pi * f0 * k * t) / k for k in range(1, 40) if f0 * k < 3500)
    return amplitude * x / np.max(np.abs(x))


def as_type(x: np.ndarray, dtype, channels: int) -> np.ndarray:
    if dtype == np.int16:
        s = np.round(x * 32767).astype(np.int16)
    elif dtype == np.int32:
        s = np.round(x * 2147483647.0).astype(np.int32)
    elif dtype == np.uint8:
        s = np.round(x * 127 + 128).astype(np.uint8)
    else:
        s = x.astype(dtype)
    return np.stack([s] * channels, axis=1) if channels > 1 else s


def rms_db(samples: np.ndarray, full_scale: float = 32768.0) -> float:
    return 20 * np.log10(np.sqrt(np.mean((samples.astype(float) / full_scale) ** 2)))


def pitch_hz(samples: np.ndarray, rate: int = 8000) -> float:
    """Pitch from the first autocorrelation peak (of the steady middle half)
    that comes near the highest one, so multiples of the period lose."""
    y = samples[len(samples) // 4: 3 * len(samples) // 4].astype(float)
    y -= y.mean()
    ac = np.correlate(y, y, "full")[len(y) - 1:]
    lo, hi = rate // 400, rate // 60
    window = ac[lo:hi]
    peaks = [i for i in range(1, window.size - 1) if window[i - 1] <= window[i] >= window[i + 1]]
    best = max(window[i] for i in peaks)
    return rate / (lo + next(i for i in peaks if window[i] >= 0.9 * best))


@pytest.mark.parametrize("rate,dtype,channels", [
    (8000, np.int16, 1), (44100, np.float32, 2), (16000, np.int32, 1), (11025, np.uint8, 1), (22050, np.float64, 3),
])
@pytest.mark.parametrize("f0,amplitude", [(110.0, 0.5), (220.0, 0.05)])
def test_round_trip_keeps_level_and_pitch(rate, dtype, channels, f0, amplitude):
    x = voice(rate, f0, amplitude)
    decoded = zorvik.decode(zorvik.encode(as_type(x, dtype, channels), rate))
    assert decoded.size == 180 * zorvik.info(zorvik.encode(as_type(x, dtype, channels), rate)).codec_frames
    assert abs(rms_db(decoded) - rms_db(x, 1.0)) < 3.0
    assert pitch_hz(decoded) == pytest.approx(f0, rel=0.04)


def test_wave_form_holds_the_same_frames():
    x = as_type(voice(8000, 150.0, 0.3), np.int16, 1)
    container, wave = zorvik.encode(x, 8000), zorvik.encode(x, 8000, wave=True)
    assert container[:4] == b"QEL!" and wave[:4] == b"RIFF"
    assert np.array_equal(zorvik.frames(container), zorvik.frames(wave))
    assert np.array_equal(zorvik.decode(container), zorvik.decode(wave))


@pytest.mark.parametrize("rate,subtype,channels", [(8000, "PCM_16", 1), (44100, "FLOAT", 2), (16000, "PCM_24", 1)])
def test_encode_equals_the_tool(rate, subtype, channels, tool, tmp_path):
    soundfile = pytest.importorskip("soundfile")
    x = voice(rate, 130.0, 0.4)
    samples = np.stack([x] * channels, axis=1) if channels > 1 else x
    wav = tmp_path / "in.wav"
    soundfile.write(wav, samples, rate, subtype=subtype)
    subprocess.run([tool, "encode", str(wav), "-o", str(tmp_path / "out.qel"), "-f"], check=True)
    # What soundfile reads back is what the file holds.
    read, _ = soundfile.read(wav, dtype="int16" if subtype == "PCM_16" else "float32")
    assert zorvik.encode(read, rate) == (tmp_path / "out.qel").read_bytes()


@pytest.mark.parametrize("rate,dtype,channels", [(8000, np.int16, 1), (44100, np.float32, 2)])
def test_large_inputs_stream_to_the_same_bytes(rate, dtype, channels, monkeypatch):
    samples = as_type(voice(rate, 130.0, 0.5, seconds=7.0), dtype, channels)
    whole = zorvik.encode(samples, rate)
    monkeypatch.setattr(zorvik._encode, "_STREAM_ABOVE", 1000)
    monkeypatch.setattr(zorvik._encode, "_PIECE", 4098)  # pieces that cut WAVE frames, whole samples
    assert zorvik.encode(samples, rate) == whole
    assert zorvik.encode(samples, rate, wave=True)[:4] == b"RIFF"
