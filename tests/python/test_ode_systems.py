"""ODE systems, hybrid systems and the numeric integrators, checked against
exact solutions, SciPy's solve_ivp (RK45) and mpmath's Taylor integrator."""
import math
from fractions import Fraction

import mpmath
import numpy as np
import pytest
from scipy.integrate import solve_ivp

import quorvane as q


@pytest.fixture
def t(pool):
    return pool.symbol("t")


def code_of(call):
    with pytest.raises(q.OdeError) as info:
        call()
    return info.value.code


# ---- systems, events, hybrid systems


def test_ode_records_and_text(pool, x, t):
    v = pool.symbol("v")
    ode = q.ODE([x, v], [v, -x], t)
    assert ode.order == 2 and ode.state_vars() == [x, v] and ode.rhs() == [v, -x]
    assert [str(d) for d in ode.derivatives()] == ["dx/dt", "dv/dt"]
    assert repr(ode).startswith("ODE(\n  dx/dt = v\n")
    same = q.ODE.new(state_vars=[x, v], rhs=[v, -x], time_var=t)
    assert repr(same) == repr(ode)
    with_ic = ode.with_ic(x, pool.integer(1)).with_ic(x, pool.integer(1))
    assert repr(with_ic).endswith("  x(0) = 1\n  x(0) = 1\n)") and "(0)" not in repr(ode)
    assert repr(q.ODE([], [], t)) == "ODE(\n\n)"
    messy = q.ODE([x], [x + x - x], t).with_ic(x, pool.integer(2))
    tidy = messy.simplify_rhs()
    assert tidy.rhs() == [q.simplify(x + x - x)] and tidy.state_vars() == [x]
    assert repr(tidy).endswith("  x(0) = 2\n)") and messy.rhs() == [x + x - x]
    # Non-symbol states share the placeholder derivative symbol.
    odd = q.ODE([x + 1, x + 2], [x, x], t)
    assert [str(d) for d in odd.derivatives()] == ["d?/dt", "d?/dt"]
    assert odd.derivatives()[0] == odd.derivatives()[1]


def test_ode_build_errors(pool, x, t):
    with pytest.raises(q.OdeError) as info:
        q.ODE([x, t], [x], t)
    assert info.value.code == "E-ODE-001" and "variable and RHS count mismatch" in str(info.value)
    assert "Remediation: the number of state variables" in str(info.value)
    assert code_of(lambda: q.lower_to_first_order(x, x, 0, t)) == "E-ODE-002"
    with pytest.raises(TypeError, match="argument 'state_vars'"):
        q.ODE("xy", [x], t)
    with pytest.raises(TypeError, match="argument 'rhs'"):
        q.ODE([x], [1], t)
    with pytest.raises(OverflowError):
        q.lower_to_first_order(x, x, -1, t)


def test_autonomy(pool, x, t):
    cases = [(x, True), (t * x, False), (t, False), (q.sin(t), False)]
    for rhs, expected in cases:
        assert q.ODE([x], [rhs], t).is_autonomous() is expected, rhs


def test_lowering_names_and_collisions(pool, x, t):
    low = q.lower_to_first_order(x, -4 * x, 2, t)
    assert [str(s) for s in low.state_vars()] == ["x", "x_1"]
    assert [str(d) for d in low.derivatives()] == ["dx/dt", "dx_1/dt"]
    assert low.rhs()[1] == -4 * x
    one = q.lower_to_first_order(x + 1, x, 1, t)
    assert one.state_vars() == [x + 1]
    # A user symbol named like a generated state is never captured by it.
    x1 = pool.symbol("x_1")
    lowered = q.lower_to_first_order(x, x1 + x, 3, t)
    names = [str(s) for s in lowered.state_vars()]
    assert names[0] == "x" and "x_1" not in names[1:] and len(set(names)) == 3


def test_events_and_hybrid_systems(pool, x, t):
    v = pool.symbol("v")
    ode = q.ODE([x, v], [v, -x], t)
    e = q.Event.new("bounce", x, [(v, -v)])
    assert repr(e) == "Event(name='bounce', direction=0)"
    assert e.rising() is None and repr(e).endswith("direction=1)")
    e.falling()
    assert repr(e).endswith("direction=-1)")
    h = q.HybridODE.new(ode)
    assert h.n_events == 0 and h.guards() == [] and repr(h) == "Continuous dynamics:\n" + repr(ode)[5:-2]
    h2 = h.add_event(e)
    e.rising()  # the system keeps the event as it was added
    assert h.n_events == 0 and h2.n_events == 1 and h2.guards() == [x]
    assert repr(h2).endswith("Events:\n  event 'bounce' \u2193 [x]: v := " + str(-v))
    h3 = h2.add_event(q.Event.new("E", t, [])).add_event(q.Event.new("two", t, [(x, pool.integer(1)), (v, pool.integer(2))]))
    assert "event 'E' \u2195 [t]: no reset" in repr(h3) and "[t]: x := 1, v := 2" in repr(h3)
    with pytest.raises(TypeError, match="PyTuple"):
        q.Event.new("e", x, [[v, x]])
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 3"):
        q.Event.new("e", x, [(v, x, x)])
    # An event of another pool is refused, even where its ids would name nodes here.
    other = q.ExprPool()
    with pytest.raises(q.PoolError):
        q.HybridODE.new(q.ODE([x], [x], t)).add_event(q.Event.new("e", other.symbol("w"), []))
    with pytest.raises(q.PoolError):
        q.Event.new("e", x, [(other.symbol("w"), x)])


# ---- integrators


