"""Numeric code generation from Python: eval_expr, compiled functions and their
cache, C / Horner / StableHLO text, SVG plots."""
import math
import random
import re
import shutil
import subprocess

import mpmath
import numpy as np
import pytest

import quorvane as q

mpmath.mp.dps = 40


def deep(x, levels=2100):
    e = x
    for _ in range(levels):
        e = q.sin(e)
    return e


# ---- eval_expr


def test_eval_expr_values_and_errors(pool, x, y):
    assert q.eval_expr(x**2, {x: 3}) == 9.0
    assert q.eval_expr(q.diff(x**3, x), {x: 2.0}) == 12.0  # a DerivedResult's value
    with pytest.raises(q.DomainError) as err:
        q.eval_expr(1 / x, {x: 0.0})
    assert err.value.code == "E-EVAL-009" and err.value.remediation == "result is not finite"
    assert err.value.span is None
    assert str(err.value).startswith("[E-EVAL-009] expression is undefined at this point")
    with pytest.raises(ValueError, match=r"^expression could not be evaluated \(unbound variable or unsupported node\)$"):
        q.eval_expr(x + y, {x: 1.0})
    with pytest.raises(TypeError, match="argument 'bindings': 'list' object cannot be converted to 'PyDict'"):
        q.eval_expr(x, [(x, 1.0)])
    with pytest.raises(TypeError, match="^'int' object cannot be converted to 'Expr'$"):
        q.eval_expr(3, {x: 1.0})
    with pytest.raises(TypeError, match="^'str' object cannot be converted to 'Expr'$"):
        q.eval_expr(x, {"x": 1.0})
    with pytest.raises(q.DepthLimitError):
        q.eval_expr(deep(x), {x: 1.0})
    # Exact constants convert to the nearest double, however large their parts.
    assert q.eval_expr(pool.rational(10**400 + 1, 10**400), {}) == 1.0


def random_expression(rng, pool, x, depth):
    """Well-conditioned expressions of x > 0: values stay positive and moderate."""
    if depth == 0 or rng.random() < 0.2:
        return rng.choice([x, x + 1, pool.integer(rng.randint(1, 5))])
    a = random_expression(rng, pool, x, depth - 1)
    b = random_expression(rng, pool, x, depth - 1)
    return rng.choice([
        lambda: a + b, lambda: a * b, lambda: a / (b + 1), lambda: q.sqrt(a), lambda: q.log(a + 1),
        lambda: q.exp(-a), lambda: q.atan(a), lambda: q.erf(a), lambda: q.cos(a) + 2, lambda: q.tanh(a),
        lambda: a ** pool.rational(1, 3),
    ])()


def mp_value(e, env):
    """The expression's value by mpmath, read from its plain text."""
    text = str(e).replace("^", "**")
    names = {"sin": mpmath.sin, "cos": mpmath.cos, "exp": mpmath.exp, "log": mpmath.log, "sqrt": mpmath.sqrt,
             "atan": mpmath.atan, "erf": mpmath.erf, "tanh": mpmath.tanh}
    return eval(text, {"__builtins__": {}}, {**names, **env})


def test_interpreter_matches_mpmath_on_random_expressions(pool, x):
    rng = random.Random(7)
    checked = 0
    for _ in range(300):
        e = random_expression(rng, pool, x, 4)
        t = rng.uniform(0.1, 3.0)
        got = q.eval_expr(e, {x: t})
        want = mp_value(e, {"x": mpmath.mpf(t)})
        assert abs(got - float(want)) <= 1e-10 * (1 + abs(float(want))), (str(e), t, got, want)
        checked += 1
    assert checked == 300


# ---- compiled functions


