"""Indefinite integration on a textbook suite, beside SymPy.

About 410 integrands of the kinds calculus textbooks and integral tables exercise, written out here by
chapter: rational functions, substitution, by parts, trig powers and products, rational functions of
sin and cos, hyperbolic functions, square roots of quadratics, binomial differentials, nested and
mixed radicals, log/exp compositions, inverse functions, parameters, and known non-elementary ones.

Each integrand is one line of Python over a namespace: the same text is evaluated once with SymPy's
constructors and once with quorvane's (integer literals become exact numbers on both sides; a
subexpression of literals only is folded to one rational). Every answer of either side is checked
the same way: the answer is read into SymPy, differentiated there, and compared with the integrand
at 30 digits at six points where the integrand is real (complex points when there are too few); a
RootSum is expanded over its numeric roots for the check. Symbols a, b have an unknown real sign
and are checked at a positive and a negative value; A, B are positive.

A wrong answer is a bug. Our "no elementary antiderivative" verdict (E-INT-004) is right in the
non-elementary chapter and wrong wherever SymPy's checked answer uses no special function.

Both sides run in a pool of worker processes: ours under a wall budget, SymPy under an alarm, each
worker killed and replaced past a hard limit.

Run: PYTHONPATH=build/dev/python python3 bench/integrate_textbook_python.py [--sympy-cache FILE]
     [--declined] [--jobs N] [--only CHAPTER]
--sympy-cache keeps SymPy's outcomes in FILE (read when present, new integrands added).
Prints per chapter: verified %, declined (by code), non-elementary verdicts, wrong, time-outs,
unchecked, and the size grade (leaf count of ours within 2x of SymPy's, both verified); then the
slowest declines and, with --declined, every decline.
"""
import ast
import collections
import json
import math
import multiprocessing
import os
import signal
import sys
import time
from fractions import Fraction
from multiprocessing.connection import wait

LIMIT_S = 20          # per integrand and side: our wall budget, SymPy's alarm
CHECK_LIMIT_S = 30    # the derivative check of one answer
HARD_LIMIT_S = LIMIT_S + CHECK_LIMIT_S + 20