def test_rk4_sampling_and_accuracy(pool, y, t):
    ode = q.ODE([y], [y], t)
    traj = q.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, h=0.001)
    assert abs(traj.y_final()[0] - math.e) < 1e-6
    assert traj.t[0] == 0.0 and traj.y[0] == [1.0] and traj.t_final == 1.0 == traj.t[-1]
    assert len(traj) == len(traj.t) == len(traj.y)
    assert q.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, h=0.3).t[-3:] == [0.6, 0.8999999999999999, 1.0]
    assert len(q.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, h=0.1)) == 12
    assert repr(q.ode_integrate_rk4(ode, [1.0], 0.0, 1.0)) == "OdeTrajectory(steps=101, t_final=Some(1.0))"
    assert len(q.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, h=5.0)) == 2


class _IndexedOnly:
    """Answers indexing but has no length: a sequence that cannot be sized."""

    def __getitem__(self, i):
        if i < 1:
            return 1.0
        raise IndexError(i)


# Sequence arguments are sized before they are read: one that cannot be sized
# is Python's own TypeError (it was a SystemError, an exception left pending).
@pytest.mark.parametrize("call", [
    lambda x, t: q.ode_integrate_rk4(q.ODE([x], [-x], t), _IndexedOnly(), 0.0, 0.1),
    lambda x, t: q.ode_integrate_rk45(q.ODE([x], [-x], t), _IndexedOnly(), 0.0, 0.1),
    lambda x, t: q.Event.new("e", x, _IndexedOnly()),
    lambda x, t: q.compile_expr(x, [x]).call_batch_buffer(_IndexedOnly(), [0.0]),
    lambda x, t: q.emit_c_expr(x, [x], var_names=_IndexedOnly()),
], ids=["rk4 y0", "rk45 y0", "Event reset_map", "call_batch_buffer inputs", "emit_c_expr var_names"])
def test_unsized_sequence_arguments_are_type_errors(x, t, call):
    with pytest.raises(TypeError, match="has no len"):
        call(x, t)
    assert len(q.ode_integrate_rk4(q.ODE([x], [-x], t), (1.0,), 0.0, 0.1)) == 12


def test_rk4_is_fourth_order(pool, x, t):
    v = pool.symbol("v")
    ode = q.ODE([x, v], [v, -x], t)  # x = cos t
    errors = [abs(q.ode_integrate_rk4(ode, [1.0, 0.0], 0.0, 2.0, h=2.0 / n).y_final()[0] - math.cos(2.0))
              for n in (10, 20, 40, 80)]
    ratios = [a / b for a, b in zip(errors, errors[1:])]
    assert all(14 < r < 18 for r in ratios), ratios


def _detest(pool, t):
    y, y1, y2 = pool.symbol("y"), pool.symbol("y1"), pool.symbol("y2")
    half = pool.rational(1, 2)
    return {
        # name: (states, rhs, python rhs, y0, t_end)
        "A1": ([y], [-y], lambda s, u: [-u[0]], [1.0], 20.0),
        "A2": ([y], [-half * y**3], lambda s, u: [-u[0] ** 3 / 2], [1.0], 20.0),
        "A3": ([y], [y * q.cos(t)], lambda s, u: [u[0] * math.cos(s)], [1.0], 20.0),
        "B1": ([y1, y2], [2 * (y1 - y1 * y2), -(y2 - y1 * y2)],
               lambda s, u: [2 * (u[0] - u[0] * u[1]), -(u[1] - u[0] * u[1])], [1.0, 3.0], 20.0),
        "VdP": ([y1, y2], [y2, (1 - y1**2) * y2 - y1],
                lambda s, u: [u[1], (1 - u[0] ** 2) * u[1] - u[0]], [2.0, 0.0], 10.0),
    }


@pytest.mark.parametrize("name", ["A1", "A2", "A3", "B1", "VdP"])
def test_rk45_against_solve_ivp(pool, t, name):
    states, rhs, f, y0, t_end = _detest(pool, t)[name]
    rtol, atol = 1e-6, 1e-9
    ours = q.ode_integrate_rk45(q.ODE(states, rhs, t), y0, 0.0, t_end, rtol=rtol, atol=atol, h_max=10.0)
    theirs = solve_ivp(f, (0.0, t_end), y0, method="RK45", rtol=rtol, atol=atol)
    exact = solve_ivp(f, (0.0, t_end), y0, method="DOP853", rtol=1e-13, atol=1e-14).y[:, -1]
    our_err = max(abs(a - b) for a, b in zip(ours.y_final(), exact))
    their_err = max(abs(a - b) for a, b in zip(theirs.y[:, -1], exact))
    scale = max(1.0, max(abs(v) for v in exact))
    assert our_err <= 10 * their_err + 100 * rtol * scale, (our_err, their_err)
    # Same tolerances, similar work.
    assert len(ours) < 5 * theirs.t.size


def test_rk45_against_mpmath_references(pool, t):
    # Van der Pol (mu = 1) at a few points, by mpmath's Taylor integrator.
    states, rhs, _, y0, _ = _detest(pool, t)["VdP"]
    ode = q.ODE(states, rhs, t)
    with mpmath.workdps(20):
        ref = mpmath.odefun(lambda s, u: [u[1], (1 - u[0] ** 2) * u[1] - u[0]], 0, [2, 0])
        for t_end in (0.5, 1.0, 2.0):
            got = q.ode_integrate_rk45(ode, y0, 0.0, t_end, rtol=1e-10, atol=1e-12).y_final()
            want = [float(c) for c in ref(t_end)]
            assert max(abs(a - b) for a, b in zip(got, want)) < 1e-8, t_end
    # A3 against its closed form exp(sin t).
    y = pool.symbol("y")
    got = q.ode_integrate_rk45(q.ODE([y], [y * q.cos(t)], t), [1.0], 0.0, 3.0, rtol=1e-10, atol=1e-12)
    assert all(abs(v[0] - math.exp(math.sin(s))) < 1e-8 for s, v in zip(got.t, got.y))


