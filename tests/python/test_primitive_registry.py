"""PrimitiveRegistry reports the built-in primitives and their probed capabilities."""
import pytest

import quorvane as q

KEYS = {"simplify", "diff_forward", "diff_reverse", "numeric_f64", "numeric_ball", "lower_llvm", "lean_theorem",
        "taylor_model"}


@pytest.fixture(scope="module")
def registry():
    return q.PrimitiveRegistry()


def test_unknown_names_have_no_capabilities(registry):
    assert registry.capabilities("sinc") == dict.fromkeys(KEYS, False)
    assert registry.is_registered("sinc") is False
    assert registry.is_registered("Sin") is False
    assert registry.is_registered("sin") is True


@pytest.mark.parametrize("name, true_keys", [
    ("sin", {"diff_forward", "diff_reverse", "numeric_f64", "numeric_ball", "lean_theorem", "taylor_model"}),
    ("gamma", {"simplify", "diff_forward", "diff_reverse", "numeric_f64", "numeric_ball", "taylor_model"}),
    ("trigamma", {"numeric_f64", "numeric_ball", "taylor_model"}),
    ("EllipticPi", {"diff_forward", "diff_reverse", "numeric_f64"}),
    ("atan2", {"diff_forward", "numeric_f64"}),
    ("cbrt", {"diff_forward", "diff_reverse", "numeric_f64", "numeric_ball"}),
    ("diracdelta", set()),
])
def test_capabilities(registry, name, true_keys):
    caps = registry.capabilities(name)
    assert set(caps) == KEYS
    assert {k for k, v in caps.items() if v} == true_keys


def test_coverage_report(registry):
    rows = registry.coverage_report()
    assert repr(registry) == f"PrimitiveRegistry({len(rows)} primitives)" == "PrimitiveRegistry(51 primitives)"
    names = [r["name"] for r in rows]
    assert names == sorted(names) and len(set(names)) == 51
    assert names[0] == "Chi" and names[-1] == "trigamma"
    assert all(set(r) == KEYS | {"name"} for r in rows)
    assert all(not r["lower_llvm"] for r in rows)
    # The Taylor-model bit says bounds_supported for a call with one symbol argument.
    pool = q.ExprPool()
    x = pool.symbol("x")
    taylor = {r["name"] for r in rows if r["taylor_model"]}
    assert {"sin", "exp", "lambert_w", "Ei", "dilog"} <= taylor and "EllipticK" not in taylor
    assert all(bool(q.bounds_supported(pool.func(r["name"], [x]))) == r["taylor_model"] for r in rows)
    md = registry.coverage_report_markdown()
    lines = md.split("\n")
    assert len(lines) == 53 and not md.endswith("\n")
    assert lines[0] == ("| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm"
                        " | lean | taylor_model |")
    assert lines[1] == "|---|---|---|---|---|---|---|---|---|"
    assert lines[2] == "| Chi | ✗ | ✓ | ✓ | ✓ | ✓ | ✗ | ✗ | ✓ |"


def test_default_registry_matches_constructor(registry):
    other = q.PrimitiveRegistry.default_registry()
    assert other is not registry
    assert other.coverage_report() == registry.coverage_report()


def test_argument_errors(registry):
    with pytest.raises(TypeError, match="name"):
        registry.capabilities(1)
    with pytest.raises(TypeError):
        registry.is_registered("sin", "cos")
    with pytest.raises(TypeError):
        q.PrimitiveRegistry(1)


def test_build_features_are_honest():
    features = q._build_features()
    assert len(features) == 8
    assert features["cuda"] is False and features["jit"] is False and features["llvm_jit"] is False
    # A feature is claimed only when its entry points exist in this build.
    assert features["parallel"] is True and callable(q.simplify_par)
    assert features["egraph"] is True and callable(q.simplify_egraph)
    assert not any(v for k, v in features.items() if k not in ("parallel", "egraph"))
