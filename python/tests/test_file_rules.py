"""One table of file cases run through the tool and through Python
(zorvik.batch): the same refusals and failures, the same files with the
same bytes afterwards, and summaries that count what is on disk."""

from __future__ import annotations

import hashlib
import os
import stat
import subprocess
import threading
from pathlib import Path
from typing import Callable

import pytest

import zorvik
import zorvik._pcmfile
from conftest import HELLO, HELLO_WAVE

pytest.importorskip("numpy")
import zorvik.batch as batch  # noqa: E402

PCM = zorvik.decode(HELLO)
CONTENT = {
    "qel": HELLO.read_bytes(),               # a container
    "cwav": HELLO_WAVE.read_bytes(),         # a compressed WAVE file
    "pcm": zorvik._pcmfile.wave_image(PCM),  # speech to encode
    "aiff": zorvik._pcmfile.aiff_image(PCM),
    "keep": b"an older file that must stay",
}

# (name, files: path -> content key, or "->target" for a symbolic link;
#  the tool's arguments; the Python call; the outcome both must have:
#  "ok", "fail" (exit 1: some file refused or failed) or "refused" (exit 2:
#  nothing run)). "{root}" in an argument is the case's folder, absolute.
CASES: list[tuple[str, dict[str, str], list[str], Callable[[str], object], str]] = [
    ("compressed WAVE beside itself, forced", {"x.wav": "cwav"},
     ["decode", "x.wav", "-f"], lambda r: batch.decode_tree(["x.wav"], overwrite=True), "fail"),
    ("into its own folder", {"d/x.wav": "cwav"},
     ["decode", "d/x.wav", "-o", "d/", "-f"], lambda r: batch.decode_tree(["d/x.wav"], "d", overwrite=True), "fail"),
    ("into its own folder by ..", {"d/x.wav": "cwav", "e/a.qel": "qel"},
     ["decode", "d/x.wav", "-o", "e/../d/", "-f"],
     lambda r: batch.decode_tree(["d/x.wav"], "e/../d", overwrite=True), "fail"),
    ("absolute input, relative folder", {"d/x.wav": "cwav"},
     ["decode", "{root}/d/x.wav", "-o", "d/", "-f"],
     lambda r: batch.decode_tree([f"{r}/d/x.wav"], "d", overwrite=True), "fail"),
    ("into its own folder through a symbolic link", {"d/x.wav": "cwav", "l": "->d"},
     ["decode", "d/x.wav", "-o", "l/", "-f"], lambda r: batch.decode_tree(["d/x.wav"], "l", overwrite=True), "fail"),
    ("an output name that links to the input", {"src/x.wav": "cwav", "out/x.wav": "->../src/x.wav"},
     ["decode", "src/x.wav", "-o", "out/", "-f"],
     lambda r: batch.decode_tree(["src/x.wav"], "out", overwrite=True), "fail"),
    ("a dangling link by an output's name is replaced, not followed",
     {"x.qel": "qel", "y.qel": "qel", "y.wav": "->x.wav"},
     ["decode", "x.qel", "y.qel", "-f"], lambda r: batch.decode_tree(["x.qel", "y.qel"], overwrite=True), "ok"),
    ("a tree decoded into itself", {"t/x.wav": "cwav", "t/a.qel": "qel"},
     ["decode", "t/a.qel", "t/x.wav", "-o", "./t/", "-f"],
     lambda r: batch.decode_tree("t", "./t", overwrite=True), "fail"),
    ("x.qel and x.wav beside, forced", {"x.qel": "qel", "x.wav": "cwav"},
     ["decode", "x.qel", "x.wav", "-f"], lambda r: batch.decode_tree(".", overwrite=True), "refused"),
    ("x.qel and x.wav beside", {"x.qel": "qel", "x.wav": "cwav"},
     ["decode", "x.qel", "x.wav"], lambda r: batch.decode_tree(["x.qel", "x.wav"]), "refused"),
    ("x.qel and x.wav into one folder, forced", {"x.qel": "qel", "x.wav": "cwav"},
     ["decode", "x.qel", "x.wav", "-o", "out/", "-f"],
     lambda r: batch.decode_tree(["x.qel", "x.wav"], "out", overwrite=True), "refused"),
    ("one name in two folders", {"a/s.qel": "qel", "b/s.qel": "qel"},
     ["decode", "a/s.qel", "b/s.qel", "-o", "out/"], lambda r: batch.decode_tree(["a/s.qel", "b/s.qel"], "out"),
     "refused"),
    ("two inputs beside", {"a.qel": "qel", "c.qel": "qel"},
     ["decode", "a.qel", "c.qel"], lambda r: batch.decode_tree(["a.qel", "c.qel"]), "ok"),
    ("an existing output is kept", {"a.qel": "qel", "a.wav": "keep"},
     ["decode", "a.qel"], lambda r: batch.decode_tree(["a.qel"]), "fail"),
    ("an existing output is replaced when forced", {"a.qel": "qel", "a.wav": "keep"},
     ["decode", "a.qel", "-f"], lambda r: batch.decode_tree(["a.qel"], overwrite=True), "ok"),
    ("raw into a new folder", {"a.qel": "qel"},
     ["decode", "a.qel", "-o", "out/", "--format", "raw"],
     lambda r: batch.decode_tree(["a.qel"], "out", format="raw"), "ok"),
    ("speech in .wav and .aiff to compressed WAVE, forced", {"p.wav": "pcm", "p.aiff": "aiff"},
     ["encode", "p.wav", "p.aiff", "--wave", "-f"],
     lambda r: batch.encode_tree(["p.wav", "p.aiff"], wave=True, overwrite=True), "refused"),
    ("a tree of .wav and .aiff to compressed WAVE, forced", {"p.wav": "pcm", "p.aiff": "aiff"},
     ["encode", "p.wav", "p.aiff", "--wave", "-f"], lambda r: batch.encode_tree(".", wave=True, overwrite=True),
     "refused"),
    ("a tree of .wav and .aiff to containers", {"p.wav": "pcm", "p.aiff": "aiff"},
     ["encode", "p.wav", "p.aiff"], lambda r: batch.encode_tree("."), "refused"),
    ("a container beside", {"p.wav": "pcm"}, ["encode", "p.wav"], lambda r: batch.encode_tree(["p.wav"]), "ok"),
    ("compressed WAVE into a folder by ..", {"p.wav": "pcm", "d/old.qel": "qel"},
     ["encode", "p.wav", "--wave", "-o", "d/../d"], lambda r: batch.encode_tree(["p.wav"], "d/../d", wave=True),
     "ok"),
    ("an existing container is kept", {"p.wav": "pcm", "p.qel": "keep"},
     ["encode", "p.wav"], lambda r: batch.encode_tree(["p.wav"]), "fail"),
]