def test_rk45_randomized_linear_systems_match_expm(pool, t):
    # Random 3x3 linear systems y' = A y against the matrix exponential.
    rng = np.random.default_rng(1234)
    ys = [pool.symbol(f"u{i}") for i in range(3)]
    for _ in range(5):
        a = rng.integers(-3, 4, size=(3, 3)) / 4
        rhs = [sum(pool.rational(int(a[i, j] * 4), 4) * ys[j] for j in range(3)) for i in range(3)]
        y0 = rng.normal(size=3)
        got = q.ode_integrate_rk45(q.ODE(ys, rhs, t), list(y0), 0.0, 1.5, rtol=1e-9, atol=1e-12).y_final()
        w, v = np.linalg.eig(a)
        want = (v @ np.diag(np.exp(w * 1.5)) @ np.linalg.inv(v) @ y0).real
        assert np.allclose(got, want, rtol=1e-6, atol=1e-8)


def test_rk45_accepts_only_steps_within_tolerance(pool, y, t):
    # A stiff decay needs steps far below h_min: the run stops with the coded
    # error instead of accepting steps whose error is out of tolerance.
    ode = q.ODE([y], [-(10**6) * (y - q.cos(t))], t)
    assert code_of(lambda: q.ode_integrate_rk45(ode, [0.0], 0.0, 1.0, h_min=1e-3)) == "E-ODE-021"
    # With room to shrink it succeeds and tracks cos t.
    traj = q.ode_integrate_rk45(ode, [1.0], 0.0, 0.01, h_min=1e-12, rtol=1e-6, atol=1e-9)
    assert abs(traj.y_final()[0] - math.cos(0.01)) < 1e-5


def test_integration_refusals(pool, y, t):
    ode = q.ODE([y], [y], t)
    rk4 = q.ode_integrate_rk4
    rk45 = q.ode_integrate_rk45
    cases = [
        (lambda: rk4(q.ODE([], [], t), [], 0.0, 1.0), "E-ODE-020"),
        (lambda: rk45(ode, [1.0, 2.0], 0.0, 1.0), "E-ODE-025"),
        (lambda: rk4(ode, [1.0], 1.0, 1.0), "E-ODE-026"),
        (lambda: rk4(ode, [1.0], 0.0, float("nan")), "E-ODE-026"),
        (lambda: rk4(ode, [1.0], 0.0, 1.0, max_steps=0), "E-ODE-022"),
        (lambda: rk45(ode, [1.0], 0.0, 1.0, max_steps=0), "E-ODE-022"),
        (lambda: rk45(ode, [1.0], 0.0, 1.0, h_init=1e-13), "E-ODE-021"),
        (lambda: rk4(ode, [1.0], 0.0, 1.0, h=0.0), "E-ODE-027"),
        (lambda: rk4(ode, [1.0], 0.0, 1.0, h=-0.1), "E-ODE-027"),
        (lambda: rk4(ode, [1.0], 0.0, 1.0, h=float("nan")), "E-ODE-027"),
        (lambda: rk4(ode, [float("nan")], 0.0, 1.0), "E-ODE-027"),
        (lambda: rk4(ode, [1.0], 0.0, 1.0, max_steps=10**9), "E-ODE-027"),
        (lambda: rk45(ode, [1.0], 0.0, 1.0, h_min=0.5, h_max=0.1), "E-ODE-027"),
        (lambda: rk45(ode, [1.0], 0.0, 1.0, h_min=float("nan")), "E-ODE-027"),
        (lambda: rk45(ode, [1.0], 0.0, 1.0, rtol=0.0, atol=0.0), "E-ODE-027"),
        (lambda: rk45(ode, [1.0], 0.0, 1.0, rtol=-1.0), "E-ODE-027"),
        (lambda: rk4(q.ODE([y], [y + pool.symbol("k")], t), [1.0], 0.0, 1.0), "E-ODE-024"),
        (lambda: rk4(q.ODE([y], [q.gamma(y)], t), [1.0], 0.0, 1.0), "E-ODE-024"),
        (lambda: rk4(q.ODE([y], [1 / (t - 1)], t), [1.0], 0.0, 2.0, h=0.5), "E-ODE-023"),
    ]
    for call, code in cases:
        assert code_of(call) == code
    with pytest.raises(q.OdeError, match=r"f\(1\) = inf"):
        rk4(q.ODE([y], [1 / (t - 1)], t), [1.0], 0.0, 2.0, h=0.5)
    with pytest.raises(q.OdeError, match="has length 2 but ODE has 1"):
        rk45(ode, [1.0, 2.0], 0.0, 1.0)
    with pytest.raises(TypeError):
        rk4(ode, [1.0], 0.0, 1.0, h=None)
    with pytest.raises(TypeError, match="argument 'y0'"):
        rk4(ode, "1", 0.0, 1.0)


def test_integration_polls_the_budget(pool, y, t):
    ode = q.ODE([y], [-y], t)
    q.push_budget(max_steps=1000)
    try:
        with pytest.raises(q.BudgetExceededError):
            q.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, h=1e-6)
    finally:
        q.pop_budget()


