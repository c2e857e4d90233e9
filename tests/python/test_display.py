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


# --- Printed texts read back -------------------------------------------------------------------------------
# Random expressions are printed, the texts re-read by small parsers with the usual precedences (unary minus
# below powers, powers right-associative), and the values compared with mpmath's value of the generating tree.
# A text that a reader takes for another value ("-2^x", "5/2⁻¹", "e⁴²") shows up as a mismatch.

import random
import re

import mpmath

POINT = {"x": mpmath.mpf("0.7"), "y": mpmath.mpf("1.9")}
FUNCS = {"sin": mpmath.sin, "cos": mpmath.cos, "exp": mpmath.exp, "log": mpmath.log, "sqrt": mpmath.sqrt,
         "abs": abs}


def random_tree(rng, depth):
    r = rng.random()
    if depth == 0 or r < 0.25:
        k = rng.random()
        if k < 0.4:
            return ("sym", rng.choice("xy"))
        if k < 0.7:
            return ("int", rng.choice([-3, -2, -1, 2, 3, 5]))
        if k < 0.9:
            return ("rat", rng.choice([(1, 2), (-1, 2), (5, 2), (-5, 2), (7, 3), (-1, 3)]))
        return ("float", rng.choice([-1.25, 0.5, 2.5]))
    if r < 0.45:
        return (rng.choice(["add", "mul"]),) + tuple(random_tree(rng, depth - 1) for _ in range(rng.randint(2, 3)))
    if r < 0.75:
        exp = rng.choice([("int", 2), ("int", 3), ("int", -1), ("int", -2), ("rat", (1, 2)), ("rat", (1, 3)),
                          ("rat", (-1, 2)), random_tree(rng, 1)])
        return ("pow", random_tree(rng, depth - 1), exp)
    return ("func", rng.choice(sorted(FUNCS)), random_tree(rng, depth - 1))


def tree_value(t):
    op = t[0]
    if op == "sym":
        return POINT[t[1]]
    if op == "int":
        return mpmath.mpf(t[1])
    if op == "rat":
        return mpmath.mpf(t[1][0]) / t[1][1]
    if op == "float":
        return mpmath.mpf(t[1])
    if op == "add":
        return mpmath.fsum(tree_value(c) for c in t[1:])
    if op == "mul":
        return mpmath.fprod(tree_value(c) for c in t[1:])
    if op == "pow":
        return mpmath.power(tree_value(t[1]), tree_value(t[2]))
    return FUNCS[t[1]](tree_value(t[2]))


def tree_expr(pool, t):
    op = t[0]
    if op == "sym":
        return pool.symbol(t[1])
    if op == "int":
        return pool.integer(t[1])
    if op == "rat":
        return pool.rational(*t[1])
    if op == "float":
        return pool.float(t[1])
    if op in ("add", "mul"):
        kids = [tree_expr(pool, c) for c in t[1:]]
        return pool.add(kids) if op == "add" else pool.mul(kids)
    if op == "pow":
        return tree_expr(pool, t[1]) ** tree_expr(pool, t[2])
    return getattr(q, t[1])(tree_expr(pool, t[2]))


class Reader:
    """Recursive descent over tokens: sum > product > unary minus > power > primary."""

    def __init__(self, tokens):
        self.tokens, self.i = tokens, 0

    def peek(self):
        return self.tokens[self.i] if self.i < len(self.tokens) else None

    def take(self, expected=None):
        tok = self.peek()
        assert tok is not None and (expected is None or tok == expected), (tok, expected, self.tokens)
        self.i += 1
        return tok

    def read(self):
        v = self.sum()
        assert self.peek() is None, self.tokens[self.i:]
        return v

    def sum(self):
        v = self.product()
        while self.peek() in ("+", "-"):
            v = v + self.product() if self.take() == "+" else v - self.product()
        return v

    def product(self):
        v = self.unary()
        while self.peek() in self.TIMES + ("/",):
            v = v / self.unary() if self.take() == "/" else v * self.unary()
        return v

    def unary(self):
        if self.peek() == "-":
            self.take()
            return -self.unary()
        return self.power()

    def primary(self):
        tok = self.take()
        if tok == "(" or tok in self.FUNCS:
            fn = self.FUNCS.get(tok)
            if fn:
                self.take("(")
            v = self.sum()
            self.take(")")
            return fn(v) if fn else v
        return self.atom(tok)

    def atom(self, tok):
        return POINT[tok] if tok in POINT else mpmath.mpf(tok)