CHAPTERS = {
    "rational": """
1/(x**2-1)
1/(x**2+x+1)
(2*x+3)/(x**2+2*x+5)
1/(x*(x+1)*(x+2))
(x**3+1)/(x**2-x)
1/(x**3+1)
x/(x**3-1)
1/(x**4+1)
1/(x**4-1)
1/(x*(x-1)**2)
(x+2)/(x**2*(x-1)**2)
1/(x**2+1)**2
x**3/(x**2+1)**2
1/(x**2+2*x+2)**2
x**2/((x**2+1)*(x**2+4))
1/(x*(x**2+1))
1/(x**2*(x**2+1))
(3*x**2+2*x+1)/((x+1)*(x**2+1))
x**5/(x**2-1)
1/(x**6-1)
1/(x**6+1)
1/(x**5-x)
(x**2+1)/(x**4+1)
(x**2-1)/(x**4+1)
1/(x**2+1)**3
x**3/(x**4+4)
1/(x**4+4)
(5*x-3)/(x**2-2*x-3)
(x**4+1)/(x**3+x)
1/(x**8-1)
x**7/(x**4+1)**2
1/(x**3-x**2-x+1)
(x+1)/(x**2+x+1)**2
1/(x**4+x**2+1)
(2*x**2-x+4)/(x**3+4*x)
1/(x*(x**4+1))
x**2/(x-1)**10
""",
    "substitution": """
cos(x)*exp(sin(x))
1/(x*log(x)**2)
x/sqrt(1-x**2)
x**2*(x**3+1)**5
x**2/(x**3+1)
exp(x)/(1+exp(2*x))
exp(2*x)/(1+exp(x))
sin(x)/cos(x)**3
sec(x)**2/(1+tan(x))
exp(sqrt(x))/sqrt(x)
sin(sqrt(x))/sqrt(x)
1/(x*sqrt(log(x)))
cos(x)/(1+sin(x)**2)
sin(x)/(1+cos(x))
sin(1/x)/x**2
x**3/(1+x**8)
(2*x+1)/(x**2+x+3)**2
1/(1+sqrt(x))
atan(x)/(1+x**2)
asin(x)/sqrt(1-x**2)
log(log(x))/x
exp(x+exp(x))
sin(2*x)/(1+sin(x)**2)
sqrt(x)/(1+x**3)
1/(sqrt(x)*(1+x))
tan(x)
cot(x)
sec(x)
csc(x)
(x+1)*(x**2+2*x+3)**(1/3)
cos(x)*sin(x)**(2/3)
exp(x)*sqrt(1+exp(x))
x/(x**2+1)**(5/2)
tan(x)**3*sec(x)**2
x*(1-x**2)**(7/3)
""",
    "by_parts": """
x**3*exp(-x)
x**3*sin(2*x)
log(x)**3
log(x)/x**2
sqrt(x)*log(x)
x*log(x)**2
exp(2*x)*cos(3*x)
exp(-x)*sin(2*x)
x*exp(x)*cos(x)
x**2*exp(x)*sin(x)
atan(x)
asin(x)
acos(x)
x**2*atan(x)
log(x**2+1)
x*log(x**2+1)
log(x+sqrt(x**2+1))
sin(log(x))
cos(log(x))
x*sec(x)**2
x*cosh(2*x)
x**5*exp(x**2)
x*2**x
log(1+x)/sqrt(1+x)
x*exp(x)/(1+x)**2
atan(sqrt(x))
x*tan(x)**2
(x*cos(x)-sin(x))/x**2
x**3*log(x)**2
x*sin(x)*cos(x)
x*sin(x)**2
exp(x)*sin(x)**2
log(x)/(x+1)**2
x*exp(-x)*sin(x)
exp(3*x)*x**4
""",
    "trig_powers": """
sin(x)**2*cos(x)**2
sin(x)**3*cos(x)**2
sin(x)**4*cos(x)**4
sin(x)**5*cos(x)**3
tan(x)**4
sec(x)**3
sec(x)**4
csc(x)**3
tan(x)*sec(x)**3
tan(x)**2*sec(x)**4
cot(x)**3
cot(x)**2*csc(x)**2
sin(3*x)*cos(5*x)
sin(2*x)*sin(4*x)
cos(x)*cos(2*x)*cos(3*x)
sin(x)**6
cos(x)**6
sin(x)**7*cos(x)**2
1/cos(x)**4
cos(x)**3/sin(x)**2
sin(x)**3/cos(x)**4
sqrt(sin(x))*cos(x)
sin(x)**2*tan(x)
1/(sin(x)*cos(x))
1/(sin(x)**2*cos(x)**2)
sin(x)**4
sin(x)*cos(x)**5
tan(x)**5
sec(x)**5
cos(x)**5/sin(x)
sin(x)**2/cos(x)
tan(x)**3*sec(x)**3
cos(x)**3*sin(x)**(1/2)
sin(x)**3*cos(x)**(-1/2)
sin(5*x)*sin(x)
""",
    "trig_rational": """
1/(1+cos(x))
1/(1-sin(x))
1/(2+cos(x))
1/(3+5*sin(x))
1/(5+3*cos(x))
1/(1+sin(x)+cos(x))
1/(sin(x)+cos(x))
1/(2+sin(x))
sin(x)/(1+sin(x))
cos(x)/(2-cos(x))
1/(3*sin(x)+4*cos(x))
1/(1+sin(x)**2)
1/(1+cos(x)**2)
1/(sin(x)**2+4*cos(x)**2)
sin(x)/(sin(x)+cos(x))
1/(1+tan(x))
tan(x)/(1+tan(x))
1/(2+tan(x))
cos(x)/(1+cos(x))
1/(sin(x)*(2+cos(x)))
(1+sin(x))/(1+cos(x))
1/(4-3*cos(x)**2)
1/(1-2*sin(x))
sin(x)*cos(x)/(sin(x)**4+cos(x)**4)
1/(sin(x)**4+cos(x)**4)
1/(3+cos(x)+2*sin(x))
sec(x)/(1+sec(x))
1/(cos(x)*(1+sin(x)))
(2-sin(x))/(2+cos(x))
cos(x)/(sin(x)**2-5*sin(x)+6)
sin(x)/(cos(x)**2+3*cos(x)+2)
1/(1+sin(x))**2
1/(2+cos(x))**2
sin(2*x)/(1+cos(x)**2)
1/(tan(x)+cot(x))
""",
    "hyperbolic": """
sinh(x)**3
tanh(x)
coth(x)
sech(x)
csch(x)
sinh(x)**2*cosh(x)**2
exp(x)*sinh(x)
sinh(2*x)*cosh(3*x)
1/(1+cosh(x))
1/(cosh(x)+sinh(x))
sinh(x)/(1+cosh(x))
tanh(x)**3
cosh(x)**3
asinh(x)
acosh(x)
atanh(x)
x*atanh(x)
1/(2+sinh(x))
sinh(x)**4
cosh(x)/(1+sinh(x)**2)
sinh(log(x))
sech(x)**3
tanh(x)*sech(x)**2
x*sinh(x)**2
exp(2*x)*cosh(x)
sinh(x)*sin(x)
1/(cosh(x)**2+1)
cosh(x)/sqrt(1+sinh(x)**2)
""",
    "sqrt_quadratic": """
sqrt(1-x**2)
sqrt(x**2+1)
x**2/sqrt(1-x**2)
x**2*sqrt(1-x**2)
sqrt(1-x**2)/x
sqrt(1-x**2)/x**2
1/(x*sqrt(x**2+1))
1/(x**2*sqrt(x**2+1))
1/(x*sqrt(x**2-1))
1/(x**2+1)**(3/2)
sqrt(x**2+2*x+5)
1/sqrt(x**2+2*x+5)
1/sqrt(2*x-x**2)
sqrt(2*x-x**2)
1/sqrt(3-2*x-x**2)
1/((x+1)*sqrt(x**2+1))
1/(x*sqrt(1-x**2))
1/(1+sqrt(x**2+1))
1/(x+sqrt(x**2+1))
1/(x+sqrt(x**2-x+1))
sqrt(x**2+1)/x
x*sqrt(x**2+2*x)
1/((x**2+1)*sqrt(x**2+2))
1/((2*x**2+1)*sqrt(x**2+1))
1/(x**2*sqrt(4-x**2))
(2*x+3)/sqrt(x**2+4*x+8)
sqrt((1+x)/(1-x))
1/sqrt(x*(1-x))
1/sqrt((x-1)*(x-2))
sqrt(x/(1-x))
sqrt(x**2-4)/x
(x+1)/sqrt(4*x**2+4*x+5)
x**2*sqrt(x**2+1)
1/(x**3*sqrt(x**2-1))
1/((x**2-1)*sqrt(x**2+1))
sqrt(x**2+6*x+10)/(x+3)
1/((x+2)*sqrt(x**2+4*x+3))
""",
    "binomial_differential": """
x**3*sqrt(1+x**2)
x**(1/3)*(1+x**(2/3))**(1/2)
1/(x**2*(1+x**2)**(3/2))
sqrt(x)/(1+x**(1/3))**2
1/(x**(1/2)*(1+x**(1/4))**3)
1/(x*(1+x**3)**(1/3))
1/(1+x**3)**(1/3)
x**5*(1+x**3)**(2/3)
(1+x**4)**(1/4)/x**2
1/(x**4*sqrt(1+x**2))
(1+x**(1/3))**(1/2)/x**(2/3)
1/(x*sqrt(1+x**5))
1/(1+x**4)**(1/4)
x**3/(1+x**2)**(1/3)
1/(x**2*(2+x**3)**(5/3))
x*(1+x**3)**(1/3)
1/(x**(1/2)*(1+x**(1/3)))
x**(-1/2)*(1+x**(1/4))**(1/3)
sqrt(1+x**4)/x**3
x**3*(1+x**2)**(1/4)
x**(-2/3)*(1+x**(1/3))**(-1)
1/(x**3*(1+x**3)**(1/3))
x**2*(1-x**3)**(1/2)
1/(x*(1+x**2)**(1/4))
""",
    "radicals": """
1/(sqrt(x)+x**(1/3))
sqrt(x)/(1+x**(1/4))
sqrt(1+sqrt(x))
1/sqrt(1+sqrt(x))
sqrt(1+sqrt(x))/sqrt(x)
1/(sqrt(x+1)+sqrt(x))
1/(sqrt(x+1)-sqrt(x-1))
sqrt(x)/(1+x)
1/((1+x)*sqrt(x))
(1+x)**(1/3)/x
1/(x*(1+x)**(1/3))
1/((x+1)**(1/2)+(x+1)**(1/3))
x**(1/3)/(1+sqrt(x))
sqrt((1-x)/(1+x))/x
1/(x+sqrt(x))
1/(1+x**(1/3))
x**(2/3)/(1+x)
1/(sqrt(x)*(1+x**(1/3)))
(x+1)/(x*sqrt(x-2))
1/(x*sqrt(x+1))
sqrt(x+1)/x
x/sqrt(x+1)
x*(2*x+1)**(1/3)
1/(1+sqrt(x+1))
1/((x-1)**(2/3)*(x+1)**(1/3))
sqrt(x)/(x**(3/4)+1)
x/(1+x**(1/3))**2
1/(sqrt(x)*sqrt(1+sqrt(x)))
sqrt(x+sqrt(x))/sqrt(x)
1/(x**(1/4)+1)/sqrt(x)
sqrt(2*x+1)/(x+1)
x**(1/5)/(1+x**(2/5))
""",
    "log_exp": """
exp(x)/(exp(2*x)-1)
1/(exp(x)+exp(-x))
1/(1+exp(-x))
sqrt(exp(x)-1)
1/sqrt(1+exp(x))
exp(2*x)/sqrt(exp(x)+1)
log(x)/(x*(1+log(x)))
1/(x*(1+log(x)**2))
log(1+x)/x**2
log(x)/(1+x)**2
log((x+1)/x)
exp(x)*(1/x-1/x**2)
exp(x)*(x-1)/x**2
x**x*(1+log(x))
exp(x)*(log(x)+1/x)
log(log(x))+1/log(x)
exp(x**2)*(1+2*x**2)
exp(-x)*log(1+exp(x))
1/(x*log(x)*log(log(x)))
exp(3*x)/(1+exp(x))
2**x*3**x
log(cos(x))*tan(x)
sin(x)*log(cos(x))
cos(x)*log(sin(x))
exp(x)/(exp(2*x)+2*exp(x)+2)
1/(exp(x)-1)
1/(1+exp(x))**2
x**2*log(x)**3
exp(2*x)*sin(exp(x))
log(sqrt(x)+1)
log(x**2+x+1)
x*exp(x**2)*log(1+exp(x**2))
log(1+x**2)/x**2
""",
    "inverse_functions": """
atan(x)/x**2
asin(x)/x**2
asin(x)**2
asin(sqrt(x))
atan(sqrt(x))/sqrt(x)
x*asin(x)/sqrt(1-x**2)
acos(x)/sqrt(1-x**2)
exp(atan(x))/(1+x**2)
atan(1/x)
x**3*atan(x)
asin(x)/(1-x**2)**(3/2)
asinh(x)/sqrt(1+x**2)
x*asinh(x)
acosh(x)/x**2
atan(x)/(1+x**2)**2
x*atan(x)/(1+x**2)**2
acos(x)**2
sqrt(1-x**2)*asin(x)
atan(x)*x**4
atanh(x)/(1-x**2)
acos(sqrt(x))
atan(2*x+1)
""",
    "parameters": """
1/(x**2+A**2)
1/(x**2-A**2)
1/(A**2-x**2)
1/sqrt(A**2-x**2)
sqrt(A**2-x**2)
sqrt(x**2+A**2)
1/sqrt(x**2+A**2)
1/(x*(A*x+B))
1/(A*x**2+B)
exp(a*x)*sin(b*x)
exp(a*x)*cos(b*x)
sin(a*x)*cos(b*x)
x**a*log(x)
1/(A**2*sin(x)**2+B**2*cos(x)**2)
sqrt(A*x+B)
x*sqrt(A*x+B)
1/(x*sqrt(A*x+B))
1/(x**2+a)
1/(x**2+a**2)
1/((x+a)*(x+b))
1/(x-a)**2
x/(x**2+a**2)**2
exp(-A*x)*x**2
sin(A*x)**3
1/(A+B*exp(x))
1/(exp(A*x)+1)
sinh(a*x)*cosh(b*x)
1/(x**4-A**4)
tan(A*x)
x*log(A*x)
atan(x/A)
1/(A+B*cos(x))
x**2/(A**2+x**2)
1/(x**2*(A**2+x**2))
1/(x*sqrt(x**2-A**2))
x**3*exp(A*x**2)
log(x)**2*x**a
""",
    "non_elementary": """
exp(x**2)
exp(-x**2)
sin(x)/x
cos(x)/x
exp(x)/x
1/log(x)
sqrt(1+x**3)
1/sqrt(1+x**3)
sin(x**2)
exp(exp(x))
x*tan(x)
log(x)/(1+x)
exp(-x)/x
sqrt(x)*(1+x)**(1/3)
atan(x)/x
1/sqrt(1-x**4)
x**x
sinh(x)/x
exp(x)*log(x)
sqrt(sin(x))
x**2/(1+x**4)**(1/4)
(1-x**2)**(1/3)
exp(-x**2)*x**2
log(sin(x))
"""}