def test_compiled_function_calls(x, y):
    f = q.compile_expr(x * y + 1, [x, y])
    assert repr(f) == "<CompiledFn n_inputs=2>" and f.n_inputs == 2
    assert f([2, 3]) == 7.0 and f((2.0, 3.0)) == 7.0
    with pytest.raises(TypeError, match="got 2 positional arguments"):
        f(1.0, 2.0)
    with pytest.raises(TypeError, match="takes the 2 input value\\(s\\) as a single sequence.*got str"):
        f("12")
    with pytest.raises(ValueError, match="^expected 2 inputs, got 1; CompiledFn evaluates one point per call"):
        f([1.0])
    with pytest.raises(TypeError):
        f([1.0], extra=1)
    assert f.call_batch_raw([1, 2, 3, 4], 2, 2) == [4.0, 9.0]
    assert f.call_batch_raw_par([1, 2, 3, 4], 2, 2) == [4.0, 9.0]
    with pytest.raises(ValueError, match=r"^inputs_flat length 3 != n_vars\(2\) \* n_points\(2\)$"):
        f.call_batch_raw([1, 2, 3], 2, 2)
    with pytest.raises(ValueError, match="^expected 2 variables, got 1$"):
        f.call_batch_raw([1, 2], 1, 2)
    with pytest.raises(ValueError, match="inputs_flat length 0"):
        f.call_batch_raw([], 2**40, 2**40)  # the product overflows 64 bits
    with pytest.raises(TypeError, match="argument 'inputs_flat': Can't extract `str` to `Vec`"):
        f.call_batch_raw("12", 2, 1)
    assert f.call_batch_raw([], 2, 0) == []
    with pytest.raises(TypeError, match="'PyList'"):
        q.compile_expr(x**2, (x,))
    with pytest.raises(TypeError, match="^'int' object cannot be converted to 'Expr'$"):
        q.compile_expr(x**2, [1])
    with pytest.raises(q.DepthLimitError):
        q.compile_expr(deep(x), [x])
    with pytest.raises(TypeError):
        q.CompiledFn()
    assert q.jit_is_available() is True


def root_sum_antiderivative(x):
    """The antiderivative of 1/(x^5 - x + 1): a RootSum over a quintic whose
    roots have no radicals."""
    f = q.integrate(1 / (x**5 - x + 1), x)
    return getattr(f, "value", f)


# Each of these gave NaN at every point without a word: a symbol that is not
# an input has no value, and compiled code has none for a RootSum.
@pytest.mark.parametrize("name, build, inputs, code, text", [
    ("free symbol", lambda p, x, y: x + y, "x", "E-JIT-001", "the symbol y is not among the inputs"),
    ("free symbol inside a function", lambda p, x, y: q.sin(x * y) + 1, "x", "E-JIT-001", "the symbol y"),
    ("free symbol in a condition", lambda p, x, y: q.piecewise([(p.gt(y, p.integer(0)), x)], x), "x", "E-JIT-001",
     "the symbol y"),
    ("RootSum", lambda p, x, y: root_sum_antiderivative(x), "x", "E-JIT-002", "RootSum has no value"),
    ("RootSum beside an input", lambda p, x, y: root_sum_antiderivative(x) * y, "xy", "E-JIT-002", "RootSum"),
])
def test_compile_refuses_what_has_no_value(pool, x, y, name, build, inputs, code, text):
    expr = build(pool, x, y)
    variables = [{"x": x, "y": y}[c] for c in inputs]
    for compile_ in (q.compile_expr, q.CompileCache().compile):
        with pytest.raises(q.JitError, match=text) as info:
            compile_(expr, variables)
        assert info.value.code == code
    if code == "E-JIT-001":  # with every symbol an input the value is finite
        assert math.isfinite(q.compile_expr(expr, [x, y])([0.5, 2.0]))
    else:  # eval_expr sums over the roots; its value is the integral's
        value = q.eval_expr(expr, {x: 0.5, y: 1.0}) - q.eval_expr(expr, {x: 0.0, y: 1.0})
        assert value == pytest.approx(float(mpmath.quad(lambda t: 1 / (t**5 - t + 1), [0, 0.5])), rel=1e-12)