def test_trajectory_buffers(pool, x, t):
    v = pool.symbol("v")
    traj = q.ode_integrate_rk4(q.ODE([x, v], [v, -x], t), [1.0, 0.0], 0.0, 1.0, h=0.25)
    assert traj.dim == 2
    ts, ys = np.empty(len(traj)), np.empty((len(traj), 2))
    traj.write_buffers(ts, ys)
    assert ts.tolist() == traj.t and ys.tolist() == traj.y
    with pytest.raises(TypeError, match="64-bit floats"):
        traj.write_buffers(np.empty(len(traj), dtype=np.float32), ys)
    with pytest.raises(ValueError, match="must hold"):
        traj.write_buffers(np.empty(len(traj) + 1), ys)
    ro = np.empty(len(traj))
    ro.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        traj.write_buffers(ro, ys)


# ---- sensitivities and adjoints


def test_sensitivity_system_records(pool, x, t):
    k = pool.symbol("k")
    ode = q.ODE([x], [-k * x], t)
    s = q.sensitivity_system(ode, [k])
    assert (s.original_dim, s.n_params, repr(s)) == (1, 1, "SensitivitySystem(dim=1, n_params=1)")
    ext = s.extended_ode
    assert ext.order == 2 and ext.state_vars()[0] == x and str(ext.state_vars()[1]) == "dS_x_k"
    assert [str(d) for d in ext.derivatives()] == ["dx/dt", "ddS_x_k/dt"]
    sk = ext.state_vars()[1]
    assert q.simplify(ext.rhs()[1] - (-k * sk - x)) == pool.integer(0)
    assert s.extended_ode is not s.extended_ode
    assert repr(q.sensitivity_system(ode, [])) == "SensitivitySystem(dim=1, n_params=0)"
    # A user symbol with a generated name stays distinct from the new state.
    taken = pool.symbol("dS_x_k")
    names = [str(v) for v in q.sensitivity_system(q.ODE([x], [-k * x + taken], t), [k]).extended_ode.state_vars()]
    assert names == ["x", "dS_x_k_1"]
    # Parameters and states that are not symbols are named by position.
    odd = q.sensitivity_system(q.ODE([x + 1], [k * x], t), [2 * k]).extended_ode
    assert str(odd.state_vars()[1]) == "dS_y0_p0"
    with pytest.raises(TypeError, match="argument 'params': Can't extract `str` to `Vec`"):
        q.sensitivity_system(ode, "k")


def test_adjoint_system_records(pool, x, y, t):
    a, b, g = pool.symbol("a"), pool.symbol("b"), pool.symbol("g")
    adj = q.adjoint_system(q.ODE([x, y], [a * x, b * x * y], t), [g])
    lx, ly = adj.state_vars()
    assert (str(lx), str(ly)) == ("lambda_x", "lambda_y")
    assert q.simplify(adj.rhs()[0] + a * lx + b * y * ly) == pool.integer(0)
    assert q.simplify(adj.rhs()[1] + b * x * ly) == pool.integer(0)
    assert repr(adj).endswith("  lambda_x(0) = g\n)")
    assert repr(q.adjoint_system(q.ODE([x], [x], t), [g, a, b])).count("(0) =") == 1


def test_differentiation_failures_are_coded(pool, x, t):
    k = pool.symbol("k")
    ode = q.ODE([x], [pool.func("f", [x])], t)
    for call in (lambda: q.sensitivity_system(ode, [k]), lambda: q.adjoint_system(ode, [k])):
        with pytest.raises(q.OdeError, match="differentiation error: ") as info:
            call()
        assert info.value.code == "E-ODE-003"


def test_logistic_sensitivity_against_finite_differences(pool, x, t):
    r = pool.symbol("r")
    ext = q.sensitivity_system(q.ODE([x], [r * x * (1 - x)], t), [r]).extended_ode

    def at(rate):
        return q.ODE(ext.state_vars(), [q.subs(e, {r: rate}) for e in ext.rhs()], t)

    traj = q.ode_integrate_rk45(at(pool.rational(3, 2)), [0.1, 0.0], 0.0, 4.0, rtol=1e-10, atol=1e-12)
    h = 1e-5

    def x_end(rate):
        lone = q.ODE([x], [rate * x * (1 - x)], t)
        return q.ode_integrate_rk45(lone, [0.1], 0.0, 4.0, rtol=1e-12, atol=1e-14).y_final()[0]

    fd = (x_end(pool.float(1.5 + h)) - x_end(pool.float(1.5 - h))) / (2 * h)
    assert abs(traj.y_final()[1] - fd) < 1e-5


def test_adjoint_pairs_conserve_the_inner_product(pool, t):
    # For y' = A y and lambda' = -A^T lambda, lambda . y is constant.
    rng = np.random.default_rng(99)
    ys = [pool.symbol(f"u{i}") for i in range(3)]
    for _ in range(3):
        a = rng.integers(-4, 5, size=(3, 3))
        rhs = [sum(int(a[i, j]) * ys[j] for j in range(3)) for i in range(3)]
        adj = q.adjoint_system(q.ODE(ys, rhs, t), [])
        joint = q.ODE(ys + adj.state_vars(), rhs + adj.rhs(), t)
        start = list(rng.normal(size=6))
        end = q.ode_integrate_rk45(joint, start, 0.0, 0.5, rtol=1e-11, atol=1e-13).y_final()
        inner = lambda v: sum(v[i] * v[i + 3] for i in range(3))
        assert abs(inner(end) - inner(start)) < 1e-7 * max(1.0, abs(inner(start)))


# ---- DAEs and structural index reduction


def _syms(pool, names):
    return [pool.symbol(n) for n in names.split()]