def items():
    out = []
    for chapter, block in CHAPTERS.items():
        for line in block.strip().splitlines():
            if line.strip():
                out.append((chapter, line.strip()))
    return out


# ---- one text, two builders ---------------------------------------------------------------------

def literal_value(node):
    """The exact value of a subexpression of integer literals and + - * / only, else None."""
    if isinstance(node, ast.Constant) and isinstance(node.value, int):
        return Fraction(node.value)
    if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.USub):
        v = literal_value(node.operand)
        return None if v is None else -v
    if isinstance(node, ast.BinOp) and isinstance(node.op, (ast.Add, ast.Sub, ast.Mult, ast.Div)):
        a, b = literal_value(node.left), literal_value(node.right)
        if a is None or b is None:
            return None
        if isinstance(node.op, ast.Div):
            return a / b
        return a + b if isinstance(node.op, ast.Add) else a - b if isinstance(node.op, ast.Sub) else a * b
    return None


class ExactLiterals(ast.NodeTransformer):
    """Literal subexpressions become one call num(p, q): no float, and one number on both sides."""
    def visit(self, node):
        v = literal_value(node)
        if v is not None:
            return ast.Call(ast.Name("num", ast.Load()), [ast.Constant(v.numerator), ast.Constant(v.denominator)], [])
        return super().visit(node)