def build(root: Path, files: dict[str, str]) -> None:
    for name, content in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if content.startswith("->"):
            path.symlink_to(content[2:])
        else:
            path.write_bytes(CONTENT[content])


def snapshot(root: Path) -> dict[str, str]:
    """Every file and link under root (temporary files included)."""
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = Path(folder) / name
            rel = str(path.relative_to(root))
            out[rel] = "->" + os.readlink(path) if path.is_symlink() else hashlib.sha1(path.read_bytes()).hexdigest()
    return out


@pytest.mark.parametrize("name,files,args,call,outcome", CASES, ids=[c[0] for c in CASES])
def test_the_tool_and_python_leave_the_same_files(name, files, args, call, outcome, tool, tmp_path, monkeypatch):
    theirs, ours = tmp_path / "tool", tmp_path / "python"
    for root in (theirs, ours):
        root.mkdir()
        build(root, files)
    before = snapshot(ours)

    run = subprocess.run([tool, *[a.format(root=theirs) for a in args], "-q"], cwd=theirs, capture_output=True,
                         text=True)
    assert run.returncode == {"ok": 0, "fail": 1, "refused": 2}[outcome], run.stderr

    monkeypatch.chdir(ours)
    if outcome == "refused":
        with pytest.raises(batch.PlanError):
            call(str(ours))
    else:
        summary = call(str(ours))
        assert bool(summary.failures) == (outcome == "fail"), summary.failures
        # The summary counts what is on disk.
        after = snapshot(ours)
        changed = {rel for rel, digest in after.items() if before.get(rel) != digest}
        assert summary.written == len(changed)
        assert {os.path.relpath(os.path.realpath(p), os.path.realpath(ours)) for p in summary.outputs} == changed
        assert summary.files == summary.written + len(summary.failures)
    assert snapshot(ours) == snapshot(theirs)
    for rel, content in files.items():  # no input is ever replaced
        if content in ("qel", "cwav", "pcm", "aiff"):
            assert (ours / rel).read_bytes() == CONTENT[content]


def test_a_file_that_appears_while_writing_is_kept(tmp_path, monkeypatch):
    # The existence check and the link into place are one step: a file
    # made between the check and the end of the write stays as it is.
    from zorvik import _files

    target = tmp_path / "out.wav"
    make_temp = _files.tempfile.mkstemp

    def racing_mkstemp(**kwargs):
        made = make_temp(**kwargs)
        target.write_bytes(b"someone else's")
        return made

    monkeypatch.setattr(_files.tempfile, "mkstemp", racing_mkstemp)
    with pytest.raises(FileExistsError):
        _files.write_file(str(target), b"ours", overwrite=False)
    assert target.read_bytes() == b"someone else's"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.wav"]


def test_directories_and_devices_as_outputs(tmp_path):
    from zorvik import _files

    (tmp_path / "d.wav").mkdir()
    with pytest.raises(IsADirectoryError):
        _files.write_file(str(tmp_path / "d.wav"), b"x", overwrite=True)
    # A pipe is written in place, as the tool writes it, even without overwrite.
    fifo = tmp_path / "pipe.wav"
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(fifo.read_bytes()))
    reader.start()
    _files.write_file(str(fifo), b"through the pipe", overwrite=False)
    reader.join(timeout=10)
    assert got == [b"through the pipe"] and stat.S_ISFIFO(os.lstat(fifo).st_mode)
