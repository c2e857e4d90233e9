"""Prints the outputs of a fixed set of rule programs and e-graph simplifications, so a
change to the engine's internals can be checked to leave every result unchanged:

    python3 bench/velmora/record_outputs.py build/dev > before.txt   # ... change, rebuild ...
    python3 bench/velmora/record_outputs.py build/dev > after.txt && diff before.txt after.txt

Covers 40 random arithmetic programs with (extract t) and the variant extraction
(extract t 3), associativity and commutativity over a sum of 10 variables (each program
followed by its table sizes and its rules' match counts), and simplify_egraph on 45 random expressions (15 each of sizes 10, 30, 100).
"""
import os
import random
import re
import subprocess
import sys
import tempfile

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/dev"
RUNNER = os.path.join(BUILD, "src", "velmora", "velmora_run")

HERE = os.path.dirname(os.path.abspath(__file__))


def arith_rules():
    """The arithmetic rule set of the C++ benchmark, read from its source."""
    with open(os.path.join(HERE, "velmora_bench.cpp")) as f:
        text = f.read()
    start = text.index('kArithRules = R"(') + len('kArithRules = R"(')
    return text[start:text.index(')";', start)]


ARITH = arith_rules()
# The sizes of the tables and the rules' match counts after the run.
STATS = "(print-size)\n(print-stats)\n"


def arith_term(rng, size):
    if size <= 1:
        return f"(Num {rng.randrange(5)})" if rng.random() < 0.5 else f'(Var "v{rng.randrange(4)}")'
    left = rng.randint(1, size - 1)
    op = rng.choice(["Add", "Mul"])
    return f"({op} {arith_term(rng, left)} {arith_term(rng, size - left)})"


def ac_program(n):
    s = '(Var "x0")'
    for i in range(1, n):
        s = f'(Add {s} (Var "x{i}"))'
    return ("(datatype M (Var String) (Add M M))\n(rewrite (Add a b) (Add b a))\n"
            "(rewrite (Add (Add a b) c) (Add a (Add b c)))\n"
            f"(let t {s})\n(run-schedule (saturate (run)))\n(extract t)\n(extract t 3)\n{STATS}")


def run_program(text):
    with tempfile.NamedTemporaryFile("w", suffix=".vmr", delete=False) as f:
        f.write(text)
    try:
        out = subprocess.run([RUNNER, f.name], capture_output=True, text=True)
        # Statistics keep their match counts; their times, and so the order of their rule
        # lines (by time), differ from run to run.
        text = re.sub(r"\d+\.\d+s", "-", out.stdout)
        text = re.sub(r"(?:^Rule .*\n)+", lambda m: "".join(sorted(m.group(0).splitlines(True))), text,
                      flags=re.MULTILINE)
        return text + (f"[rc {out.returncode}] {out.stderr}" if out.returncode else "")
    finally:
        os.unlink(f.name)


def main():
    rng = random.Random(2026)
    for i in range(40):
        size = rng.randint(3, 16)
        runs = rng.randint(2, 5)
        prog = ARITH + f"(let t {arith_term(rng, size)})\n(run {runs})\n(extract t)\n(extract t 3)\n{STATS}"
        print(f"== arith {i}\n{run_program(prog)}", end="")
    print(f"== ac 10\n{run_program(ac_program(10))}", end="")
    sys.path.insert(0, os.path.join(BUILD, "python"))
    sys.path.insert(0, os.path.dirname(HERE))
    import quorvane as q
    from simplify_egraph_python import random_expr
    pool = q.ExprPool()
    erng = random.Random(45)
    for size in (10, 30, 100):
        for j in range(15):
            e = random_expr(pool, erng, size)
            r = q.simplify_egraph(e)
            print(f"== simplify {size}/{j}\n{r.value}\n{[s['rule'] for s in r.steps]}")


if __name__ == "__main__":
    main()