def compile_text(text):
    tree = ExactLiterals().visit(ast.parse(text, mode="eval"))
    return compile(ast.fix_missing_locations(tree), text, "eval")


def sympy_namespace():
    import sympy
    ns = {name: getattr(sympy, name) for name in
          ("sin cos tan cot sec csc exp log sqrt asin acos atan sinh cosh tanh coth sech csch "
           "asinh acosh atanh pi").split()}
    ns["x"] = sympy.Symbol("x", real=True)
    ns["a"], ns["b"] = sympy.Symbol("a", real=True), sympy.Symbol("b", real=True)
    ns["A"], ns["B"] = sympy.Symbol("A", positive=True), sympy.Symbol("B", positive=True)
    ns["num"] = lambda p, q: sympy.Rational(p, q)
    return ns


def ours_namespace(pool):
    import quorvane as q
    one = pool.integer(1)
    ns = {name: getattr(q, name) for name in
          "sin cos tan exp log sqrt asin acos atan sinh cosh tanh asinh acosh atanh".split()}
    ns.update(cot=lambda u: one / q.tan(u), sec=lambda u: one / q.cos(u), csc=lambda u: one / q.sin(u),
              coth=lambda u: q.cosh(u) / q.sinh(u), sech=lambda u: one / q.cosh(u),
              csch=lambda u: one / q.sinh(u), pi=pool.symbol("pi", q.Domain.Positive))
    ns["x"] = pool.symbol("x")
    ns["a"], ns["b"] = pool.symbol("a"), pool.symbol("b")
    ns["A"], ns["B"] = pool.symbol("A", q.Domain.Positive), pool.symbol("B", q.Domain.Positive)
    ns["num"] = lambda p, q_: pool.integer(p) if q_ == 1 else pool.rational(p, q_)
    return ns


