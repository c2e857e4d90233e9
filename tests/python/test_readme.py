"""The README's examples run as written and do what its tables say.

Every table cell holding a call `q.…` in backticks is run after the README's
setup block, alone in a fresh interpreter. In a table with a "returns" column
the value must print as that column's text; under "answers", "proves
impossible" and "declines" the call must answer, raise E-INT-004, or raise
another coded error.
"""
import json
import pathlib
import re
import subprocess
import sys

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
CALL = re.compile(r"`(q\.[^`]+)`")
TEXT = re.compile(r"`([^`]+)`")


def readme_tables():
    """(setup code, [(column title, call, expected text or None)])."""
    text = README.read_text(encoding="utf-8")
    setup = re.search(r"```python\n(.*?)```", text, re.S).group(1)
    cases, header = [], None
    for line in text.splitlines():
        if not line.startswith("|"):
            header = None
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if header is None:
            # "proves impossible (E-INT-004)" is read as "proves impossible"
            header = [re.sub(r"\s*\(.*\)$", "", c).lower() for c in cells]
            continue
        if set(line) <= set("|-: "):
            continue
        row = dict(zip(header, cells))
        expected = (TEXT.findall(row["returns"]) or [None])[0] if "returns" in row else None
        for title, cell in row.items():
            for call in CALL.findall(cell):
                cases.append((title, call, expected))
    return setup, cases


SETUP, CASES = readme_tables()


# A fresh interpreter per row: each "returns" cell is what a reader sees who
# runs the setup block and that one line alone, whatever the other rows made
# (a shared pool orders its symbols, and so its printed sums, by first use).
CHILD = """
import json, sys
{setup}

def shown(value):
    # What a reader sees of a result: expressions in their display form, also inside lists and dicts.
    for attribute in ("value", "expr"):
        if hasattr(value, attribute) and not callable(getattr(value, attribute)):
            value = getattr(value, attribute)
    if isinstance(value, q.Expr):
        return value.display_unicode()
    if isinstance(value, list):
        return "[" + ", ".join(shown(v) for v in value) + "]"
    if isinstance(value, dict):
        return "{{" + ", ".join(f"{{shown(k)}}: {{shown(v)}}" for k, v in value.items()) + "}}"
    return str(value)

try:
    result = eval(sys.argv[1])
except q.QuorvaneError as refusal:
    print(json.dumps({{"code": refusal.code, "message": str(refusal)[:300]}}))
else:
    print(json.dumps({{"shown": shown(result)}}))
"""


def run_alone(call, tmp_path):
    """What the call gives in a fresh interpreter after the setup block."""
    done = subprocess.run([sys.executable, "-c", CHILD.format(setup=SETUP), call], cwd=tmp_path,
                          capture_output=True, text=True, timeout=900)
    assert done.returncode == 0, done.stderr[-2000:]
    return json.loads(done.stdout.splitlines()[-1])


def test_the_readme_has_examples():
    titles = {title for title, _, _ in CASES}
    assert {"try", "answers", "proves impossible", "declines"} <= titles
    assert len(CASES) >= 30


@pytest.mark.parametrize("title, call, expected", CASES, ids=[c for _, c, _ in CASES])
def test_readme_example(tmp_path, title, call, expected):
    outcome = run_alone(call, tmp_path)
    if title.startswith("proves impossible") or title.startswith("declines"):
        assert "code" in outcome, outcome
        impossible = outcome["code"] == "E-INT-004"
        assert impossible == title.startswith("proves impossible"), outcome
        return
    assert "shown" in outcome, outcome
    if expected is not None and title == "try":
        assert outcome["shown"] == expected
