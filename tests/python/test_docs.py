# SPDX-License-Identifier: MIT
"""The board test docs/USING.md and the manual page show runs as it
stands, with the simulated fixture in place of the adapter, and so do the
README's Python lines and its pcfbus commands on the simulated fixture;
the type stubs name what the extension module has."""

import ast
import os
import pathlib
import re
import shlex
import subprocess
import sys

import pytest

import pcfbench
from pcfbench import _core

TREE = pathlib.Path(__file__).resolve().parent.parent.parent
ADAPTER = 'device="/dev/ttyUSB0"'
SIMULATED = "simulate=True, sim_inputs=0x0F"


def board_tests():
    using = (TREE / "docs" / "USING.md").read_text()
    yield "docs/USING.md", re.search(r"```python\n(# test_board\.py.*?)```", using, re.DOTALL).group(1)
    page = (TREE / "man" / "pcfbus.1").read_text()
    python = page[page.index(".SH PYTHON"):]
    example = python[python.index(".EX\n") + 4:python.index(".EE\n")]
    yield "man/pcfbus.1", example.replace("\\-", "-").replace("\\(aq", "'")


def test_the_documented_board_test_passes(tmp_path):
    for source, code in board_tests():
        assert ADAPTER in code, source
        assert len(code.strip().splitlines()) <= 11, f"{source}: the example grew past ten lines"
        test = tmp_path / "test_board.py"
        test.write_text(code.replace(ADAPTER, SIMULATED))
        run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(test)],
                             capture_output=True, text=True, cwd=tmp_path)
        assert run.returncode == 0, f"{source}:\n{run.stdout}{run.stderr}"


def test_the_readmes_python_and_simulated_commands_run_as_written():
    readme = (TREE / "README.md").read_text()
    for code in re.findall(r"```python\n(.*?)```", readme, re.DOTALL):
        run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
        assert run.returncode == 0, f"README.md:\n{code}\n{run.stderr}"
    pcfbus = os.environ.get("PCFBENCH_PCFBUS")
    if pcfbus is None:
        pytest.skip("PCFBENCH_PCFBUS does not name the built pcfbus")
    # The first five minutes' commands, on the built pcfbus in place of the one start.sh builds.
    shown = re.findall(r"^(?:build-run/pcfbus|bash scripts/start\.sh pcfbus) (--simulate [^#\n]*?)\s*(?:#.*)?$", readme,
                       re.MULTILINE)
    assert len(shown) >= 4, shown
    for args in shown:
        run = subprocess.run([pcfbus, *shlex.split(args)], capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, f"pcfbus {args}:\n{run.stdout}{run.stderr}"


def test_the_stubs_name_what_the_extension_module_has():
    stub = ast.parse((pathlib.Path(pcfbench.__file__).parent / "_core.pyi").read_text())
    declared = {}
    for node in stub.body:
        if isinstance(node, ast.ClassDef):
            declared[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
    present = {name: {attr for attr in vars(getattr(_core, name)) if not attr.startswith("_") or attr == "__init__"}
               for name in dir(_core) if isinstance(getattr(_core, name), type)}
    for name in present:
        if issubclass(getattr(_core, name), BaseException):
            present[name] = set()
    assert declared == present