# ---- the check: differentiate in SymPy, compare at 30 digits ------------------------------------

REAL_POINTS = [0.37, 1.29, 2.53, -0.61, 0.83, -1.43, 1.71, 3.1, -2.2, 0.11, 4.7, -3.3, 0.55, 5.9, -0.27, 7.3]
COMPLEX_POINTS = [0.7 + 0.3j, 1.3 - 0.4j, -0.9 + 0.8j, 2.1 + 1.1j, 0.4 - 1.2j, -1.7 - 0.5j]
PARAMETER_SETS = [{"a": (7, 5), "b": (9, 4), "A": (4, 3), "B": (11, 5)},
                  {"a": (-6, 5), "b": (5, 3), "A": (5, 2), "B": (3, 7)}]


def ours_text_to_sympy(text, expand_rootsum):
    """Our printed answer as a SymPy expression. A RootSum is summed over its numeric roots for the
    check, and kept as one opaque function for the leaf count."""
    import re
    import sympy
    ns = sympy_namespace()
    r = sympy.Symbol("_r")

    def rootsum(p, var, body):
        if not expand_rootsum:
            return sympy.Function("RootSum")(p, body)
        return sympy.Add(*[body.subs(var, z) for z in sympy.Poly(p, var).nroots(n=40)])

    names = {**{k: v for k, v in ns.items() if k != "num"}, "_r": r, "RootSum": rootsum, "abs": sympy.Abs,
             "dilog": lambda z: sympy.polylog(2, z), "EllipticF": sympy.elliptic_f, "EllipticE": sympy.elliptic_e,
             "EllipticPi": sympy.elliptic_pi, "erf": sympy.erf, "erfi": sympy.erfi, "gamma": sympy.gamma,
             "Si": sympy.Si, "Ci": sympy.Ci, "Shi": sympy.Shi, "Chi": sympy.Chi, "Ei": sympy.Ei, "li": sympy.li,
             "fresnels": sympy.fresnels, "fresnelc": sympy.fresnelc, "sign": sympy.sign, "atan2": sympy.atan2,
             "lambert_w": sympy.LambertW, "polylog": sympy.polylog}
    text = re.sub(r"\$root\$ \. ", "_r, ", text).replace("$root$", "_r").replace("^", "**")
    return sympy.sympify(text, locals=names)