def test_dae_records(pool, x, y, t):
    dx, = _syms(pool, "dx")
    d = q.DAE.new([dx - y, x - t], [x, y], [dx], t)
    assert (d.n_equations, d.n_variables, d.index, d.time_var) == (2, 2, None, t)
    assert d.equations() == d.equations() and d.equations() is not d.equations()
    assert repr(d).startswith("DAE(\n  ") and repr(d).endswith(" = 0\n)") and repr(d).count(" = 0") == 2
    assert repr(q.DAE.new([], [], [], t)) == "DAE(\n\n)"
    with pytest.raises(TypeError, match="argument 'variables': Can't extract `str` to `Vec`"):
        q.DAE.new([x], "x", [dx], t)


def test_pantelides_structural_index(pool, t):
    x, y, u, v, lam, g, z = _syms(pool, "x y u v lam g z")
    dx, dy, du, dv, dlam, dz = _syms(pool, "dx dy du dv dlam dz")
    pendulum = q.DAE.new([dx - u, dy - v, du + lam * x, dv + lam * y - g, x**2 + y**2 - 1],
                         [x, y, u, v, lam], [dx, dy, du, dv, dlam], t)
    cases = [
        # equations, variables, derivatives, index, equations after reduction
        ([dx + x], [x], [dx], 0, 1),
        ([dx + x * y, y - x**2], [x, y], [dx, dy], 1, 2),  # semi-explicit index 1
        ([dx - y, x - q.sin(t)], [x, y], [dx, dy], 2, 3),  # index 2
        ([], [], [], 0, 0),
    ]
    for eqs, vs, ds, index, count in cases:
        r = q.pantelides(q.DAE.new(eqs, vs, ds, t))
        assert (r.index, r.n_equations) == (index, count), eqs
    r = q.pantelides(pendulum)
    # The constraint is differentiated twice, the velocity equations once.
    assert (r.index, r.n_equations) == (3, 9)
    assert r.equations()[:5] == pendulum.equations()
    assert [str(s) for s in r.derivatives()[5:]] == ["ddx/dt", "ddy/dt"]
    # The last equation is the acceleration-level constraint.
    ddx, ddy = r.derivatives()[5:]
    want = 2 * x * ddx + 2 * y * ddy + 2 * dx**2 + 2 * dy**2
    assert q.simplify_expanded(r.equations()[-1] - want) == pool.integer(0)
    # A two-species reaction with a conservation law (index 1).
    a, b, k = _syms(pool, "a b k")
    da, db = _syms(pool, "da db")
    chem = q.pantelides(q.DAE.new([da + k * a, a + b - 1], [a, b], [da, db], t))
    assert chem.index == 1 and chem.n_equations == 2


# A system Pantelides cannot square is refused with the code of a failed index
# reduction and the equation left over (x = t solves the first one, but two
# equations in one variable are no DAE it can reduce).
@pytest.mark.parametrize("reduce", [q.pantelides, lambda d: q.DAE.consistent_initial_values(d, {})])
@pytest.mark.parametrize("case,detail", [
    ("two for one", "equation 2 ((x + (t * -1)) = 0) has no unknown left that the other equations do not determine "
                    "(2 equations, 1 variables; a variable and its derivatives count as one)"),
    ("constant", "equation 1 (1 = 0) contains no unknown"),
])
def test_structurally_singular_systems_are_coded(pool, x, t, reduce, case, detail):
    dx, = _syms(pool, "dx")
    eqs = {"two for one": [dx - 1, x - t], "constant": [pool.integer(1)]}[case]
    with pytest.raises(q.DaeError) as info:
        reduce(q.DAE.new(eqs, [x], [dx], t))
    assert info.value.code == "E-DAE-001"
    assert str(info.value).startswith("[E-DAE-001] index reduction failed: DAE is structurally singular: " + detail)


def test_pantelides_refusals(pool, x, t):
    dx, = _syms(pool, "dx")
    y, dy = _syms(pool, "y dy")
    with pytest.raises(q.DaeError, match=r"^\[E-DAE-001\] index reduction failed: differentiation error: "):
        q.pantelides(q.DAE.new([dx - y, pool.func("f", [x])], [x, y], [dx, dy], t))
    with pytest.raises(TypeError, match="argument 'dae'"):
        q.pantelides(x)


def test_rosenfeld_groebner_prolongation(pool, x, t):
    dx, k = _syms(pool, "dx k")
    r = q.rosenfeld_groebner(q.DAE.new([dx - x], [x], [dx], t), max_prolong_rounds=1)
    assert (r.consistent, r.truncated, r.prolongation_rounds) == (True, True, 1)
    assert repr(r) == "RosenfeldGroebnerResult(consistent=true, truncated=true)"
    assert [str(v) for v in r.variables()] == ["t", "x", "dx", "ddx/dt"]
    assert r.working_dae().n_equations == 2
    # Every basis element is a consequence: it vanishes on x = dx = ddx = e^t at t = 0.
    vals = {v: pool.integer(1) for v in r.variables()[1:]}
    assert all(q.simplify(q.subs(g, vals)) == pool.integer(0) for g in r.final_basis().to_exprs())
    bad = q.rosenfeld_groebner(q.DAE.new([x - 1, x - 2], [x], [dx], t))
    assert (bad.consistent, bad.truncated, bad.final_basis()) == (False, False, None)
    assert q.rosenfeld_groebner(q.DAE.new([dx - x], [x], [dx], t), max_prolong_rounds=0).truncated
    with_k = q.rosenfeld_groebner(q.DAE.new([dx - k * x], [x], [dx], t), max_prolong_rounds=1)
    assert [str(v) for v in with_k.variables()] == ["t", "x", "dx", "k", "ddx/dt"]
    const = q.rosenfeld_groebner(q.DAE.new([k - 1], [x], [dx], t))
    assert (const.truncated, const.prolongation_rounds) == (False, 0)
    for eqs, message in (([q.sin(x)], "^not a polynomial: function 'sin'"), ([], "^empty equation system$")):
        with pytest.raises(ValueError, match=message):
            q.rosenfeld_groebner(q.DAE.new(eqs, [x], [dx], t))
    with pytest.raises(ValueError, match="max_prolong_rounds"):
        q.rosenfeld_groebner(q.DAE.new([dx - x], [x], [dx], t), max_prolong_rounds=10**6)