def test_no_inputs_serial_and_parallel_agree(pool):
    f = q.compile_expr(q.cos(pool.integer(0)), [])
    assert f([]) == 1.0
    assert f.call_batch_raw([], 0, 3) == [1.0, 1.0, 1.0] == f.call_batch_raw_par([], 0, 3)
    out = np.zeros(3)
    f.call_batch_buffer([], out)
    assert list(out) == [1.0, 1.0, 1.0]
    with pytest.raises(MemoryError):
        f.call_batch_raw([], 0, 2**62)


def test_first_large_batch_of_a_small_expression_keeps_the_interpreters_values(x, y):
    # Few nodes: interpreted until a batch large enough to pay for native code.
    e = q.atan(x * y) + q.exp(x / 3) * q.cos(y) - x**2
    f = q.compile_expr(e, [x, y])
    xs, ys = np.linspace(-3, 3, 200_001), np.linspace(0.5, 2.5, 200_001)
    sample = range(0, len(xs), 997)
    want = [f([xs[i], ys[i]]) for i in sample]  # single points: the interpreter
    for call in (f.call_batch_buffer, f.call_batch_buffer_par, f.call_batch_buffer):
        out = np.empty_like(xs)
        call([xs, ys], out)
        assert [out[i] for i in sample] == want
    assert [f([xs[i], ys[i]]) for i in sample] == want
    assert np.allclose(out, np.arctan(xs * ys) + np.exp(xs / 3) * np.cos(ys) - xs**2, rtol=1e-13, atol=1e-13)


def test_buffer_batches(x, y):
    e = q.sin(x) * y + q.exp(x / 7)
    for _ in range(6):  # large enough for native code
        e = e * q.cos(y) + q.sqrt(x * x + 1)
    f = q.compile_expr(e, [x, y])
    xs, ys = np.linspace(-2, 2, 1001), np.linspace(0, 3, 1001)
    want = np.array([f([a, b]) for a, b in zip(xs, ys)])
    for call in (f.call_batch_buffer, f.call_batch_buffer_par):
        out = np.empty_like(xs)
        assert call([xs, ys], out) is None
        assert np.array_equal(out, want)
    strided_out = np.zeros(2002)[::2]
    f.call_batch_buffer([xs, ys], strided_out)
    assert np.array_equal(strided_out, want)
    same = xs.copy()
    f.call_batch_buffer([same, ys], same)  # inputs are copied before the evaluation
    assert np.array_equal(same, want)
    long_xs, long_ys = np.linspace(-2, 2, 5000), np.linspace(0, 3, 5000)  # more than one slice of points
    long_want = np.empty_like(long_xs)
    f.call_batch_buffer([long_xs, long_ys], long_want)
    for ahead in (True, False):  # an output overlapping an input one element off, either way
        buf = np.zeros(len(long_xs) + 1)
        inp, res = (buf[1:], buf[:-1]) if ahead else (buf[:-1], buf[1:])
        inp[:] = long_xs
        f.call_batch_buffer([inp, long_ys], res)
        assert np.array_equal(res, long_want)
    g = q.compile_expr(x + 1, [x])
    with pytest.raises(ValueError, match="^all input arrays must have length 4, got 3$"):
        g.call_batch_buffer([np.zeros(3)], np.zeros(4))
    with pytest.raises(ValueError, match="^input arrays must be C-contiguous"):
        g.call_batch_buffer([np.zeros(8)[::2]], np.zeros(4))
    with pytest.raises(ValueError, match=r"^expected 1 input array\(s\), got 2$"):
        g.call_batch_buffer([np.zeros(4), np.zeros(4)], np.zeros(4))
    with pytest.raises((TypeError, BufferError)):
        g.call_batch_buffer([np.zeros(4, dtype=np.float32)], np.zeros(4))
    with pytest.raises(TypeError, match="argument 'inputs': Can't extract `str` to `Vec`"):
        g.call_batch_buffer("ab", np.zeros(2))
    read_only = np.zeros(4)
    read_only.setflags(write=False)
    with pytest.raises(ValueError, match="^failed to write output buffer: BufferError: cannot write to read-only buffer$"):
        g.call_batch_buffer([np.zeros(4)], read_only)
    empty = np.zeros(0)
    assert g.call_batch_buffer([empty], empty) is None


