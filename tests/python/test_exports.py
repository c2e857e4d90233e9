"""Proof and solver exports: Lean 4 certificates (`to_lean`, `DerivedResult.certificate`)
and SMT-LIB 2 scripts (`to_smtlib`).

No Lean toolchain is available, so Lean texts are checked against golden files and
by a structural checker. SMT-LIB scripts are parsed and solved by z3 and compared
with the same formula built directly through z3's Python API.
"""
import os
import pathlib
import random
import re

import pytest

import quorvane as q

GOLDEN = pathlib.Path(__file__).parent / "golden_lean"


# ---------------------------------------------------------------- Lean: structure

def lean_structure_problems(text):
    """Everything wrong with a Lean file that a parser would notice without Mathlib."""
    problems = []
    if "sorry" in text or "admit" in text:
        problems.append("admission")
    code = "\n".join(line for line in text.split("\n") if not line.lstrip().startswith("--"))
    pairs = {")": "(", "]": "[", "}": "{"}
    stack = []
    for ch in code:
        if ch in "([{":
            stack.append(ch)
        elif ch in pairs:
            if not stack or stack.pop() != pairs[ch]:
                problems.append("unbalanced " + ch)
                break
    if stack:
        problems.append("unclosed " + "".join(stack))
    mapped = set(re.findall(r"^-- (v\d+) := \"", text, re.M))
    blocks = re.split(r"\n(?=example )", code)
    examples = [b for b in blocks if b.startswith("example ")]
    if not examples:
        problems.append("no example")
    for ex in examples:
        end = re.search(r" :=(?=[\n ])", ex)
        head = ex[:end.start()] if end else ""
        if not end or ":" not in head[len("example "):]:
            problems.append("example without statement: " + ex[:60])
            continue
        proof = ex[end.end():].strip()
        # A tactic block, a calc chain, or a lemma applied as a term.
        if not re.match(r"(by|calc)\b|[A-Za-z_][\w.']*( |$)", proof):
            problems.append("example without proof: " + ex[:60])
        declared = set()
        for group in re.findall(r"\(((?:v\d+ ?)+) : [ℝℕ]\)", head):
            declared.update(group.split())
        declared.update(re.findall(r"fun \((v\d+) : ℝ\)", ex))
        declared.update(re.findall(r"∀ (v\d+) ∈", ex))
        declared.update(re.findall(r"∫ (v\d+) in", ex))
        used = set(re.findall(r"\bv\d+\b", ex))
        if not used <= declared:
            problems.append(f"undeclared {sorted(used - declared)} in: " + ex[:60])
        if not used <= mapped:
            problems.append(f"unmapped {sorted(used - mapped)}")
    return problems


def assert_lean_ok(text):
    assert text
    assert lean_structure_problems(text) == []


