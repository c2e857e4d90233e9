"""The value of an expression as an mpmath number, read from its nodes: the
independent numeric reference of the definite-integral and transform tests."""
import mpmath

FUNCS = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp, "log": mpmath.log,
    "atan": mpmath.atan, "asin": mpmath.asin, "acos": mpmath.acos, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
    "tanh": mpmath.tanh, "sqrt": mpmath.sqrt, "erf": mpmath.erf, "erfc": mpmath.erfc, "Si": mpmath.si, "Ci": mpmath.ci,
    "Ei": mpmath.ei, "atanh": mpmath.atanh, "acosh": mpmath.acosh, "lambert_w": mpmath.lambertw, "abs": abs, "gamma": mpmath.gamma, "digamma": mpmath.digamma,
    "trigamma": lambda u: mpmath.psi(1, u),
    "heaviside": lambda u: mpmath.mpf(1) if mpmath.re(u) >= 0 else mpmath.mpf(0),
    # The real cube root (mpmath.cbrt is the principal one).
    "cbrt": lambda u: mpmath.sign(u) * abs(u) ** (mpmath.mpf(1) / 3),
    "sign": mpmath.sign, "min": min, "max": max, "atan2": mpmath.atan2, "li": mpmath.li,
    "asinh": mpmath.asinh, "EllipticF": mpmath.ellipf, "EllipticE": mpmath.ellipe, "EllipticPi": mpmath.ellippi,
    "EllipticK": mpmath.ellipk, "Shi": mpmath.shi, "Chi": mpmath.chi, "fresnels": mpmath.fresnels,
    "fresnelc": mpmath.fresnelc, "dilog": lambda u: mpmath.polylog(2, u), "zeta": mpmath.zeta,
    "bessel_j0": lambda u: mpmath.besselj(0, u), "bessel_j1": lambda u: mpmath.besselj(1, u),
}
CONSTANTS = {"pi": mpmath.pi, "I": mpmath.j}


def _integer(text):
    """An integer's value from its digits; past Python's limit on converting
    text (a power folded to a million digits), from as many leading digits as
    the working precision reads and the count of the rest."""
    head = text.lstrip("-")
    keep = mpmath.mp.dps + 20
    if len(head) <= keep:
        return mpmath.mpf(int(text))
    value = mpmath.mpf(int(head[:keep])) * mpmath.power(10, len(head) - keep)
    return -value if text.startswith("-") else value


def to_mp(e, env):
    """e's value, its symbols taken from env (names to numbers); pi and I known."""
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        return env[node[1]] if node[1] in env else CONSTANTS[node[1]]
    if tag == "integer":
        return _integer(node[1])
    if tag == "rational":
        return mpmath.mpf(int(node[1])) / int(node[2])
    if tag == "float":
        # The double's exact binary value, which the printed shortest digits only name.
        return mpmath.mpf(float(node[1]))
    if tag == "add":
        return mpmath.fsum(to_mp(c, env) for c in node[1])
    if tag == "mul":
        out = mpmath.mpf(1)
        for c in node[1]:
            out *= to_mp(c, env)
        return out
    if tag == "pow":
        return mpmath.power(to_mp(node[1], env), to_mp(node[2], env))
    if tag == "func":
        return FUNCS[node[1]](*[to_mp(c, env) for c in node[2]])
    raise AssertionError(f"no numeric value for {e}")


def conditions_hold(conditions, values):
    """Whether every side condition text ("e > 0", "e ≠ 0", "e ∈ NonNegative") holds with its symbols taken from
    values."""
    env = {"pi": mpmath.pi, **FUNCS, **values}
    for c in conditions:
        head, _, last = c.rpartition(" ")
        text, _, op = head.rpartition(" ")
        value = eval(text.replace("^", "**"), {"__builtins__": {}}, env)  # noqa: S307 - our own printer's text
        if op == "∈":
            holds = {"NonNegative": value >= 0, "Positive": value > 0, "NonZero": value != 0}.get(last, True)
        else:
            holds = value > 0 if op == ">" else value != 0
        if not holds:
            return False
    return True
