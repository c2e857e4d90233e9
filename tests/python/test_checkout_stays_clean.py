"""A test run writes nothing into the checkout nor where it was started.

Hypothesis would keep its example database in <cwd>/.hypothesis, pytest its
cache beside the configuration, pytest-benchmark its storage in
<cwd>/.benchmarks, and interpreters their bytecode beside the test files' own
helper modules; as an ordinary user with a read-only checkout none of that can
be written. A copy of the suite's conftest.py (and of the file that stands
where the bytecode folder would be) beside a few probe tests runs under the
project's configuration from a read-only folder, started as plainly as
`python3 -m pytest tests/python`: by an interpreter told nothing about bytecode."""
import os
import pathlib
import shutil
import stat
import subprocess
import sys

import quorvane as q

HERE = pathlib.Path(__file__).parent
ROOT = HERE.parent.parent
# A property test, one that fails so that Hypothesis has an example to keep,
# one asking for the benchmark fixture (which no run of the suite provides),
# and one whose child interpreter imports a helper module of the suite.
_PROBES = '''
import pathlib, subprocess, sys
from hypothesis import given, strategies as st

@given(st.integers())
def test_property(n):
    assert n == n

@given(st.integers())
def test_failing_property(n):
    assert n < 10

def test_benchmark(benchmark):
    benchmark(int)

def test_child_imports_a_helper():
    here = str(pathlib.Path(__file__).parent)
    subprocess.run([sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); import probe_helper", here],
                   check=True)
'''


def test_a_test_run_writes_nothing_where_it_starts_or_beside_the_tests(tmp_path):
    suite, work = tmp_path / "suite", tmp_path / "work"
    suite.mkdir()
    work.mkdir()
    for name in ("conftest.py", "__pycache__"):
        shutil.copy(HERE / name, suite / name)
    (suite / "test_probes.py").write_text(_PROBES)
    (suite / "probe_helper.py").write_text("VALUE = 1\n")
    before = sorted(p.name for p in suite.iterdir())
    work.chmod(stat.S_IRUSR | stat.S_IXUSR)
    try:
        env = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}
        env["PYTHONPATH"] = str(pathlib.Path(q.__file__).resolve().parent.parent)
        run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-c", str(ROOT / "pyproject.toml"),
                              "--rootdir", str(suite), str(suite)],
                             cwd=work, env=env, capture_output=True, text=True, timeout=600)
    finally:
        work.chmod(stat.S_IRWXU)
    out = run.stdout + run.stderr
    # The failing property failed (Hypothesis words its report differently across versions), the
    # benchmark fixture was missing, and the rest passed.
    assert "2 passed" in out and "1 failed" in out and "fixture 'benchmark' not found" in out, out[-3000:]
    assert "FAILED" in out and "test_failing_property" in out, out[-3000:]
    assert "HypothesisWarning" not in out, out[-3000:]
    assert list(work.iterdir()) == []
    assert sorted(p.name for p in suite.iterdir()) == before
