"""python -m zorvik runs the tool itself: its options, texts, refusals and
exit statuses, standard input and output included."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

from conftest import HELLO, HELLO_WAVE, REPO

ENV = {**os.environ, "PYTHONPATH": str(REPO / "python")}


def ours(*args: str, stdin: bytes = b"", env: dict | None = None) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "zorvik", *args], input=stdin, capture_output=True,
                          env=env or ENV, timeout=120)


def theirs(tool: str, *args: str, stdin: bytes = b"") -> subprocess.CompletedProcess:
    return subprocess.run([tool, *args], input=stdin, capture_output=True, timeout=120)


# What the Python copy of the tool lacked or got wrong.
CASES = [
    (["decode", "-", "-o", "-", "--format", "raw"], HELLO.read_bytes()),
    (["decode", str(HELLO), "-o", "-", "--lose", "20", "--seed", "7", "--format", "raw"], b""),
    (["decode", str(HELLO), "--monotone", "120", "--pitch-shift", "2", "-o", "-"], b""),
    (["decode", str(HELLO), "--method", "0", "-o", "-"], b""),
    (["info", "-", "--json"], HELLO_WAVE.read_bytes()),
    (["info", str(HELLO), "--frames", "--csv"], b""),
    (["--version"], b""),
    (["dekode", str(HELLO)], b""),
]


@pytest.mark.parametrize("args,stdin", CASES, ids=[" ".join(a[:1] + a[2:]) for a, _ in CASES])
def test_python_m_zorvik_is_the_tool(args, stdin, tool):
    mine = ours(*args, stdin=stdin, env={**ENV, "ZORVIK_TOOL": tool})
    tools = theirs(tool, *args, stdin=stdin)
    assert (mine.returncode, mine.stdout, mine.stderr) == (tools.returncode, tools.stdout, tools.stderr)


def test_a_compressed_wave_is_never_decoded_over_itself(tool, tmp_path):
    source = tmp_path / "x.wav"
    source.write_bytes(HELLO_WAVE.read_bytes())
    env = {**ENV, "ZORVIK_TOOL": tool}
    for output in ([], ["-o", f"{tmp_path}/"], ["-o", str(source)], ["-o", f"{tmp_path}/../{tmp_path.name}/x.wav"]):
        result = subprocess.run([sys.executable, "-m", "zorvik", "decode", "x.wav", "-f", *output], cwd=tmp_path,
                                capture_output=True, env=env, timeout=120)
        assert result.returncode == 1 and b"would replace the input" in result.stderr, output
        assert source.read_bytes() == HELLO_WAVE.read_bytes()


def test_found_in_the_checkout_without_being_named(tool):
    env = {k: v for k, v in ENV.items() if k != "ZORVIK_TOOL"}
    assert ours("info", str(HELLO), env=env).stdout == theirs(tool, "info", str(HELLO)).stdout


def test_a_missing_tool_is_named():
    result = ours("info", str(HELLO), env={**ENV, "ZORVIK_TOOL": "/nonexistent/zorvik"})
    assert result.returncode == 2 and b"cannot run /nonexistent/zorvik" in result.stderr
