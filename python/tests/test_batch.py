"""zorvik.batch on a local Dask cluster of two worker processes."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pytest

import zorvik
from conftest import HELLO, HELLO_WAVE, REPO

import zorvik.batch  # noqa: E402


def make_archive(root: Path) -> list[Path]:
    """Nested folders of containers and compressed WAVE files, made by the
    encoder from tones of different pitch and length, and one broken file."""
    made = []
    for i in range(10):
        rate = 8000
        t = np.arange(int(rate * (0.3 + 0.1 * i))) / rate
        f0 = 100.0 + 15 * i
        tone = sum(np.sin(2 * np.pi * f0 * k * t) / k for k in range(1, 12)) * 0.1
        folder = root / f"speaker{i % 3}" / ("day2" if i % 2 else "day1")
        folder.mkdir(parents=True, exist_ok=True)
        wave = i % 4 == 3
        path = folder / (f"take{i}.wav" if wave else f"take{i}.qel")
        path.write_bytes(zorvik.encode(tone.astype(np.float32), rate, wave=wave))
        made.append(path)
    (root / "speaker0" / "copy.qel").write_bytes(HELLO.read_bytes())
    made.append(root / "speaker0" / "copy.qel")
    (root / "broken.qel").write_bytes(b"QEL!" + bytes(20))
    return made


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("dask.distributed")
    # Worker processes find the package and the libraries as this one does.
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [str(REPO / "python"), os.environ.get("PYTHONPATH")]))
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                       silence_logs=40)
    with cluster, distributed.Client(cluster) as c:
        yield c


def test_decode_tree_on_two_workers_equals_the_tool(client, tool, tmp_path):
    good = make_archive(tmp_path / "in")
    summary = zorvik.batch.decode_tree(tmp_path / "in", tmp_path / "out", client=client, method=2)
    assert len(client.scheduler_info()["workers"]) == 2
    assert (summary.files, summary.written) == (len(good) + 1, len(good))
    assert [(Path(f.input).name, f.status) for f in summary.failures] == [("broken.qel", 206)]
    for source in good:
        relative = source.relative_to(tmp_path / "in")
        output = (tmp_path / "out" / relative).with_suffix(".wav")
        expected = tmp_path / "tool.wav"
        subprocess.run([tool, "decode", str(source), "-o", str(expected), "-f", "-q", "--method", "2"], check=True)
        assert output.read_bytes() == expected.read_bytes(), relative
    frames = sum(zorvik.info(p).codec_frames for p in good)
    assert summary.audio_hours * 3600 == pytest.approx(frames * 0.0225)
    assert summary.throughput > 0

    # A second run keeps what is there: every file is reported, none replaced.
    again = zorvik.batch.decode_tree(tmp_path / "in", tmp_path / "out", client=client, method=2)
    assert (again.written, len(again.failures)) == (0, len(good) + 1)


def test_encode_tree_and_lists_of_paths(client, tool, tmp_path):
    sources = [HELLO, HELLO_WAVE]
    decoded = zorvik.batch.decode_tree([str(p) for p in sources], str(tmp_path / "pcm"), client=client)
    assert decoded.written == 2 and not decoded.failures
    encoded = zorvik.batch.encode_tree(tmp_path / "pcm", tmp_path / "qel", client=client)
    assert encoded.written == 2 and not encoded.failures
    for wav in sorted((tmp_path / "pcm").glob("*.wav")):
        expected = tmp_path / "tool.qel"
        subprocess.run([tool, "encode", str(wav), "-o", str(expected), "-f"], check=True)
        assert (tmp_path / "qel" / wav.name).with_suffix(".qel").read_bytes() == expected.read_bytes()


def test_beside_the_inputs_without_a_client(tmp_path):
    # No client: threads of this process.
    source = tmp_path / "a.qel"
    source.write_bytes(HELLO.read_bytes())
    (tmp_path / "b.wav").write_bytes(HELLO_WAVE.read_bytes())
    summary = zorvik.batch.decode_tree(tmp_path, format="raw", bits=8)
    assert summary.written == 2
    wave_beside = zorvik.batch.decode_tree(tmp_path / "b.wav")  # would write over its input
    assert [f.message for f in wave_beside.failures] == ["the output would replace the input"]
    assert np.array_equal(np.fromfile(tmp_path / "a.raw", dtype=np.uint8), zorvik.decode(HELLO, bits=8))


def test_an_output_tree_inside_the_input_tree_is_not_read_back(tmp_path):
    (tmp_path / "a.qel").write_bytes(HELLO.read_bytes())
    (tmp_path / "b.wav").write_bytes(HELLO_WAVE.read_bytes())
    first = zorvik.batch.decode_tree(tmp_path, tmp_path / "out")
    second = zorvik.batch.decode_tree(tmp_path, tmp_path / "out", overwrite=True)
    assert (first.files, first.written, second.files, second.written) == (2, 2, 2, 2)


def test_a_script_without_a_main_guard(tmp_path):
    # No client: threads of this process, so a plain script runs (worker
    # processes would start it again without the guard).
    (tmp_path / "in").mkdir()
    for i in range(3):
        (tmp_path / "in" / f"s{i}.qel").write_bytes(HELLO.read_bytes())
    script = tmp_path / "script.py"
    script.write_text("import sys, zorvik.batch\n"
                      "print(zorvik.batch.decode_tree(sys.argv[1], sys.argv[2]).written)\n")
    env = {**os.environ, "PYTHONPATH": str(REPO / "python")}
    result = subprocess.run([sys.executable, str(script), str(tmp_path / "in"), str(tmp_path / "out")],
                            capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "3" and len(list((tmp_path / "out").glob("*.wav"))) == 3


def test_ctrl_c_cancels_what_has_not_started(tmp_path, monkeypatch):
    for i in range(60):
        (tmp_path / f"s{i:02d}.qel").write_bytes(HELLO.read_bytes())
    started = []
    lock = threading.Lock()
    task = zorvik.batch._decode_task

    def interrupted_after_two(job):
        with lock:  # one Ctrl-C, however the two threads interleave
            started.append(job[0])
            late = len(started) > 2
            if len(started) == 2:
                signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)
        if late:
            time.sleep(0.02)  # files of some length: the main thread gets to see the interrupt
        return task(job)

    monkeypatch.setattr(zorvik.batch, "_decode_task", interrupted_after_two)
    with pytest.raises(KeyboardInterrupt):
        zorvik.batch.decode_tree(tmp_path, tmp_path / "out", workers=2)
    written = sorted(p.name for p in (tmp_path / "out").iterdir())
    # The tasks running when Ctrl-C was seen finish their file; no other
    # starts. When it is seen depends on when the main thread next runs
    # (a loaded machine with two cores let six start), so the bound is loose.
    assert len(started) < 60 and len(written) == len(started)
    assert not [name for name in written if name.startswith(".")]  # no temporary file is left


_STARTED: list[str] = []
_STARTED_LOCK = threading.Lock()


def _interrupted_after_two(job):
    """The decode task, with one Ctrl-C to the main thread as the second
    file starts (module level: a cluster's tasks are pickled)."""
    with _STARTED_LOCK:
        _STARTED.append(job[0])
        if len(_STARTED) == 2:
            signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)
    return _DECODE_TASK(job)