class PlainReader(Reader):
    TIMES = ("*",)
    FUNCS = FUNCS
    TOKEN = re.compile(r"\s*([0-9]+(?:\.[0-9]+)?(?:e-?[0-9]+)?|[A-Za-z_][A-Za-z0-9_]*|[-+*/^(),])")

    def __init__(self, text):
        super().__init__(tokenize(self.TOKEN, text))

    def power(self):
        base = self.primary()
        if self.peek() == "^":
            self.take()
            return mpmath.power(base, self.unary())
        return base



SUPERSCRIPT = str.maketrans("⁰¹²³⁴⁵⁶⁷⁸⁹⁻⁺", "0123456789-+")
VULGAR = {"½": (1, 2), "⅓": (1, 3), "¼": (1, 4), "⅔": (2, 3), "¾": (3, 4), "⅕": (1, 5), "⅖": (2, 5), "⅗": (3, 5),
          "⅘": (4, 5), "⅙": (1, 6), "⅚": (5, 6), "⅛": (1, 8), "⅜": (3, 8), "⅝": (5, 8), "⅞": (7, 8), "⅐": (1, 7),
          "⅑": (1, 9), "⅒": (1, 10)}
ROOTS = {"√": 2, "∛": 3, "∜": 4}


class UnicodeReader(Reader):
    TIMES = ("·",)
    TOKEN = re.compile(r"\s*([0-9]+(?:\.[0-9]+)?(?:e-?[0-9]+)?|[⁰¹²³⁴⁵⁶⁷⁸⁹⁻⁺]+|[A-Za-z_][A-Za-z0-9_]*|[-+·/^()|√∛∜½⅓¼⅔¾⅕⅖⅗⅘⅙⅚⅛⅜⅝⅞⅐⅑⅒])")
    FUNCS = {"sin": mpmath.sin, "cos": mpmath.cos, "ln": mpmath.log}

    def __init__(self, text):
        super().__init__(tokenize(self.TOKEN, text))

    def power(self):
        if self.peek() in ROOTS or starts_with(self.peek(), "⁰¹²³⁴⁵⁶⁷⁸⁹"):
            tok = self.take()
            n = ROOTS.get(tok) or int(tok.translate(SUPERSCRIPT))
            if tok not in ROOTS:
                self.take("√")
            v = mpmath.power(self.power(), mpmath.mpf(1) / n)
        else:
            v = self.primary()
        while self.peek() == "^" or starts_with(self.peek(), "⁰¹²³⁴⁵⁶⁷⁸⁹⁻⁺"):
            if self.take() == "^":
                self.take("(")
                e = self.sum()
                self.take(")")
            else:
                e = mpmath.mpf(int(self.tokens[self.i - 1].translate(SUPERSCRIPT)))
            v = mpmath.power(v, e)
        return v

    def atom(self, tok):
        if tok == "|":
            v = self.sum()
            self.take("|")
            return abs(v)
        if tok in VULGAR:
            return mpmath.mpf(VULGAR[tok][0]) / VULGAR[tok][1]
        return mpmath.e if tok == "e" else super().atom(tok)


