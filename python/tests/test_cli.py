"""python -m zorvik against the tool: the same files, texts and exit statuses."""

from __future__ import annotations

import json
import os
import subprocess
import sys

import pytest

from conftest import HELLO, HELLO_WAVE, PROBLEM_FILES, REPO

ENV = {**os.environ, "PYTHONPATH": str(REPO / "python")}


def ours(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "zorvik", *args], capture_output=True, text=True, env=ENV)


def theirs(tool: str, *args: str) -> subprocess.CompletedProcess:
    return subprocess.run([tool, *args], capture_output=True, text=True)


@pytest.mark.parametrize("name,args", [
    ("out.wav", []),
    ("out.aif", ["--bits", "8", "--time-scale", "1.5"]),
    ("out.aifc", ["--method", "3", "--pitch-shift", "4"]),
    ("out.raw", ["--monotone", "150", "--echo", "2"]),
    ("out.pcm", ["--lose-frames", "3,10-12", "--method", "2"]),
    ("out.bin", ["--format", "wav", "--bits", "8"]),
])
def test_decode_writes_the_tools_file(name, args, tool, tmp_path):
    mine, tools = tmp_path / "mine", tmp_path / "tools"
    mine.mkdir(), tools.mkdir()
    assert ours("decode", str(HELLO), "-o", str(mine / name), *args).returncode == 0
    assert theirs(tool, "decode", str(HELLO), "-o", str(tools / name), "-q", *args).returncode == 0
    assert (mine / name).read_bytes() == (tools / name).read_bytes()


def test_decode_into_a_directory_names_outputs_beside(tool, tmp_path):
    result = ours("decode", "-j", "2", str(HELLO), str(HELLO_WAVE), "-o", str(tmp_path), "--format", "raw")
    assert result.returncode == 0, result.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["hello-wave.raw", "hello.raw"]


@pytest.mark.parametrize("source", [HELLO, HELLO_WAVE], ids=lambda p: p.name)
def test_info_prints_what_the_tool_prints(source, tool):
    assert ours("info", str(source)).stdout == theirs(tool, "info", str(source)).stdout
    assert json.loads(ours("info", str(source), "--json").stdout) == \
        json.loads(theirs(tool, "info", str(source), "--json").stdout)


@pytest.mark.parametrize("name", PROBLEM_FILES)
def test_info_reports_problems_as_the_tool_does(name, tool, tmp_path):
    path = tmp_path / "file.qel"
    path.write_bytes(PROBLEM_FILES[name])
    mine, tools = ours("info", str(path), "--json"), theirs(tool, "info", str(path), "--json")
    assert mine.returncode == tools.returncode
    if tools.returncode == 0:
        assert json.loads(mine.stdout) == json.loads(tools.stdout)
        assert ours("info", str(path)).stdout == theirs(tool, "info", str(path)).stdout
    else:
        assert mine.stderr == tools.stderr


@pytest.mark.parametrize("source", [HELLO, HELLO_WAVE], ids=lambda p: p.name)
@pytest.mark.parametrize("form", [[], ["--json"], ["--csv"]], ids=["table", "json", "csv"])
def test_info_frames_prints_what_the_tool_prints(source, form, frame_dump_tool):
    mine = ours("info", str(source), "--frames", *form)
    assert mine.returncode == 0 and mine.stdout == theirs(frame_dump_tool, "info", str(source), "--frames", *form).stdout


@pytest.mark.parametrize("name", ["cut", "header chunk of size 44", "WAVE without data", "not speech"])
def test_info_frames_fails_as_the_tool_does(name, frame_dump_tool, tmp_path):
    path = tmp_path / "file.qel"
    path.write_bytes(PROBLEM_FILES[name])
    mine, tools = ours("info", str(path), "--csv"), theirs(frame_dump_tool, "info", str(path), "--csv")
    assert (mine.returncode, mine.stdout, mine.stderr) == (tools.returncode, tools.stdout, tools.stderr)


def test_exit_statuses(tool, tmp_path):
    out = tmp_path / "x.wav"
    out.write_bytes(b"keep")
    cases = [
        (["decode", str(HELLO), "-o", str(out)], 1),                   # exists, no -f
        (["decode", "/nonexistent.qel", "-o", str(tmp_path / "y.wav")], 1),
        (["decode", str(HELLO), "-o", str(tmp_path / "y.ogg")], 2),     # unknown extension
        (["decode", str(HELLO), "--time-scale", "9", "-o", str(tmp_path / "z.wav")], 2),
        (["info", str(out)], 1),
    ]
    for args, status in cases:
        mine, tools = ours(*args), theirs(tool, *args)
        assert (mine.returncode, tools.returncode) == (status, status), args
        if status == 1:
            assert mine.stderr.startswith("zorvik: ")
    assert out.read_bytes() == b"keep"