_DECODE_TASK = zorvik.batch._decode_task


def test_ctrl_c_on_a_cluster_cancels_the_partitions_not_started(tmp_path, monkeypatch):
    distributed = pytest.importorskip("dask.distributed")
    for i in range(80):
        (tmp_path / f"s{i:02d}.qel").write_bytes(HELLO.read_bytes())
    _STARTED.clear()
    # Workers in this process, so they run the patched task.
    monkeypatch.setattr(zorvik.batch, "_decode_task", _interrupted_after_two)
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=False, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        with pytest.raises(KeyboardInterrupt):
            zorvik.batch.decode_tree(tmp_path, tmp_path / "out", client=client)
        # The partition running at Ctrl-C finishes; no other starts.
        deadline = time.monotonic() + 30
        while len(list((tmp_path / "out").glob("*.wav"))) < len(_STARTED) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
    assert 2 <= len(_STARTED) <= zorvik.batch._PARTITION_FILES
    assert len(list((tmp_path / "out").glob("*.wav"))) == len(_STARTED)


@pytest.mark.parametrize("suffixes", [".qel", (".QEL",), [".qel"]])
def test_suffixes_pick_the_inputs_of_a_tree(suffixes, tmp_path):
    # A string is one suffix, not its letters ("notes.xml" ends in "l").
    (tmp_path / "a.qel").write_bytes(HELLO.read_bytes())
    (tmp_path / "B.QEL").write_bytes(HELLO.read_bytes())
    (tmp_path / "c.wav").write_bytes(HELLO_WAVE.read_bytes())
    (tmp_path / "notes.xml").write_text("<notes/>")
    summary = zorvik.batch.decode_tree(tmp_path, tmp_path / "out", suffixes=suffixes)
    assert (summary.files, summary.written) == (2, 2), summary.failures
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["B.wav", "a.wav"]


def test_a_missing_source_is_a_failure_not_an_empty_tree(tmp_path):
    for run in (zorvik.batch.decode_tree, zorvik.batch.encode_tree):
        summary = run(tmp_path / "no such folder", tmp_path / "out")
        assert (summary.files, summary.written, len(summary.failures)) == (1, 0, 1)
        assert summary.failures[0].status == 226  # the input cannot be opened
    assert not (tmp_path / "out").exists()
