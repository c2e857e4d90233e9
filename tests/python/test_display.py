"""Unicode, LaTeX and DOT renderings from Python, guarded by the depth check."""
import pytest

import quorvane as q


def deep(pool, levels):
    e = pool.symbol("x")
    for _ in range(levels):
        e = pool.func("sin", [e])
    return e


def test_renderings(pool):
    x = pool.symbol("x")
    e = pool.func("sin", [x])
    assert e.display_unicode() == "sin(x)"
    assert e.display_latex() == r"\sin\!\left(x\right)"
    dot = q.plot_dot(e)
    assert dot.startswith("digraph expr {\n") and dot.endswith("}\n")
    assert 'node [shape=box fontname="Courier" fontsize=10];' in dot


@pytest.mark.parametrize("render", [lambda e: e.display_unicode(), lambda e: e.display_latex(), q.plot_dot])
def test_depth_limit(pool, render):
    assert render(deep(pool, 2000))
    with pytest.raises(q.DepthLimitError) as info:
        render(deep(pool, 2100))
    assert info.value.code == "E-DEPTH-001"


def test_plot_dot_argument_error():
    with pytest.raises(TypeError, match="expr"):
        q.plot_dot(1)