def test_index_reduction_driver(pool, x, t):
    dx, = _syms(pool, "dx")
    p = q.dae_index_reduce(q.DAE.new([dx + x], [x], [dx], t))
    assert p.used_pantelides and not p.used_rosenfeld_groebner and p.rosenfeld_groebner_result() is None
    assert repr(p) == "DaeIndexReduction(pantelides, differentiation_steps=0)" and p.dae().index == 0
    # Pantelides finds no finite index here; the elimination takes over.
    r = q.dae_index_reduce(q.DAE.new([dx - 1, x - t], [x], [dx], t), order="DegRevLex")
    assert r.used_rosenfeld_groebner and repr(r) == "DaeIndexReduction(rosenfeld_groebner)"
    rg = r.rosenfeld_groebner_result()
    assert rg.consistent and rg.prolongation_rounds <= 8
    assert r.dae().n_equations == rg.working_dae().n_equations


# ---- acausal component models


def test_components_and_ports(pool):
    R, C, V = _syms(pool, "R C V")
    d = q.resistor("R1", R)
    assert list(d) == ["name", "n_equations", "n_ports", "component"]
    assert (d["name"], d["n_ports"], d["n_equations"]) == ("R1", 2, 2)
    comp = d["component"]
    assert repr(comp) == 'Component(name="R1", n_ports=2, n_equations=2)'
    p = comp.port("R1.p")
    assert (p.name, str(p.potential), str(p.flow)) == ("R1.p", "R1.p.v", "R1.p.i")
    assert comp.port("p") is None and comp.port("R2.p") is None
    assert [x.name for x in comp.ports()] == ["R1.p", "R1.n"]
    # Every two-pin component carries its current law p.i + n.i = 0.
    for make, value, n_eq in ((q.resistor, R, 2), (q.capacitor, C, 3), (q.voltage_source, V, 2)):
        c = make("X", value)["component"]
        a, b = c.ports()
        assert c.n_equations == n_eq and c.n_ports == 2
        alone = q.AcausalSystem(pool)
        alone.add_component(c)
        assert a.flow + b.flow in alone.flatten(pool.symbol("t")).equations()
    cap = q.capacitor("C1", C)["component"]
    s = q.AcausalSystem(pool)
    s.add_component(cap)
    flat = s.flatten(pool.symbol("t"))
    assert "dC1.vc/dt" in [str(v) for v in flat.derivatives()]
    assert repr(q.capacitor('a"b', C)["component"]).startswith('Component(name="a\\"b"')


def _circuit(pool, t, parts, wires):
    s = q.AcausalSystem(pool)
    comps = {}
    for make, name, value in parts:
        comps[name] = make(name, pool.symbol(value))["component"]
        s.add_component(comps[name])
    for a, b in wires:
        s.connect(comps[a.split(".")[0]].port(a), comps[b.split(".")[0]].port(b))
    return s.flatten(t)


def test_flattened_circuits_are_square_and_low_index(pool, t):
    source_resistor = _circuit(pool, t, [(q.voltage_source, "V1", "V"), (q.resistor, "R1", "R")],
                               [("V1.p", "R1.p"), ("V1.n", "R1.n")])
    assert source_resistor.n_equations == source_resistor.n_variables == 10
    two_loop_rc = _circuit(
        pool, t,
        [(q.voltage_source, "V1", "V"), (q.resistor, "R1", "R"), (q.capacitor, "C1", "C"),
         (q.resistor, "R2", "R"), (q.capacitor, "C2", "C")],
        [("V1.p", "R1.p"), ("R1.n", "C1.p"), ("R1.n", "R2.p"), ("R2.n", "C2.p"), ("C1.n", "V1.n"),
         ("C2.n", "V1.n")])
    assert two_loop_rc.n_equations == two_loop_rc.n_variables
    for dae in (source_resistor, two_loop_rc):
        reduced = q.pantelides(dae)
        assert reduced.index <= 1 and reduced.n_equations == dae.n_equations
    # An empty network flattens to an empty system; flattening twice is repeatable.
    assert repr(q.AcausalSystem(pool).flatten(t)) == "DAE(\n\n)"


def test_acausal_refusals(pool, t):
    R = pool.symbol("R")
    r1 = q.resistor("R1", R)["component"]
    s = q.AcausalSystem(pool)
    s.add_component(r1)
    with pytest.raises(ValueError, match="duplicate component name 'R1'"):
        s.add_component(q.resistor("R1", R)["component"])
    stray = q.resistor("R9", R)["component"]
    with pytest.raises(ValueError, match="port 'R9.p' belongs to no component"):
        s.connect(stray.port("R9.p"), r1.port("R1.n"))
    with pytest.raises(TypeError, match="argument 'pool'"):
        q.AcausalSystem(3)
    with pytest.raises(TypeError, match="argument 'port_b'"):
        s.connect(r1.port("R1.p"), 3)
    with pytest.raises(q.PoolError):
        s.add_component(q.resistor("R2", q.ExprPool().symbol("R"))["component"])


# ---- consistent initial values


def _pendulum(pool, t, forcing=None):
    x, y, u, v, lam, g, L = _syms(pool, "x y u v lam g L")
    dx, dy, du, dv, dlam = _syms(pool, "dx dy du dv dlam")
    gravity = g if forcing is None else g * forcing
    dae = q.DAE.new([dx - u, dy - v, du + lam * x, dv + lam * y - gravity, x**2 + y**2 - L**2],
                    [x, y, u, v, lam], [dx, dy, du, dv, dlam], t)
    return dae, (x, y, u, v, lam, g, L)