def leaves(e):
    import sympy
    return sum(1 for n in sympy.preorder_traversal(e) if not n.args)


def has_special_function(F):
    import sympy
    return any(type(f).__module__.startswith("sympy.functions.special") for f in F.atoms(sympy.Function))


def check(text, F):
    """True when dF/dx equals the integrand at enough points, False at the first disagreement, None
    when too few points evaluate."""
    import mpmath
    import sympy
    mpmath.mp.dps = 30
    ns = sympy_namespace()
    f = eval(compile_text(text), ns)
    x = ns["x"]
    # floor and ceiling (SymPy's continuity shifts) are locally constant; polar numbers are plain ones
    F = F.replace(sympy.exp_polar, sympy.exp).replace(lambda e: isinstance(e, (sympy.floor, sympy.ceiling)), lambda e: sympy.S.Zero)
    dF = sympy.diff(F, x)
    free = (f.free_symbols | dF.free_symbols) - {x}
    sets = PARAMETER_SETS if free & {ns["a"], ns["b"]} else PARAMETER_SETS[:1]
    checked = 0
    for values in sets:
        sub = {ns[k]: sympy.Rational(*v) for k, v in values.items() if ns[k] in free}
        f_num = sympy.lambdify(x, f.subs(sub), "mpmath")
        d_num = sympy.lambdify(x, dF.subs(sub), "mpmath")
        points = []
        for t in REAL_POINTS:
            try:
                v = mpmath.mpc(f_num(mpmath.mpf(t)))
            except Exception:
                continue
            if mpmath.isfinite(v) and abs(v.imag) <= mpmath.mpf(10) ** -25 * (1 + abs(v.real)):
                points.append(mpmath.mpf(t))
            if len(points) == 6:
                break
        points += [mpmath.mpc(z) for z in COMPLEX_POINTS[:max(0, 6 - len(points))]] if len(points) < 3 else []
        for t in points:
            try:
                want, got = mpmath.mpc(f_num(t)), mpmath.mpc(d_num(t))
            except Exception:
                continue
            if not (mpmath.isfinite(want) and mpmath.isfinite(got)):
                continue
            if abs(got - want) > mpmath.mpf(10) ** -12 * (1 + abs(want)):
                return False
            checked += 1
    return True if checked >= 4 else None


# ---- the two sides, run in a worker ----------------------------------------------------------------

class Alarm(Exception):
    pass


def on_alarm(*_):
    raise Alarm()


def with_alarm(seconds, fn, *args):
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(seconds)
    try:
        return fn(*args)
    finally:
        signal.alarm(0)


def checked_outcome(text, F_text_or_expr, from_ours):
    """(status, leaf count, special) of an answer."""
    import sympy
    try:
        if from_ours:
            F = with_alarm(CHECK_LIMIT_S, ours_text_to_sympy, F_text_or_expr, True)
            size = leaves(ours_text_to_sympy(F_text_or_expr, False))
        else:
            F, size = F_text_or_expr, leaves(F_text_or_expr)
        ok = with_alarm(CHECK_LIMIT_S, check, text, F)
    except (Alarm, Exception):
        return "unchecked", None, False
    special = has_special_function(F)
    return {True: "verified", False: "wrong", None: "unchecked"}[ok], size, special