def test_numpy_eval_over_arrays(pool, x, y):
    # The messages of a mistaken call point here: one array per input variable.
    f = q.compile_expr(q.sin(x) * y + q.exp(x / 7), [x, y])
    with pytest.raises(TypeError, match="quorvane.numpy_eval"):
        f(1.0, 2.0)
    xs, ys = np.linspace(-2, 2, 12).reshape(3, 4), np.linspace(0, 3, 4)
    want = np.sin(xs) * ys + np.exp(xs / 7)
    for run in (q.numpy_eval, q.numpy_eval_par):
        got = run(f, xs, ys)  # ys broadcast along the rows
        assert got.shape == (3, 4) and got.dtype == np.float64
        assert np.allclose(got, want, rtol=1e-15, atol=0)
        assert run(f, [0.0, 1.0], 2).tolist() == [f([0.0, 2.0]), f([1.0, 2.0])]
        assert run(f, np.zeros(0), np.zeros(0)).shape == (0,)
        with pytest.raises(TypeError, match="takes 2 input array"):
            run(f, xs)
        with pytest.raises(TypeError, match="must be a CompiledFn"):
            run(x, xs, ys)
        with pytest.raises(ValueError):
            run(f, np.zeros(3), np.zeros(4))
    assert q.numpy_eval(q.compile_expr(q.cos(pool.integer(0)), [])) == 1.0


def test_expressions_of_another_pool_are_refused(x):
    other = q.ExprPool().symbol("x")
    with pytest.raises(q.PoolError):
        q.compile_expr(x + 1, [other])
    with pytest.raises(q.PoolError):
        q.eval_expr(x, {other: 1.0})


def test_compile_cache(x, y):
    cache = q.CompileCache()
    assert (cache.len, cache.is_empty, repr(cache)) == (0, True, "<CompileCache len=0 hits=0 compiles=0>")
    assert cache.stats() == {"len": 0.0, "compiles": 0.0, "hits": 0.0, "hit_rate": 0.0}
    assert cache.contains(x**2, [x]) is False and cache.stats()["compiles"] == 0.0
    f1 = cache.compile(x**2, [x])
    f2 = cache.compile(x**2, [x])
    assert f1 is not f2 and f1([3.0]) == f2([3.0]) == 9.0
    assert cache.stats() == {"len": 1.0, "compiles": 1.0, "hits": 1.0, "hit_rate": 0.5}
    assert cache.contains(x**2, [x])
    cache.compile(x**2, [x, y])
    cache.compile(x * y, [x, y])
    cache.compile(x * y, [y, x])
    assert cache.len == 4
    # The same ids in a second pool are another entry, compiled for that pool.
    other = q.ExprPool()
    ox = other.symbol("x")
    other.symbol("y")
    cube = ox**3
    assert cache.contains(cube, [ox]) is False
    assert cache.compile(cube, [ox])([2.0]) == 8.0
    cache.clear()
    assert cache.len == 0 and cache.is_empty and repr(cache) == "<CompileCache len=0 hits=1 compiles=5>"
    assert f1([4.0]) == 16.0
    cache.compile(x**2, [x])
    assert cache.stats()["compiles"] == 6.0
    with pytest.raises(TypeError, match="'PyList'"):
        cache.compile(x, (x,))
    with pytest.raises(q.DepthLimitError) as info:
        cache.compile(deep(x, 100_000), [x])
    assert info.value.code == "E-DEPTH-001" and cache.len == 1


# ---- source text