class LatexReader(Reader):
    """Products are juxtaposed factors: a factor never starts with a minus sign."""
    TOKEN = re.compile(r"\s*(\\left[(|]|\\right[)|]|\\[A-Za-z]+|\\[!,]|[0-9]+(?:\.[0-9]+)?(?:e-?[0-9]+)?"
                       r"|[A-Za-z]|[-+^{}\[\]])")
    FUNCS = {"\\sin": mpmath.sin, "\\cos": mpmath.cos, "\\ln": mpmath.log}

    def __init__(self, text):
        super().__init__(tokenize(self.TOKEN, text))

    def product(self):
        v = self.unary()
        while self.peek() is not None and (self.peek() in self.FUNCS or self.peek()[0].isalnum() or
                                           self.peek() in ("{", "\\left(", "\\left|", "\\frac", "\\sqrt")):
            v = v * self.unary()
        return v

    def power(self):
        v = self.primary()
        if self.peek() == "^":
            self.take()
            tok = self.peek()
            if tok == "{":
                v = mpmath.power(v, self.group())
            else:  # a one-character exponent
                assert len(self.take()) == 1, tok
                v = mpmath.power(v, self.atom(tok))
        return v

    def group(self, open_="{", close="}"):
        self.take(open_)
        v = self.sum()
        self.take(close)
        return v

    def primary(self):
        tok = self.peek()
        if tok == "{":
            return self.group()
        if tok == "\\left(":
            return self.group("\\left(", "\\right)")
        if tok == "\\left|":
            return abs(self.group("\\left|", "\\right|"))
        if tok in self.FUNCS:
            self.take()
            self.take("\\!")
            return self.FUNCS[tok](self.group("\\left(", "\\right)"))
        if tok == "\\frac":
            self.take()
            return self.group() / self.group()
        if tok == "\\sqrt":
            self.take()
            n = 2
            if self.peek() == "[":
                self.take()
                n = int(self.take())
                self.take("]")
            return mpmath.power(self.group(), mpmath.mpf(1) / n)
        self.take()
        return mpmath.e if tok == "e" else self.atom(tok)


def starts_with(tok, chars):
    return bool(tok) and tok[0] in chars


def tokenize(pattern, text):
    tokens, pos = [], 0
    text = text.rstrip()
    while pos < len(text):
        m = pattern.match(text, pos)
        assert m, f"cannot read {text[pos:]!r} in {text!r}"
        tokens.append(m.group(1))
        pos = m.end()
    return tokens


def close(a, b):
    return abs(a - b) <= mpmath.mpf("1e-12") * max(1, abs(b))


@pytest.mark.parametrize("render, reader", [(str, PlainReader), (lambda e: e.display_unicode(), UnicodeReader),
                                            (lambda e: e.display_latex(), LatexReader)],
                         ids=["plain", "unicode", "latex"])
def test_printed_texts_read_back_to_the_same_value(pool, render, reader):
    rng = random.Random(20261214)
    mpmath.mp.dps = 30
    checked = 0
    while checked < 300:
        tree = random_tree(rng, 4)
        try:
            want = tree_value(tree)
        except (ZeroDivisionError, ValueError):
            continue
        if not mpmath.isfinite(want) or abs(want) > 1e12:
            continue
        text = render(tree_expr(pool, tree))
        got = reader(text).read()
        assert close(got, want), (text, got, want)
        checked += 1


@pytest.mark.parametrize("build, plain, unicode", [
    (lambda p, x: p.integer(-2) ** x, "(-2)^x", "(-2)^(x)"),
    (lambda p, x: p.integer(-2) ** p.integer(2), "(-2)^2", "(-2)²"),
    (lambda p, x: p.rational(5, 2) ** p.integer(-1), "(5/2)^-1", "(5/2)⁻¹"),
    (lambda p, x: p.rational(5, 2) ** p.rational(1, 2), "(5/2)^(1/2)", "√(5/2)"),
    (lambda p, x: q.exp(p.integer(4)) ** p.integer(2), "exp(4)^2", "(e⁴)²"),
    (lambda p, x: q.sqrt(x) ** p.integer(2), "sqrt(x)^2", "(√x)²"),
    # A denominator to the first power is written without an exponent.
    (lambda p, x: q.sin(x) ** 2 / (x + 1), "(sin(x)^2 * (x + 1)^-1)", "sin(x)²/(x + 1)"),
    (lambda p, x: x * (x + 1) ** -2, "(x * (x + 1)^-2)", "x/(x + 1)²"),
])
def test_texts_that_read_as_another_value(pool, x, build, plain, unicode):
    e = build(pool, x)
    assert (str(e), e.display_unicode()) == (plain, unicode)