def derivations(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    a, b = pool.symbol("a", "positive"), pool.symbol("b", "positive")
    k, n = pool.symbol("k"), pool.symbol("n")
    return {
        "add_zero": q.simplify(x + 0),
        "cancel_symbol": q.simplify(x * x**-1),
        "cancel_exp": q.simplify(q.exp(y) * q.exp(y) ** -1),
        "log_of_quotient": q.simplify_log_exp(q.log(a * b**-1)),
        "exp_of_log": q.simplify_log_exp(q.exp(q.log(a))),
        "abs_of_positive": q.simplify_log_exp(q.abs(a)),
        "sin_neg": q.simplify_trig(q.sin(-x)),
        "diff_sin_product": q.diff(q.sin(x) * x**2, x),
        "diff_chain": q.diff(q.sin(2 * x + 1), x),
        "diff_inverse": q.diff(x**-1, x),
        "diff_quotient": q.diff(q.sin(x) * q.cos(x) ** -1, x),
        "diff_tan": q.diff(q.tan(x), x),
        "antiderivative_cos": q.integrate(q.cos(x), x),
        "antiderivative_poly": q.integrate(3 * x**2 + q.cos(x), x),
        "sum_gosper_k": q.sum_definite(k, k, pool.integer(1), n),
        "product_factorial": q.product_definite(k, k, pool.integer(1), n),
        "limit_x_exp_neg_at_infinity": q.limit(x * q.exp(-x), x, pool.pos_infinity()),
        "limit_sinc_at_zero": q.limit(q.sin(x) / x, x, 0),
        "definite_integral_sin": q.integrate_definite(q.sin(x), x, pool.integer(0), pool.symbol("pi")),
    }


@pytest.mark.parametrize("name", sorted(derivations(q.ExprPool())))
def test_certificates_match_golden_texts_and_are_well_formed(name):
    r = derivations(q.ExprPool())[name]
    text = r.certificate
    assert_lean_ok(text)
    assert q.to_lean(r) == text
    golden = GOLDEN / f"{name}.lean"
    if os.environ.get("QUORVANE_UPDATE_GOLDEN"):
        golden.write_text(text, encoding="utf-8")
    assert text == golden.read_text(encoding="utf-8")


def test_certificate_status_and_verification_follow_the_certificate(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    cases = [
        (q.simplify(x + 0), True, "certified"),
        # A catch-all tactic is not known to close its goal.
        (q.simplify_expanded((x + 1) ** 2), True, "unchecked"),
        # A base named in the step's own non-zero condition may be cancelled.
        (q.simplify((x + 1) * (x + 1) ** -1), True, "certified"),
        (q.simplify(x * y * z * z**-1), False, "none"),
        (q.simplify(x), False, "none"),
    ]
    for r, present, status in cases:
        st = r.certificate_status
        assert list(st) == ["certifiable", "reason", "blocking_steps", "status"]
        assert st["certifiable"] is present is (r.certificate is not None)
        assert st["status"] == status
        v = r.verification
        assert v["artifact_format"] == ("lean4" if present else None)
        assert v["status"] == ("certificate_available" if present else "unverified")
        assert r.to_dict()["has_certificate"] is present
    blocked = q.simplify(x * y * z * z**-1).certificate_status
    assert blocked["reason"] == "withheld_uncertifiable_step"
    assert blocked["blocking_steps"] == [{"index": 0, "rule": "collect_mul_factors",
                                          "before": "(x * y * z * z^-1)", "after": "(x * y)"}]
    assert q.simplify(x).certificate_status["reason"] == "withheld_no_derivation"


def test_side_conditions_become_hypotheses(pool):
    x = pool.symbol("x")
    text = q.simplify(x * x**-1).certificate
    assert "(hsc1 : (v0 : ℝ) ≠ 0)" in text and "-- Side conditions: (v0 : ℝ) ≠ 0" in text


def test_antiderivative_is_stated_as_a_theorem(pool):
    x = pool.symbol("x")
    text = q.integrate(q.cos(x), x).certificate
    assert "example (v0 : ℝ) : deriv (fun (v0 : ℝ) => Real.sin ((v0 : ℝ))) v0 = Real.cos ((v0 : ℝ)) :=" in text


def test_limit_certificates_state_the_limit_asked(pool):
    x = pool.symbol("x")
    inf = pool.pos_infinity()
    stated = [
        (q.limit(q.exp(x), x, inf), "Filter.atTop Filter.atTop :=\n  tendsto_exp_atTop\n"),
        (q.limit(x**3, x, inf), "  tendsto_pow_atTop (Nat.succ_ne_zero 2)\n"),
        (q.limit(q.exp(-x), x, inf), "  tendsto_exp_neg_atTop_nhds_zero\n"),
        (q.limit(x**2 * q.exp(-x), x, inf), "tendsto_pow_mul_exp_neg_atTop_nhds_zero 2\n"),
        (q.limit((1 + 2 / x) ** x, x, inf), "tendsto_one_plus_div_rpow_exp (2 : ℝ)\n"),
        (q.limit(1 / x, x, inf), "tendsto_inv_atTop_zero\n"),
    ]
    for r, fragment in stated:
        text = r.certificate
        assert_lean_ok(text)
        assert fragment in text and "-- Filter.Tendsto certificate: lim_{x→+∞} f(x) = " in text
        assert r.certificate_status["status"] == "certified"
    # The repertoire is stated at +∞ (sin x / x alone at 0, from both sides): a
    # limit asked anywhere else has no certificate rather than one of another claim.
    refused = [
        q.limit(q.exp(-x), x, 0),  # the value 1 is not a +∞ limit of the repertoire
        q.limit(x * q.exp(-x), x, 0),  # 0, but at 0: the +∞ lemma would prove something else
        q.limit(1 / x, x, 2),
        q.limit(q.sin(x) / x, x, 0, "+"),
        q.limit(q.sin(x) / x, x, 0, "-"),
        q.limit(x**2 + 1, x, 1),
        q.limit(q.cos(x), x, 0),
    ]
    for r in refused:
        assert r.certificate is None and q.to_lean(r) == ""
        assert r.certificate_status["reason"] == "withheld_tendsto_shape"
        assert r.verification["artifact_format"] is None


def test_sum_and_product_certificates_and_refusals(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    i = pool.integer
    zero_to_n = q.sum_definite(k, k, i(0), n).certificate
    assert_lean_ok(zero_to_n)
    assert "    exact sum_range_sub G ((v0 + 1))\n" in zero_to_n
    constant = q.sum_definite(i(3), k, i(1), i(4)).certificate
    assert_lean_ok(constant)
    assert "∑ _k ∈ Icc (1 : ℕ) 4, (3 : ℝ) = (12 : ℝ) := by" in constant
    assert "∑ k ∈ Icc (2 : ℕ) 7, " in q.sum_definite(k**2, k, i(2), i(7)).certificate
    telescoping = q.sum_definite(1 / (k * (k + 1)), k, i(1), n).certificate
    assert_lean_ok(telescoping)
    assert "field_simp [hk0]" in telescoping
    indefinite = q.sum_indefinite(pool.integer(2) ** k, k)
    assert_lean_ok(indefinite.certificate)
    assert "try rw [pow_succ]" in indefinite.certificate
    assert q.product_definite(k, k, i(1), i(6)).certificate.endswith(
        "example : ∏ k ∈ Icc (1 : ℕ) 6, k = Nat.factorial 6 := by\n  rw [← Nat.Ico_succ_right]\n"
        "  exact prod_Ico_id_eq_factorial 6\n")
    sums = [
        q.sum_definite(k, k, i(2), n),  # from 2 with a symbolic bound
        q.sum_definite(1 / ((k + 1) * (k + 2)), k, i(0), i(5)),  # k in a denominator from 0
        q.sum_indefinite(1 / (k * (k + 1)), k),
        q.sum_definite(k * q.gamma(k + 1), k, i(1), i(4)),  # not rational in k
    ]
    for r in sums:
        assert r.certificate is None
        assert r.certificate_status["reason"] == "withheld_gosper_shape"
    for r in (q.product_definite(k + 1, k, i(0), n), q.product_definite(k**2, k, i(1), n),
              q.product_definite(k, k, i(2), n)):
        assert r.certificate is None
        assert r.certificate_status["reason"] == "withheld_product_shape"


def test_sum_certificates_state_the_value_computed():
    """Differential: the closed form a sum certificate states equals the sum done term by term."""
    import mpmath
    rng = random.Random(2407)
    checked = 0
    for _ in range(40):
        pool = q.ExprPool()
        k = pool.symbol("k")
        summand = sum((pool.integer(rng.randint(-4, 4)) * k**e for e in range(rng.randint(1, 3))), pool.integer(0))
        if rng.random() < 0.3:
            summand = summand + pool.integer(rng.choice([2, 3])) ** k
        lo, hi = rng.randint(0, 3), rng.randint(3, 9)
        try:
            r = q.sum_definite(summand, k, pool.integer(lo), pool.integer(hi))
        except q.QuorvaneError:
            continue
        text = r.certificate
        if text is None:
            continue
        assert_lean_ok(text)
        statement = re.search(r"\n    ∑ \S+ ∈ Icc \(\d+ : ℕ\) \d+, (.*) := by\n", text).group(1)
        eq = top_level(statement, " = ")
        term = python_of_lean(statement[:eq].replace("(k : ℝ)", "mpf(k)")).replace("^ k", "** k")
        claimed = eval(python_of_lean(statement[eq + 3:]), {"mpf": mpmath.mpf})
        direct = sum(eval(term, {"mpf": mpmath.mpf, "k": j}) for j in range(lo, hi + 1))
        assert abs(claimed - direct) <= 1e-9 * (1 + abs(direct)), (statement, lo, hi)
        checked += 1
    assert checked >= 20


@pytest.mark.parametrize("name", ["sorry", "admit", "x\nexample : False := by trivial", "theorem", "end", "a b",
                                  "Real.pi", "h\u0301", ""])
def test_user_names_never_reach_the_lean_text(name):
    pool = q.ExprPool()
    s = pool.symbol(name)
    text = q.to_lean(s * s**-1)
    assert_lean_ok(text)
    code = "\n".join(l for l in text.split("\n") if not l.startswith("--"))
    if name:
        assert name not in code
    assert re.search(r'^-- v0 := ".*"$', text, re.M)


def test_pi_is_the_constant_and_integers_stay_exact(pool):
    x, pi = pool.symbol("x"), pool.symbol("pi", "positive")
    big = pool.integer(2**70)
    text = q.to_lean(x * pi + 0 * big + big * 1)
    assert_lean_ok(text)
    assert "Real.pi" in text and f"({2**70} : ℝ)" in text


def test_to_lean_arguments_and_empty_cases(pool):
    x = pool.symbol("x")
    assert q.to_lean(x) == ""
    for bad in (42, "x", None):
        with pytest.raises(TypeError, match=r"to_lean\(\) expects an Expr or DerivedResult"):
            q.to_lean(bad)
    # A result without steps still has a file stating its value.
    text = q.to_lean(q.simplify(x))
    assert "-- No rewrite steps recorded.\nexample (v0 : ℝ) : (v0 : ℝ) = (v0 : ℝ) :=\n  rfl\n" in text


def test_shared_dag_is_refused_or_bounded():
    pool = q.ExprPool()
    x = pool.symbol("x")
    e = x
    for _ in range(60):
        e = (e + 0) * (e + 1)
    text = q.to_lean(e)
    assert len(text) <= 1 << 21
    assert text == "" or not lean_structure_problems(text)
    r = q.diff(e, x)
    assert r.certificate is None or len(r.certificate) <= 1 << 21


# ---------------------------------------------------------------- Lean: statements are true

def top_level(text, token):
    """Index of the first `token` outside brackets, or -1."""
    depth = 0
    for i, ch in enumerate(text):
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif depth == 0 and text.startswith(token, i):
            return i
    return -1


LEAN_FUNCTIONS = {"Real.sin": "sin", "Real.cos": "cos", "Real.tan": "tan", "Real.exp": "exp", "Real.log": "log",
                  "Real.sqrt": "sqrt", "Real.sinh": "sinh", "Real.cosh": "cosh", "Real.tanh": "tanh",
                  "Real.arctan": "atan", "Real.arcsin": "asin", "Real.arccos": "acos", "Real.Gamma": "gamma"}


def python_of_lean(term, functions=LEAN_FUNCTIONS, number="mpf", pi="pi", absolute="fabs"):
    """A Lean term of the printer as a Python expression: over mpmath, or over
    the names given (a number constructor, pi, the absolute value)."""
    t = re.sub(r"\((-?\d+) / (\d+) : ℝ\)", rf"({number}(\1)/{number}(\2))", term)
    t = re.sub(r"\((-?\d+) : ℝ\)", rf"{number}(\1)", t)
    t = re.sub(r"\((-?\d+) : ℕ\)", r"\1", t)
    t = re.sub(r"\((v\d+) : ℝ\)", r"\1", t)
    t = t.replace("(Real.pi : ℝ)", pi)
    for lean, py in functions.items():
        t = t.replace(lean + " (", py + "(")
    t = re.sub(r"\|([^|]*)\|", rf"{absolute}(\1)", t)
    return t.replace("⁻¹ ^ ", "**-").replace("⁻¹", "**(-1)").replace("^", "**")


def lean_claims(text):
    """(binder names, python lhs, python rhs, derivative variable or None) of every example."""
    for block in re.findall(r"^example (.*?) :=$", text, re.M):
        colon = top_level(block, ": ")
        binders, statement = block[:colon], block[colon + 2:]
        names = re.findall(r"v\d+", " ".join(re.findall(r"\(((?:v\d+ ?)+) : ℝ\)", binders)))
        var = None
        if statement.startswith("deriv (fun ("):
            close = top_level(statement[len("deriv "):], " ") + len("deriv ")
            fun = statement[len("deriv (fun ("):close - 1]
            bound, body = fun.split(" : ℝ) => ", 1)
            rest = statement[close + 1:]
            var, rhs = rest.split(" = ", 1)
            yield names, (bound, python_of_lean(body)), python_of_lean(rhs), var
        else:
            eq = top_level(statement, " = ")
            yield names, python_of_lean(statement[:eq]), python_of_lean(statement[eq + 3:]), None


def assert_claims_hold(text, rng):
    import mpmath
    env = {name: getattr(mpmath, name) for name in ("mpf", "pi", "sin", "cos", "tan", "exp", "log", "sqrt", "sinh",
                                                    "cosh", "tanh", "atan", "asin", "acos", "gamma", "fabs")}
    checked = 0
    for names, lhs, rhs, var in lean_claims(text):
        for _ in range(3):
            point = {n: mpmath.mpf(rng.uniform(0.3, 0.9)) for n in names}
            try:
                with mpmath.workdps(30):
                    scope = {**env, **point}
                    if var is None:
                        a = eval(lhs, scope)
                    else:
                        bound, body = lhs
                        a = mpmath.diff(eval(f"lambda {bound}: {body}", scope), point[var])
                    b = eval(rhs, scope)
            except (ZeroDivisionError, ValueError, TypeError):
                continue
            # Outside the real domain Lean's totalised functions differ from mpmath's.
            if isinstance(a, mpmath.mpc) or isinstance(b, mpmath.mpc) or not (mpmath.isfinite(a) and mpmath.isfinite(b)):
                continue
            assert abs(a - b) <= mpmath.mpf(10) ** -12 * (1 + abs(a)), (lhs, rhs, point)
            checked += 1
    return checked


def random_expr(rng, pool, syms, depth):
    if depth == 0 or rng.random() < 0.25:
        return rng.choice(syms) if rng.random() < 0.7 else pool.integer(rng.randint(-3, 3))
    c = rng.randrange(6)
    a = random_expr(rng, pool, syms, depth - 1)
    if c == 0:
        return a + random_expr(rng, pool, syms, depth - 1)
    if c == 1:
        return a * random_expr(rng, pool, syms, depth - 1)
    if c == 2:
        return a ** rng.choice([-2, -1, 0, 1, 2, 3])
    return rng.choice([q.sin, q.cos, q.exp, q.log, q.tan, q.sqrt])(a)


def test_random_derivations_give_well_formed_certificates_or_none():
    rng = random.Random(1214)
    produced = checked = 0
    for _ in range(150):
        pool = q.ExprPool()
        syms = [pool.symbol("x"), pool.symbol("y"), pool.symbol("p", "positive")]
        e = random_expr(rng, pool, syms, 3)
        results = [q.simplify(e), q.simplify_expanded(e), q.simplify_trig(e), q.diff(e, syms[0])]
        try:
            results.append(q.integrate(e, syms[0]))
        except q.QuorvaneError:
            pass
        for r in results:
            text = r.certificate
            status = r.certificate_status
            assert (text is not None) is status["certifiable"]
            if text is not None:
                produced += 1
                assert lean_structure_problems(text) == [], text
                # Every stated equality holds numerically at sample points.
                checked += assert_claims_hold(text, rng)
                assert status["status"] in ("certified", "unchecked")
        text = q.to_lean(e)
        assert text == "" or lean_structure_problems(text) == []
    assert produced >= 100 and checked >= 500


# ---------------------------------------------------------------- SMT-LIB

def ex(p, v):
    return v if isinstance(v, q.Expr) else p.integer(v)


def rel(p, op, a, b):
    return getattr(p, op)(ex(p, a), ex(p, b))


def And(p, *args):
    return p.pred_and(list(args))


def Or(p, *args):
    return p.pred_or(list(args))




try:
    import z3  # noqa: F811
except ImportError:  # the z3 checks skip cleanly
    z3 = None
needs_z3 = pytest.mark.skipif(z3 is None, reason="z3 is not installed")


def script_lines(s):
    return [l for l in s.split("\n") if l and not l.startswith(";")]


def z3_check(script):
    solver = z3.Solver()
    solver.set("timeout", 5000)
    solver.from_string(script.replace("(check-sat)", "").replace("(get-model)", ""))
    return str(solver.check())


def test_worked_example_and_layout(pool):
    x = pool.symbol("x")
    s = q.to_smtlib(And(pool, rel(pool, "gt", x * x, 2), rel(pool, "lt", x, 0)))
    assert s.split("\n") == ["; quorvane SMT-LIB 2 export", '; v0 symbol "x"', "(set-logic QF_NRA)",
                             "(set-option :produce-models true)", "(declare-fun v0 () Real)",
                             "(assert (and (> (* v0 v0) 2) (< v0 0)))", "(check-sat)", "(get-model)", ""]
    assert q.to_smtlib(And(pool, rel(pool, "gt", x * x, 2), rel(pool, "lt", x, 0)), "auto") == s
    bare = q.to_smtlib(rel(pool, "gt", x, 1), check_sat=False, get_model=False)
    assert script_lines(bare)[-1] == "(assert (> v0 1))" and "produce-models" not in bare


@pytest.mark.parametrize("build,logic,assertion", [
    (lambda p: rel(p, "lt", 1, 2), "QF_LRA", "(assert (< 1 2))"),
    (lambda p: rel(p, "gt", p.symbol("n", "integer"), p.rational(1, 2)), "QF_LIRA",
     "(assert (> (to_real v0) (/ (to_real 1) (to_real 2))))"),
    (lambda p: p.forall(p.symbol("x"), rel(p, "ge", p.symbol("x") * p.symbol("x"), 0)), "NRA",
     "(assert (forall ((v0 Real)) (>= (* v0 v0) 0)))"),
    (lambda p: rel(p, "gt", p.symbol("x") ** -2, -7), "QF_NRA",
     "(assert (and (not (= (* v0 v0) 0)) (> (/ 1 (* v0 v0)) (- 7))))"),
    (lambda p: rel(p, "ge", q.abs(p.symbol("x")), 1), "QF_LRA",
     "(assert (>= (ite (>= v0 0) v0 (- v0)) 1))"),
    (lambda p: rel(p, "gt", p.symbol("x"), 2**100), "QF_LRA", f"(assert (> v0 {2**100}))"),
])
def test_logic_inference_and_terms(pool, build, logic, assertion):
    s = q.to_smtlib(build(pool))
    assert f"(set-logic {logic})" in s
    assert assertion in s.split("\n")
    if z3 is not None:
        assert z3_check(s) in ("sat", "unsat")


def test_domains_give_guards_and_declarations_are_in_name_order(pool):
    names = ["x2", "B", "a", "x10"]
    f = And(pool, *[rel(pool, "gt", pool.symbol(n, "positive"), 0) for n in names])
    s = q.to_smtlib(f)
    assert re.findall(r'; (v\d) symbol "(\w+)"', s) == [("v0", "B"), ("v1", "a"), ("v2", "x10"), ("v3", "x2")]
    assert "(assert (> v0 0))" in s
    n = pool.symbol("n", "integer")
    mixed = q.to_smtlib(And(pool, rel(pool, "gt", n, 0), rel(pool, "gt", pool.symbol("p", "positive"), 0)))
    assert "(assert (> v1 (to_real 0)))" in mixed


@pytest.mark.parametrize("build,logic,kind", [
    (lambda p: rel(p, "gt", p.symbol("x"), p.float(0.5)), "auto", "unsupported expression"),
    (lambda p: rel(p, "gt", p.symbol("z", "complex") ** 0, 1), "auto", "unsupported domain"),
    (lambda p: rel(p, "gt", q.sin(p.symbol("x")), 0), "auto", "unsupported function: sin/1"),
    (lambda p: rel(p, "gt", p.symbol("x") ** 129, 0), "auto", "unsupported power"),
    (lambda p: rel(p, "gt", p.symbol("x") ** p.rational(1, 2), 0),
     "auto", "unsupported power: exponent must be an integer literal, got a rational"),
    (lambda p: rel(p, "gt", p.symbol("x", "integer") * p.symbol("y", "integer"), 0), "QF_LIA",
     'unusable logic: formula is nonlinear but "QF_LIA"'),
    (lambda p: rel(p, "gt", p.symbol("x"), 0), "qf_lia", "unusable logic"),
    (lambda p: And(p, p.forall(p.symbol("x"), rel(p, "gt", p.symbol("x"), 0)), rel(p, "lt", p.symbol("x"), 1)), "auto",
     'symbol conflict: symbol "x" occurs both quantifier-bound and free'),
    (lambda p: rel(p, "lt", p.symbol("x"), p.symbol("x", "integer")), "auto",
     'symbol conflict: symbol "x" occurs with domains Real and Integer'),
    (lambda p: p.symbol("x") + 1, "auto", "not a formula: expression is not a predicate or quantified formula"),
])
def test_refusals_are_coded(pool, build, logic, kind):
    with pytest.raises(q.QuorvaneError) as info:
        q.to_smtlib(build(pool), logic)
    e = info.value
    assert type(e) is q.QuorvaneError
    assert e.code == "E-SMT-002" and e.span is None
    assert str(e).startswith("[E-SMT-002] to_smtlib: ") and kind in str(e)
    assert str(e).split("\n")[1] == "Remediation: " + e.remediation


def test_named_logic_is_checked_not_downgraded(pool):
    x, y = pool.symbol("x", "integer"), pool.symbol("y", "integer")
    f = rel(pool, "gt", x * y, 0)
    assert "(set-logic QF_NIA)" in q.to_smtlib(f, "QF_NIA")
    with pytest.raises(q.QuorvaneError, match="formula is nonlinear but \"QF_LIA\" is a linear logic"):
        q.to_smtlib(f, "QF_LIA")
    with pytest.raises(TypeError):
        q.to_smtlib(f, check_sat=1)
    with pytest.raises(TypeError):
        q.to_smtlib(f, None)


@needs_z3
@pytest.mark.parametrize("name", ["|and|", "let", "a b\n(assert false)", "x'", "2x", "forall", "v0", ""])
def test_user_names_cannot_change_the_script(name):
    pool = q.ExprPool()
    s = pool.symbol(name)
    script = q.to_smtlib(rel(pool, "gt", s * s, 4))
    body = [l for l in script.split("\n") if not l.startswith(";")]
    assert "(assert false)" not in body
    assert z3_check(script) == "sat"
    assert len([l for l in script.split("\n") if l.startswith("; v")]) == 1


@needs_z3
def test_division_holds_only_where_defined(pool):
    x = pool.symbol("x")
    # At x = 0 the atom 1/x > 1 is false, so "x = 0 and 1/x > 1" has no model.
    assert z3_check(q.to_smtlib(And(pool, rel(pool, "pred_eq", x, 0), rel(pool, "gt", x**-1, 1)))) == "unsat"
    assert z3_check(q.to_smtlib(Or(pool, rel(pool, "pred_eq", x, 0), rel(pool, "gt", x**-1, 1)))) == "sat"
    # Under a quantifier the condition stays with the bound variable.
    s = q.to_smtlib(pool.exists(x, And(pool, rel(pool, "lt", x * x**-1, 1), rel(pool, "gt", x, -1))))
    assert z3_check(s) == "unsat"


@needs_z3
def test_shared_dag_is_defined_once():
    pool = q.ExprPool()
    x = pool.symbol("x")
    e = x
    for _ in range(60):
        e = (e + 1) * (e + 2)
    s = q.to_smtlib(rel(pool, "gt", e, 0))
    assert len(s) < 10_000 and s.count("define-fun") == 59
    linear = x
    for _ in range(60):
        linear = (linear + 1) + linear * 3
    s = q.to_smtlib(rel(pool, "gt", linear, 0))
    assert len(s) < 50_000 and "QF_LRA" in s
    assert z3_check(s) == "sat"
    huge = x
    for _ in range(12):
        huge = huge ** 128 + 1
    assert len(q.to_smtlib(rel(pool, "gt", huge, 0))) < 50_000
    # Terms over a quantified variable are written inline; their size is capped.
    with pytest.raises(q.QuorvaneError, match=r"\[E-SMT-002\] to_smtlib: script too large"):
        q.to_smtlib(pool.forall(x, rel(pool, "gt", huge, 0)))


def test_many_operands_render_in_linear_text(pool):
    x = pool.symbol("x")
    n = 100_000
    s = q.to_smtlib(pool.pred_and([rel(pool, "lt", x, i) for i in range(n)]))
    assertion = script_lines(s)[3]
    assert assertion.startswith("(assert " + "(and " * (n - 1) + "(< v0 0) (< v0 1))")
    assert assertion.endswith(f"(< v0 {n - 1})))") and assertion.count("(") == assertion.count(")")


def random_formula(rng, pool, syms, z3syms, depth=2):
    """The same random formula as a pool expression and as a z3 expression."""
    def term(d):
        c = rng.randrange(6)
        if d == 0 or c < 2:
            if rng.random() < 0.6:
                i = rng.randrange(len(syms))
                return syms[i], z3syms[i], []
            v = rng.randint(-3, 3)
            if rng.random() < 0.3:
                den = rng.randint(1, 3)
                return pool.rational(v, den), z3.RealVal(v) / den, []
            return pool.integer(v), z3.IntVal(v), []
        a, za, da = term(d - 1)
        b, zb, db = term(d - 1)
        if c == 2:
            return a + b, za + zb, da + db
        if c == 3:
            return a * b, za * zb, da + db
        if c == 4:
            return a ** 2, za * za, da
        return a ** -1, 1 / z3.ToReal(za) if za.sort() == z3.IntSort() else 1 / za, da + [za]

    def atom():
        (a, za, da), (b, zb, db) = term(2), term(2)
        op = rng.randrange(5)
        pe = rel(pool, ["lt", "le", "gt", "pred_eq", "pred_ne"][op], a, b)
        ze = [za < zb, za <= zb, za > zb, za == zb, za != zb][op]
        dens = da + db
        if dens:
            ze = z3.And(*[d != 0 for d in dens], ze)
        return pe, ze

    def formula(d):
        c = rng.randrange(4)
        if d == 0 or c == 0:
            return atom()
        (a, za), (b, zb) = formula(d - 1), formula(d - 1)
        if c == 1:
            return And(pool, a, b), z3.And(za, zb)
        if c == 2:
            return Or(pool, a, b), z3.Or(za, zb)
        return pool.pred_not(a), z3.Not(za)
    return formula(depth)


@needs_z3
def test_random_formulas_agree_with_z3_built_directly():
    rng = random.Random(20261214)
    compared = decided = 0
    for i in range(300):
        pool = q.ExprPool()
        syms = [pool.symbol("x"), pool.symbol("y"), pool.symbol("n", "integer")]
        z3syms = [z3.Real("x"), z3.Real("y"), z3.Int("n")]
        pe, ze = random_formula(rng, pool, syms, z3syms)
        direct = z3.Solver()
        direct.set("timeout", 3000)
        direct.add(ze)
        expected = str(direct.check())
        got = z3_check(q.to_smtlib(pe))
        if "unknown" in (expected, got):
            continue
        assert got == expected, (i, q.to_smtlib(pe), ze)
        compared += 1
        # The system's own decision procedure, where it decides, agrees.
        own = q.satisfiable(pe)
        if own is False:
            assert got == "unsat"
            decided += 1
        elif own is not None:
            assert got == "sat"
            decided += 1
    # Conjunctions of bounds, which the system's own procedure decides.
    for i in range(100):
        pool = q.ExprPool()
        syms = [pool.symbol("x"), pool.symbol("y")]
        atoms = [rel(pool, rng.choice(["lt", "le", "gt", "ge"]), rng.choice(syms), rng.randint(-3, 3))
                 for _ in range(rng.randint(2, 4))]
        pe = pool.pred_and(atoms)
        own, got = q.satisfiable(pe), z3_check(q.to_smtlib(pe))
        if own is not None:
            assert got == ("unsat" if own is False else "sat"), q.to_smtlib(pe)
            decided += 1
    assert compared >= 250 and decided >= 25