def test_c_text_arguments(x, y):
    p = 3 * x**2 + 2 * x + 1
    assert q.emit_c(p, x) == q.emit_c(p, [x]) == q.emit_c(p, (x,))
    assert "return 1.0 + x * (2.0 + x * (3.0));" in q.emit_c(p, x)
    with pytest.raises(TypeError, match="got a sequence of length 2"):
        q.emit_c(p, [x, y])
    with pytest.raises(TypeError, match="^var must be an Expr"):
        q.emit_c(p, 3)
    with pytest.raises(ValueError):
        q.emit_c(x / 2 + 1, x)
    with pytest.raises(ValueError, match="y"):
        q.emit_c(x**2 + y, x)
    with pytest.raises(ValueError):
        q.emit_c(x ** (2**32 - 1), x)  # refused, not a text of billions of levels
    with pytest.raises(ValueError, match="cannot be used as a C name"):
        q.emit_c(p, x, fn_name="f(void); system")
    assert "double t" in q.emit_c_expr(q.sin(x) + x**2, x, var_names="t").replace("double t)", "double t")
    assert q.emit_c_expr(q.sin(x), x).startswith("double f(double x) {")
    with pytest.raises(ValueError, match=r"^vars and var_names must have the same length \(got 1 and 2\)$"):
        q.emit_c_expr(q.sin(x), x, var_names=["a", "b"])
    assert "double v" in q.emit_c_expr(q.sin(x + 1), [x + 1])
    with pytest.raises(TypeError, match="^vars must be an Expr or a list of Expr$"):
        q.emit_c_expr(x, 3)
    with pytest.raises(TypeError, match="^var_names must be a str or list of str$"):
        q.emit_c_expr(x, x, var_names=3)
    with pytest.raises(ValueError, match="^function 'asinh' has no C math.h equivalent$"):
        q.emit_c_expr(q.asinh(x), x)
    with pytest.raises(ValueError, match="^emit_c_vec requires at least one expression$"):
        q.emit_c_vec([], x)
    assert q.emit_c_vec([q.sin(x), q.cos(x)], [x]) == (
        "void eval_vec(double x, double *out) {\n    out[0] = sin(x);\n    out[1] = cos(x);\n}\n")
    with pytest.raises(q.DepthLimitError):
        q.emit_c_vec([x, deep(x)], x)
    assert q.to_stablehlo(q.sin(x) * y, [x, y]) == q.to_stablehlo(q.sin(x) * y, (x, y))
    assert "@quorvane_fn(" in q.to_stablehlo(x, [x])
    assert q.to_stablehlo(q.atan(x), [x]) == ""
    with pytest.raises(ValueError):
        q.to_stablehlo(x, [x], fn_name="f}")
    h = q.horner(3 * x**2 + 2 * x + 1, x)
    assert q.eval_expr(h, {x: 1.5}) == q.eval_expr(3 * x**2 + 2 * x + 1, {x: 1.5})


@pytest.mark.skipif(shutil.which("gcc") is None, reason="gcc not available")
def test_emitted_c_compiles_cleanly_and_computes_the_values(tmp_path, pool, x, y):
    poly = 5 * x**3 - x + 7
    branch = q.piecewise([(pool.lt(x, pool.integer(0)), q.sin(x))], q.sign(y) / (x + y))
    vector = [q.exp(x) ** 2, q.atan2(x, y), q.erf(x) ** 0]
    texts = [q.emit_c(poly, x), q.emit_c_expr(branch, [x, y]), q.emit_c_vec(vector, [x, y], fn_name="vec")]
    # Each function at points that reach every branch, printed to full precision.
    main = """
#include <stdio.h>
int main(void) {
    double out[3];
    vec(0.3, -1.2, out);
    printf("%.17g %.17g %.17g %.17g %.17g %.17g\\n", eval_poly(1.5), f(-0.5, 2.0), f(0.75, -2.0),
           out[0], out[1], out[2]);
    return 0;
}
"""
    src = tmp_path / "gen.c"
    src.write_text("#include <math.h>\n" + "\n".join(texts) + main)
    exe = tmp_path / "gen"
    subprocess.run(["gcc", "-std=c11", "-Wall", "-Werror", str(src), "-o", str(exe), "-lm"], check=True)
    got = [float(v) for v in subprocess.run([str(exe)], check=True, capture_output=True, text=True).stdout.split()]
    want = [q.eval_expr(poly, {x: 1.5}), q.eval_expr(branch, {x: -0.5, y: 2.0}), q.eval_expr(branch, {x: 0.75, y: -2.0})]
    want += [q.eval_expr(e, {x: 0.3, y: -1.2}) for e in vector]
    assert got == pytest.approx(want, rel=1e-14, abs=1e-300)


