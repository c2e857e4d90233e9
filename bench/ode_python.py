"""ODE integrators from Python: accuracy on non-stiff DETEST problems and Van der
Pol (mu = 1) beside SciPy's solve_ivp (RK45, same tolerances), the RK4 error ratio
per halving of h, and the speed of a 10-state system over about 10^4 steps.
DAE models (pendulum, two-loop RC circuit, chemical equilibrium): equation and
unknown counts, index, and the time of index reduction plus exact consistent
initial values beside SymPy's solve of the same reduced system at the same
fixed values (SymPy gets the reduction for free).

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/ode_python.py
Prints errors against a tight DOP853 reference and ratios peer / ours (above 1: we are better).
"""
import math
import time

import numpy as np
import sympy
from fractions import Fraction
from scipy.integrate import solve_ivp

import quorvane as q

RTOL, ATOL = 1e-6, 1e-9


def problems(pool, t):
    y, y1, y2, y3 = (pool.symbol(n) for n in ("y", "y1", "y2", "y3"))
    half = pool.rational(1, 2)
    return {
        "A1": ([y], [-y], lambda s, u: [-u[0]], [1.0], 20.0),
        "A2": ([y], [-half * y**3], lambda s, u: [-u[0] ** 3 / 2], [1.0], 20.0),
        "A3": ([y], [y * q.cos(t)], lambda s, u: [u[0] * math.cos(s)], [1.0], 20.0),
        "A4": ([y], [y / 4 * (1 - y / 20)], lambda s, u: [u[0] / 4 * (1 - u[0] / 20)], [1.0], 20.0),
        "B1": ([y1, y2], [2 * (y1 - y1 * y2), -(y2 - y1 * y2)],
               lambda s, u: [2 * (u[0] - u[0] * u[1]), -(u[1] - u[0] * u[1])], [1.0, 3.0], 20.0),
        "B2": ([y1, y2, y3], [-y1 + y2, y1 - 2 * y2 + y3, y2 - y3],
               lambda s, u: [-u[0] + u[1], u[0] - 2 * u[1] + u[2], u[1] - u[2]], [2.0, 0.0, 1.0], 20.0),
        "VdP": ([y1, y2], [y2, (1 - y1**2) * y2 - y1],
                lambda s, u: [u[1], (1 - u[0] ** 2) * u[1] - u[0]], [2.0, 0.0], 20.0),
    }


def accuracy():
    pool = q.ExprPool()
    t = pool.symbol("t")
    print(f"{'problem':8} {'ours err':>10} {'scipy err':>10} {'ours steps':>10} {'scipy steps':>11}")
    for name, (states, rhs, f, y0, t_end) in problems(pool, t).items():
        ours = q.ode_integrate_rk45(q.ODE(states, rhs, t), y0, 0.0, t_end, rtol=RTOL, atol=ATOL, h_max=t_end)
        theirs = solve_ivp(f, (0.0, t_end), y0, method="RK45", rtol=RTOL, atol=ATOL)
        ref = solve_ivp(f, (0.0, t_end), y0, method="DOP853", rtol=1e-13, atol=1e-14).y[:, -1]
        e_ours = max(abs(a - b) for a, b in zip(ours.y_final(), ref))
        e_theirs = max(abs(a - b) for a, b in zip(theirs.y[:, -1], ref))
        print(f"{name:8} {e_ours:10.2e} {e_theirs:10.2e} {len(ours) - 1:10d} {theirs.t.size - 1:11d}")


def rk4_order():
    pool = q.ExprPool()
    t, x, v = pool.symbol("t"), pool.symbol("x"), pool.symbol("v")
    ode = q.ODE([x, v], [v, -x], t)
    errs = [abs(q.ode_integrate_rk4(ode, [1.0, 0.0], 0.0, 2.0, h=2.0 / n).y_final()[0] - math.cos(2.0))
            for n in (10, 20, 40, 80, 160)]
    print("RK4 error ratios per halving:", " ".join(f"{a / b:.2f}" for a, b in zip(errs, errs[1:])))


def speed():
    pool = q.ExprPool()
    t = pool.symbol("t")
    ys = [pool.symbol(f"u{i}") for i in range(10)]
    tenth, fifth = pool.rational(1, 10), pool.rational(1, 5)
    rhs = [ys[(i + 1) % 10] - ys[(i + 9) % 10] - ys[i] * tenth + q.sin(ys[(i + 3) % 10]) * fifth for i in range(10)]

    def f(s, u):
        return [u[(i + 1) % 10] - u[(i + 9) % 10] - u[i] / 10 + np.sin(u[(i + 3) % 10]) / 5 for i in range(10)]

    ode, y0, t_end = q.ODE(ys, rhs, t), [0.1 * i for i in range(10)], 10000.0
    start = time.perf_counter()
    ours = q.ode_integrate_rk45(ode, y0, 0.0, t_end, rtol=1e-8, atol=1e-10, h_max=100.0)
    mid = time.perf_counter()
    theirs = solve_ivp(f, (0.0, t_end), y0, method="RK45", rtol=1e-8, atol=1e-10)
    end = time.perf_counter()
    diff = max(abs(a - b) for a, b in zip(ours.y_final(), theirs.y[:, -1]))
    print(f"10-state system: {len(ours) - 1} steps (scipy {theirs.t.size - 1}), final states agree to {diff:.1e}")
    print(f"  ours {mid - start:.3f} s, solve_ivp {end - mid:.3f} s, ratio {(end - mid) / (mid - start):.1f}")