def run_ours(text):
    import quorvane as q
    pool = q.ExprPool()
    ns = ours_namespace(pool)
    f = eval(compile_text(text), ns)
    q.push_budget(wall_ms=LIMIT_S * 1000)
    t0 = time.perf_counter()
    try:
        F = q.integrate(f, ns["x"]).value
        dt = time.perf_counter() - t0
    except q.BudgetExceededError:
        return {"status": "timeout", "time": time.perf_counter() - t0}
    except q.QuorvaneError as e:
        code = getattr(e, "code", None) or type(e).__name__
        return {"status": "non_elementary" if code == "E-INT-004" else "declined", "code": code,
                "time": time.perf_counter() - t0, "message": str(e).splitlines()[0][:160]}
    finally:
        q.pop_budget()
    status, size, special = checked_outcome(text, str(F), True)
    return {"status": status, "time": dt, "leaves": size, "special": special, "answer": str(F)[:400]}


def run_sympy(text):
    import sympy
    ns = sympy_namespace()
    f = eval(compile_text(text), ns)
    t0 = time.perf_counter()
    try:
        F = with_alarm(LIMIT_S, sympy.integrate, f, ns["x"])
        dt = time.perf_counter() - t0
    except Alarm:
        return {"status": "timeout", "time": LIMIT_S}
    except Exception as e:
        return {"status": "declined", "code": type(e).__name__, "time": time.perf_counter() - t0}
    if F.has(sympy.Integral):
        return {"status": "declined", "code": "Integral", "time": dt}
    status, size, special = checked_outcome(text, F, False)
    return {"status": status, "time": dt, "leaves": size, "special": special}


def worker(conn):
    sys.setrecursionlimit(10000)
    import warnings
    warnings.simplefilter("ignore")
    while True:
        job = conn.recv()
        if job is None:
            return
        key, side, text = job
        try:
            out = (run_ours if side == "ours" else run_sympy)(text)
        except Exception as e:
            out = {"status": "error", "code": type(e).__name__, "message": str(e)[:160], "time": 0.0}
        conn.send((key, side, out))


def run_pool(jobs, n_workers):
    """Every job (key, side, text) through a worker; one past the hard limit is killed (its own
    process only) and replaced, the job counted a time-out."""
    ctx = multiprocessing.get_context("fork")
    results, pending = {}, list(jobs)
    slots = []

    def start():
        parent, child = ctx.Pipe()
        p = ctx.Process(target=worker, args=(child,), daemon=True)
        p.start()
        return {"proc": p, "conn": parent, "job": None, "since": 0.0}

    slots = [start() for _ in range(n_workers)]
    done = 0
    while pending or any(s["job"] for s in slots):
        for i, s in enumerate(slots):
            if s["job"] is None and pending:
                s["job"], s["since"] = pending.pop(0), time.monotonic()
                s["conn"].send(s["job"])
        ready = wait([s["conn"] for s in slots if s["job"]], timeout=1.0)
        for s in slots:
            if s["conn"] in ready:
                key, side, out = s["conn"].recv()
                results[(key, side)] = out
                s["job"] = None
                done += 1
        now = time.monotonic()
        for i, s in enumerate(slots):
            if s["job"] and now - s["since"] > HARD_LIMIT_S:
                key, side, _ = s["job"]
                results[(key, side)] = {"status": "timeout", "time": now - s["since"], "code": "killed"}
                os.kill(s["proc"].pid, signal.SIGKILL)
                s["proc"].join()
                slots[i] = start()
        if done and done % 50 == 0:
            print(f"  ... {done} done", file=sys.stderr, flush=True)
    for s in slots:
        s["conn"].send(None)
        s["proc"].join(timeout=5)
    return results


# ---- the report ------------------------------------------------------------------------------------