# Names that <math.h> or the compiler defines as macros (or types), and C23's
# keywords, would change the emitted text's meaning: they are refused.
@pytest.mark.parametrize("name", ["M_PI", "M_E", "M_SQRT2l", "FP_NAN", "HUGE_VALF", "errno", "double_t", "NAN", "bool",
                                  "nullptr"])
def test_math_macro_names_are_refused(x, name):
    with pytest.raises(ValueError, match="cannot be used as a C name"):
        q.emit_c_expr(x * x, [x], var_names=name)
    with pytest.raises(ValueError, match="cannot be used as a C name"):
        q.emit_c(x * x, x, fn_name=name)


@pytest.mark.skipif(shutil.which("gcc") is None, reason="gcc not available")
def test_every_macro_the_compiler_defines_with_math_h_is_refused(x):
    names = set()
    for flags in ([], ["-D_GNU_SOURCE"]):
        listing = subprocess.run(["gcc", *flags, "-dM", "-E", "-x", "c", "-"], input="#include <math.h>\n",
                                 capture_output=True, text=True, check=True).stdout
        names |= {re.match(r"#define (\w+)", line).group(1) for line in listing.splitlines()}
    accepted = []
    for name in sorted(n for n in names if not n.startswith("_")):
        try:
            q.emit_c_expr(x * x, [x], var_names=name)
            accepted.append(name)
        except ValueError:
            pass
    assert accepted == []


# ---- plots


def points(svg):
    m = re.search(r'points="([^"]*)"', svg)
    return [tuple(map(float, p.split(","))) for p in m.group(1).split(" ")] if m else None


def test_plot_svg(pool, x, y):
    svg = q.plot_svg(x, x, 0, 1)
    assert svg.startswith('<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400" viewBox="0 0 640 400">\n')
    assert svg.endswith("</svg>") and "10.00,390.00" in svg and "630.00,10.00" in svg
    for n in (0, 1, 2):
        assert [p[0] for p in points(q.plot_svg(x, x, -1, 1, n_pts=n))] == [10.0, 630.0]
    assert len(points(q.plot_svg(x, x, -1, 1, n_pts=3))) == 3
    assert points(q.plot_svg(1 / x, x, -1, 1, n_pts=3)) == [(10.0, 390.0), (630.0, 10.0)]
    assert all(p[1] == 10.0 for p in points(q.plot_svg(pool.integer(4), x, 0, 1)))
    empty = q.plot_svg(x + y, x, 0, 1)
    assert '<text x="320" y="200" font-size="12" fill="#888888" text-anchor="middle">no finite values</text>' in empty
    with pytest.raises(ValueError, match=r"\(got 10000001\)$"):
        q.plot_svg(x, x, 0, 1, n_pts=10000001)
    with pytest.raises(OverflowError):
        q.plot_svg(x, x, 0, 1, width=-1)
    with pytest.raises(TypeError):
        q.plot_svg(x, x, 0, 1, width=None)
    assert points(q.plot_svg(x, x, 0, 1, padding=400, n_pts=2))[0][0] > points(q.plot_svg(x, x, 0, 1, padding=400, n_pts=2))[1][0]
    # Coincident ends and far-apart values never produce NaN coordinates.
    for svg in (q.plot_svg(pool.integer(1) + x * 0, x, 2, 2), q.plot_svg(x, x, -1e308, 1e308),
                q.plot_svg(q.exp(x), x, -800, 709)):
        assert "nan" not in svg.lower() and "inf" not in svg.lower()