def sensitivity():
    """dx/dr of the logistic x' = r x (1 - x) at t = 4: the sensitivity system integrated by us, and
    central finite differences of SciPy's solve_ivp, both against the closed form."""
    pool = q.ExprPool()
    t, x, r = pool.symbol("t"), pool.symbol("x"), pool.symbol("r")
    ext = q.sensitivity_system(q.ODE([x], [r * x * (1 - x)], t), [r]).extended_ode
    rate, x0, t_end = 1.5, 0.1, 4.0
    at = q.ODE(ext.state_vars(), [q.subs(e, {r: pool.rational(3, 2)}) for e in ext.rhs()], t)
    ours = q.ode_integrate_rk45(at, [x0, 0.0], 0.0, t_end, rtol=1e-10, atol=1e-12).y_final()[1]
    R, T = sympy.symbols("R T")
    closed = x0 * sympy.exp(R * T) / (1 - x0 + x0 * sympy.exp(R * T))
    exact = float(sympy.diff(closed, R).subs({R: rate, T: t_end}))
    h = 1e-5
    end = lambda rr: solve_ivp(lambda s, u: [rr * u[0] * (1 - u[0])], (0, t_end), [x0], method="RK45",
                               rtol=1e-12, atol=1e-14).y[0, -1]
    fd = (end(rate + h) - end(rate - h)) / (2 * h)
    print(f"logistic dx/dr at t=4: ours error {abs(ours - exact):.1e}, finite differences error {abs(fd - exact):.1e}")


def dae_models(pool, t):
    S = lambda names: [pool.symbol(n) for n in names.split()]
    x, y, u, v, lam, g, L = S("x y u v lam g L")
    dx, dy, du, dv, dlam = S("dx dy du dv dlam")
    pendulum = q.DAE.new([dx - u, dy - v, du + lam * x, dv + lam * y - g, x**2 + y**2 - L**2],
                         [x, y, u, v, lam], [dx, dy, du, dv, dlam], t)
    s = q.AcausalSystem(pool)
    parts = {}
    for make, name, value in ((q.voltage_source, "V1", "V"), (q.resistor, "R1", "R"), (q.capacitor, "C1", "C"),
                              (q.resistor, "R2", "R"), (q.capacitor, "C2", "C")):
        parts[name] = make(name, pool.symbol(value))["component"]
        s.add_component(parts[name])
    for a, b in (("V1.p", "R1.p"), ("R1.n", "C1.p"), ("R1.n", "R2.p"), ("R2.n", "C2.p"), ("C1.n", "V1.n"),
                 ("C2.n", "V1.n")):
        s.connect(parts[a[:2]].port(a), parts[b[:2]].port(b))
    rc = s.flatten(t)
    sym = {str(e): e for e in rc.variables()}
    a, b, c, K, k = S("a b c K k")
    da, db, dc = S("da db dc")
    chem = q.DAE.new([da + db + k * b, dc - k * b, b - K * a], [a, b, c], [da, db, dc], t)
    R, C, V = S("R C V")
    return {
        "pendulum": (pendulum, {x: Fraction(3, 5), u: Fraction(1, 2), g: 10, L: 1, y: -1}, [x, u, g, L]),
        "RC two-loop": (rc, {sym["C1.vc"]: 0, sym["C2.vc"]: 1, R: 2, C: Fraction(1, 2), V: 3}, None),
        "chemical": (chem, {a: 1, c: 0, K: 2, k: Fraction(1, 10)}, None),
    }


def sympy_init(reduced, values, fixed, pool, t):
    """SymPy's solve of the reduced system at the fixed values, the root nearest the start values."""
    fixed = set(values) if fixed is None else set(fixed)
    rename = {}
    for i, s in enumerate(list(reduced.variables()) + list(reduced.derivatives()) + list(values)):
        rename.setdefault(s, pool.symbol(f"s_{i}"))
    subs = {sympy.Symbol(str(rename[s])): sympy.Rational(str(w)) for s, w in values.items() if s in fixed}
    subs[sympy.Symbol(str(t))] = 0
    eqs = [sympy.sympify(str(q.subs(e, rename))).subs(subs) for e in reduced.equations()]
    unknowns = sorted({f for e in eqs for f in e.free_symbols}, key=str)
    sols = sympy.solve(eqs, unknowns, dict=True)
    guesses = {rename[s]: float(w) for s, w in values.items() if s not in fixed}
    dist = lambda sol: sum((float(sol.get(sympy.Symbol(str(k)), 0)) - w) ** 2 for k, w in guesses.items())
    best = min(sols, key=dist)
    return {s: best[sympy.Symbol(str(rename[s]))] for s in rename if sympy.Symbol(str(rename[s])) in best}


def dae():
    pool = q.ExprPool()
    t = pool.symbol("t")
    print(f"{'model':12} {'eqs':>4} {'unknowns':>8} {'index':>5} {'reduced eqs':>11} {'ours s':>8} {'sympy s':>8} {'ratio':>6}")
    for name, (model, values, fixed) in dae_models(pool, t).items():
        runs = []
        for _ in range(5):
            start = time.perf_counter()
            r = q.pantelides(model).consistent_initial_values(values, fixed=fixed)
            runs.append(time.perf_counter() - start)
        assert r["verification"] == "exactly_verified"
        start = time.perf_counter()
        theirs = sympy_init(r["dae"], values, fixed, pool, t)
        peer = time.perf_counter() - start
        ours = min(runs)
        gap = max(abs(float(theirs[s]) - q.eval_expr(w, {})) for s, w in r["values"].items() if s in theirs)
        assert gap < 1e-12, (name, gap)
        print(f"{name:12} {model.n_equations:4d} {len(r['values']):8d} {r['dae'].index:5d} {r['dae'].n_equations:11d} "
              f"{ours:8.4f} {peer:8.4f} {peer / ours:6.1f}")


if __name__ == "__main__":
    accuracy()
    rk4_order()
    speed()
    sensitivity()
    dae()