def main():
    args = sys.argv[1:]
    cache_path = args[args.index("--sympy-cache") + 1] if "--sympy-cache" in args else None
    n_workers = int(args[args.index("--jobs") + 1]) if "--jobs" in args else 3
    only = args[args.index("--only") + 1] if "--only" in args else None
    table = [(c, t) for c, t in items() if only in (None, c)]
    cache = json.load(open(cache_path)) if cache_path and os.path.exists(cache_path) else {}
    jobs = [(t, "ours", t) for _, t in table] + [(t, "sympy", t) for _, t in table if t not in cache]
    t0 = time.monotonic()
    results = run_pool(jobs, n_workers)
    for _, t in table:
        if t in cache:
            results[(t, "sympy")] = cache[t]
    if cache_path:
        cache.update({t: results[(t, "sympy")] for _, t in table})
        json.dump(cache, open(cache_path, "w"))

    rows = collections.OrderedDict()
    wrong, declines, unchecked = [], [], []
    for chapter, t in table:
        o, s = results[(t, "ours")], results[(t, "sympy")]
        if o["status"] == "non_elementary" and chapter != "non_elementary" and s["status"] == "verified" \
                and not s.get("special"):
            o = dict(o, status="wrong", message="E-INT-004 where SymPy's checked answer is elementary")
        if o["status"] == "wrong":
            wrong.append((chapter, t, o.get("answer") or o.get("message")))
        if o["status"] in ("declined", "timeout", "error") or (o["status"] == "non_elementary"
                                                               and chapter != "non_elementary"):
            declines.append((o["time"], chapter, t, o.get("code"), o.get("message", ""), s["status"]))
        if o["status"] == "unchecked":
            unchecked.append((chapter, t, o.get("answer")))
        rows.setdefault(chapter, []).append((o, s))

    def fmt_row(name, pairs):
        n = len(pairs)
        oc = collections.Counter(o["status"] for o, _ in pairs)
        sc = collections.Counter(s["status"] for _, s in pairs)
        both = [(o["leaves"], s["leaves"]) for o, s in pairs if o["status"] == s["status"] == "verified"
                and o.get("leaves") and s.get("leaves")]
        within = sum(1 for lo, ls in both if lo <= 2 * min(lo, ls))
        grade = f"{100 * within / len(both):5.0f}% of {len(both):3d}" if both else "    -       "
        gm = math.exp(sum(math.log(lo / ls) for lo, ls in both) / len(both)) if both else float("nan")
        return (f"{name:22s} {n:4d} | {100 * oc['verified'] / n:5.1f}% {oc['declined'] + oc['error']:4d} "
                f"{oc['non_elementary']:4d} {oc['wrong']:4d} {oc['timeout']:4d} {oc['unchecked']:4d} | "
                f"{100 * sc['verified'] / n:5.1f}% {sc['declined']:4d} {sc['wrong']:4d} {sc['timeout']:4d} "
                f"{sc['unchecked']:4d} | {grade}  {gm:5.2f}")

    print(f"{len(table)} textbook integrands; ours under a {LIMIT_S} s budget, SymPy under a {LIMIT_S} s alarm; "
          f"wall {time.monotonic() - t0:.0f} s")
    print(f"{'chapter':22s} {'n':>4s} | {'ours: ver%':>6s} decl n-el wrng tout unch | "
          f"{'SymPy: ver%':>6s} decl wrng tout unch | size: ours<=2x  geo ratio")
    for chapter, pairs in rows.items():
        print(fmt_row(chapter, pairs))
    print(fmt_row("all", [p for pairs in rows.values() for p in pairs]))
    print("(n-el: our coded verdict 'no elementary antiderivative' E-INT-004; right in the non_elementary "
          "chapter, where verified also counts special-function answers)")
    print(f"\nours wrong ({len(wrong)}):")
    for chapter, t, why in wrong:
        print(f"  {chapter:18s} {t}   -> {why}")
    print(f"ours unchecked ({len(unchecked)}):")
    for chapter, t, ans in unchecked:
        print(f"  {chapter:18s} {t}   -> {ans}")
    sizes = sorted(((results[(t, "ours")]["leaves"] / results[(t, "sympy")]["leaves"], c, t) for c, t in table
                    if results[(t, "ours")]["status"] == results[(t, "sympy")]["status"] == "verified"
                    and results[(t, "ours")].get("leaves") and results[(t, "sympy")].get("leaves")), reverse=True)
    print("largest answers beside SymPy's (leaf ratio ours/SymPy):")
    for ratio, chapter, t in sizes[:8]:
        print(f"  {ratio:5.2f}  {chapter:18s} {t}")
    declines.sort(reverse=True)
    print("slowest declines (ours):")
    for dt, chapter, t, code, msg, s_status in declines[:8]:
        print(f"  {dt:7.2f} s  {chapter:18s} {t}  [{code}]")
    codes = collections.Counter(d[3] for d in declines)
    print("declines by code:", dict(codes))
    if "--declined" in args:
        print("every decline (ours), with SymPy's outcome:")
        for dt, chapter, t, code, msg, s_status in sorted(declines, key=lambda d: (d[1], d[2])):
            print(f"  {chapter:18s} {t:40s} [{code}; SymPy {s_status}; {dt:.2f} s] {msg}")


if __name__ == "__main__":
    main()