def _value(vals, name):
    return next(v for k, v in vals.items() if str(k) == name)


def _exact(e):
    return Fraction(str(e)) if "/" in str(e) or str(e).lstrip("-").isdigit() else None


def test_pendulum_initial_values_satisfy_the_hidden_constraints(pool, t):
    dae, (x, y, u, v, lam, g, L) = _pendulum(pool, t)
    r = dae.consistent_initial_values({x: Fraction(3, 5), u: Fraction(1, 2), g: 10, L: 1, y: -1},
                                      fixed=[x, u, g, L])
    assert r["verification"] == "exactly_verified" and r["dae"].index == 3
    val = {str(k): _exact(w) for k, w in r["values"].items()}
    assert None not in val.values() and val["y"] == Fraction(-4, 5)  # the root nearer the start value -1
    # x^2 + y^2 = L^2 and its first and second derivatives, exactly.
    X, Y, U, V = val["x"], val["y"], val["u"], val["v"]
    assert X**2 + Y**2 == 1 and X * U + Y * V == 0
    assert U**2 + V**2 + X * val["ddx/dt"] + Y * val["ddy/dt"] == 0
    assert (val["dx"], val["dy"], val["du"], val["dv"]) == (U, V, -val["lam"] * X, 10 - val["lam"] * Y)
    # Index <= 1 after reduction: the reduced equations determine every unknown but the two states.
    free = [s for s in r["values"] if str(s) not in ("x", "u")]
    point = {s: float(w) for s, w in zip(r["values"], val.values())} | {g: 10.0, L: 1.0}
    jac = q.jacobian(r["dae"].equations(), free)
    rows = [[q.eval_expr(jac.get(i, j), point) for j in range(len(free))] for i in range(jac.rows)]
    assert len(free) == jac.rows == 9 and np.linalg.matrix_rank(np.array(rows)) == 9
    # An irrational root stays exact: y = sqrt(3)/2 for x = 1/2.
    r = dae.consistent_initial_values({x: Fraction(1, 2), u: 0, g: 10, L: 1, y: 1}, fixed=[x, u, g, L])
    yv = _value(r["values"], "y")
    assert r["verification"] == "exactly_verified" and "sqrt" in str(yv)
    assert abs(q.eval_expr(yv, {}) - math.sqrt(3) / 2) < 1e-15
    # A forcing cos(t) enters the exact solve as the constant cos(1).
    forced, (x, y, u, v, lam, g, L) = _pendulum(pool, t, q.cos(t))
    r = forced.consistent_initial_values({x: 0.6, u: 0.5, g: 10, L: 1, y: -1.0}, fixed=[x, u, g, L], t0=1)
    assert r["verification"] == "exactly_verified" and "cos(1)" in str(_value(r["values"], "lam"))
    f = {str(k): q.eval_expr(w, {}) for k, w in r["values"].items()}
    assert abs(f["x"] ** 2 + f["y"] ** 2 - 1) < 1e-12 and abs(f["x"] * f["u"] + f["y"] * f["v"]) < 1e-12
    assert abs(f["dv"] + f["lam"] * f["y"] - 10 * math.cos(1)) < 1e-12


def test_initial_value_refusals(pool, t):
    dae, (x, y, u, v, lam, g, L) = _pendulum(pool, t)
    z = pool.symbol("z")
    cases = [
        ({x: 2, u: 0, g: 10, L: 1}, None, "E-DAE-005"),           # no real y with x = 2
        ({x: 0, y: 0, g: 10, L: 1}, None, "E-DAE-005"),           # the constraint itself fails
        ({x: Fraction(1, 2), g: 10, L: 1}, None, "E-DAE-006"),    # the velocity is free
        ({x: Fraction(1, 2), u: 0, g: 10, L: 1}, None, "E-DAE-007"),  # y = ±sqrt(3)/2, nothing chooses
        ({x: 0, u: 0, g: 10, L: 1, z: 1}, None, "E-DAE-002"),
        ({x: q.sin(z), u: 0, g: 10, L: 1}, None, "E-DAE-003"),
        ({x: 0, u: 0, L: 1}, None, "E-DAE-004"),                  # g has no value
    ]
    for values, fixed, code in cases:
        with pytest.raises(q.DaeError) as info:
            dae.consistent_initial_values(values, fixed=fixed)
        assert info.value.code == code, (values, str(info.value))
    # Structurally square but singular: Newton finds the rank deficiency.
    a, b, da, db = _syms(pool, "a b da db")
    singular = q.DAE.new([q.exp(a) - q.exp(b), 2 * q.exp(a) - 2 * q.exp(b)], [a, b], [da, db], t)
    with pytest.raises(q.DaeError, match="E-DAE-006"):
        singular.consistent_initial_values({})
    dx, = _syms(pool, "dx")
    with pytest.raises(q.DaeError, match="E-DAE-008"):  # 1/x at x = 0 has no value
        q.DAE.new([dx - 1 / x], [x], [dx], t).consistent_initial_values({x: 0})
    with pytest.raises(ValueError, match="argument 'fixed': y has no value"):
        dae.consistent_initial_values({x: 0}, fixed=[y])
    with pytest.raises(TypeError, match="argument 'values'"):
        dae.consistent_initial_values([x])


def test_two_loop_rc_circuit_initial_values(pool, t):
    dae = _circuit(
        pool, t,
        [(q.voltage_source, "V1", "V"), (q.resistor, "R1", "R"), (q.capacitor, "C1", "C"),
         (q.resistor, "R2", "R"), (q.capacitor, "C2", "C")],
        [("V1.p", "R1.p"), ("R1.n", "C1.p"), ("R1.n", "R2.p"), ("R2.n", "C2.p"), ("C1.n", "V1.n"),
         ("C2.n", "V1.n")])
    reduced = q.pantelides(dae)
    assert dae.n_equations == dae.n_variables == 24 and reduced.index <= 1
    sym = {str(s): s for s in dae.variables()}
    R, C, V = _syms(pool, "R C V")
    r = reduced.consistent_initial_values({sym["C1.vc"]: 0, sym["C2.vc"]: 1, R: 2, C: Fraction(1, 2), V: 3})
    assert r["verification"] == "exactly_verified"
    val = {str(k): Fraction(str(w)) for k, w in r["values"].items()}
    # Node voltages 3, 0, 1 against ground: i(R1) = 3/2, i(R2) = -1/2, C·dv/dt = i.
    assert (val["R1.p.i"], val["R2.p.i"]) == (Fraction(3, 2), Fraction(-1, 2))
    assert (val["dC1.vc/dt"], val["dC2.vc/dt"]) == (4, -1)
    assert all(abs(val[f"{c}.p.i"] + val[f"{c}.n.i"]) == 0 for c in ("V1", "R1", "C1", "R2", "C2"))
    q.push_budget(max_steps=50)
    try:
        with pytest.raises(q.BudgetExceededError):
            reduced.consistent_initial_values({sym["C1.vc"]: 0, sym["C2.vc"]: 1, R: 2, C: 1, V: 3})
    finally:
        q.pop_budget()


def test_chemical_equilibrium_initial_values(pool, t):
    # A <=> B fast (b = K a), B -> C slow at rate k b: the equilibrium is differentiated once.
    a, b, c, K, k, T = _syms(pool, "a b c K k T")
    da, db, dc = _syms(pool, "da db dc")
    dae = q.DAE.new([da + db + k * b, dc - k * b, b - K * a], [a, b, c], [da, db, dc], t)
    r = dae.consistent_initial_values({a: 1, c: 0, K: 2, k: Fraction(1, 10)})
    assert r["dae"].index == 1 and r["dae"].n_equations == 4 and r["verification"] == "exactly_verified"
    val = {str(s): Fraction(str(w)) for s, w in r["values"].items()}
    assert (val["b"], val["da"], val["db"], val["dc"]) == (2, Fraction(-1, 15), Fraction(-2, 15), Fraction(1, 5))
    # The equilibrium in logarithms is not polynomial in b: Newton from the start value of b,
    # the same answer in floats, residuals bounded rigorously.
    logs = q.DAE.new([da + db + k * b, dc - k * b, q.log(b) - q.log(K) - q.log(a)], [a, b, c], [da, db, dc], t)
    r = logs.consistent_initial_values({a: 1, c: 0, K: 2, k: Fraction(1, 10), b: 1}, fixed=[a, c, K, k])
    assert r["verification"] == "numerically_checked" and r["max_residual"] < 1e-12
    f = {str(s): q.eval_expr(w, {}) for s, w in r["values"].items()}
    assert abs(f["b"] - 2) < 1e-12 and abs(f["da"] + 1 / 15) < 1e-12 and abs(f["dc"] - 0.2) < 1e-12


@pytest.mark.parametrize("seed", range(4))
def test_random_linear_daes_against_numpy(pool, t, seed):
    # dx = A x + B z with 0 = C x + D z + e (index 1), or with 0 = C x and CB invertible (index 2).
    rng = np.random.default_rng(seed)
    n, k = 3, 2 if seed % 2 == 0 else 1
    xs, zs = _syms(pool, "x0 x1 x2"), [pool.symbol(f"z{i}") for i in range(k)]
    dxs, dzs = _syms(pool, "dx0 dx1 dx2"), [pool.symbol(f"dz{i}") for i in range(k)]
    A, B = rng.integers(-3, 4, (n, n)), rng.integers(-3, 4, (n, k))
    x0 = rng.integers(-5, 6, n)
    lin = lambda row, vs: sum(int(c) * s for c, s in zip(row, vs))
    eqs = [dxs[i] - lin(A[i], xs) - lin(B[i], zs) for i in range(n)]
    if k == 2:
        C, D, e = rng.integers(-3, 4, (k, n)), rng.integers(-3, 4, (k, k)) + 5 * np.eye(k, dtype=int), rng.integers(-3, 4, k)
        eqs += [lin(C[i], xs) + lin(D[i], zs) + int(e[i]) for i in range(k)]
        z = np.linalg.solve(D, -(C @ x0 + e))
        index = 1
    else:
        C = np.cross(x0, rng.integers(-3, 4, n)).reshape(1, n)  # C x0 = 0
        while abs((C @ B)[0, 0]) < 1:
            B = rng.integers(-3, 4, (n, k))
        eqs += [lin(C[0], xs)]
        z = np.linalg.solve(C @ B, -(C @ A @ x0))
        index = 2
    dae = q.DAE.new(eqs, xs + zs, dxs + dzs, t)
    r = dae.consistent_initial_values({s: int(v) for s, v in zip(xs, x0)})
    assert r["dae"].index == index and r["verification"] == "exactly_verified"
    val = {str(s): Fraction(str(w)) for s, w in r["values"].items()}
    got_z = np.array([float(val[f"z{i}"]) for i in range(k)])
    got_dx = np.array([float(val[f"dx{i}"]) for i in range(n)])
    assert np.allclose(got_z, z, atol=1e-12) and np.allclose(got_dx, A @ x0 + B @ z, atol=1e-12)
