"""Integer number theory: primality, factorisation, totients, Jacobi symbols,
modular roots, discrete logarithms and quadratic characters."""
import os
import random
import subprocess
import sys
import threading

import pytest
import sympy

import quorvane as q


def nt_code(fn, *args):
    with pytest.raises(q.NumberTheoryError) as e:
        fn(*args)
    return e.value.code, str(e.value).split("\n")[0]


@pytest.mark.parametrize(
    "n, prime",
    [
        # Carmichael numbers and strong pseudoprimes (to several bases) are composite.
        *[(n, False) for n in (561, 1105, 1729, 2465, 2821, 6601, 8911, 41041, 825265)],
        *[(n, False) for n in (2047, 3277, 4033, 1373653, 25326001, 3215031751, 3825123056546413051)],
        *[(n, True) for n in (2, 3, 97, " 97 ", 2**61 - 1, 2**127 - 1, 2**521 - 1)],
        (1, False),
    ],
)
def test_isprime_table(n, prime):
    assert q.nt_isprime(n) is prime


def test_refusals_carry_codes_and_texts():
    cases = [
        (q.nt_isprime, (0,), "E-NT-002", "isprime expects a positive integer"),
        (q.nt_isprime, (-7,), "E-NT-002", "isprime expects a positive integer"),
        (q.nt_isprime, (7.0,), "E-NT-001", "invalid decimal integer string"),
        (q.nt_isprime, (True,), "E-NT-001", "invalid decimal integer string"),
        (q.nt_totient, (0,), "E-NT-002", "expected a positive integer"),
        (q.nt_totient, (-5,), "E-NT-002", "expected a non-negative integer"),
        (q.nt_factorint, (0,), "E-NT-002", "factorint(0) is undefined"),
        (q.nt_jacobi, (2, 1), "E-NT-002", "Jacobi denominator must be odd and greater than 1"),
        (q.nt_jacobi, (3, 8), "E-NT-002", "Jacobi denominator must be odd and greater than 1"),
        (q.nt_jacobi, ("x", 7), "E-NT-001", "invalid decimal integer string"),
        (q.nt_nthroot_mod, (4, 0, "x"), "E-NT-001", "root degree must be ≥ 1"),
        (q.nt_nthroot_mod, (3, 2, 7), "E-NT-003", "no discrete logarithm or modular root exists"),
        (q.nt_nthroot_mod, (2, 3, 7), "E-NT-005", "nth root modulo p requires k=2 or gcd(k,p−1)=1"),
        (q.nt_nthroot_mod, (4, 2, 8), "E-NT-004", "operation requires a prime modulus"),
        (q.nt_nthroot_mod, (4, 2, 1), "E-NT-004", "operation requires a prime modulus"),
        (q.nt_nthroot_mod, (4, 2, 0), "E-NT-002", "expected a positive integer"),
        (q.nt_discrete_log, (1, 7, 7), "E-NT-003", "no discrete logarithm or modular root exists"),
        (q.nt_discrete_log, (3, 0, 7), "E-NT-003", "no discrete logarithm or modular root exists"),
        (q.nt_discrete_log, (3, 2, 7), "E-NT-003", "no discrete logarithm or modular root exists"),
        (q.nt_discrete_log, (1, 3, 1), "E-NT-002", "modulus must be at least 2"),
        (q.nt_discrete_log, (1, 3, 9), "E-NT-004", "operation requires a prime modulus"),
        (q.DirichletChi, (9,), "E-NT-002", "conductor must be square-free"),
        (q.DirichletChi, (4,), "E-NT-002", "quadratic Dirichlet conductor must be odd and ≥ 3"),
        (q.DirichletChi, (1,), "E-NT-002", "quadratic Dirichlet conductor must be odd and ≥ 3"),
        (q.DirichletChi, (0,), "E-NT-002", "expected a positive integer"),
        (q.DirichletChi, (15.0,), "E-NT-001", "invalid decimal integer string"),
    ]
    for fn, args, code, text in cases:
        assert nt_code(fn, *args) == (code, f"[{code}] {text}"), (fn, args)


def test_argument_errors_of_the_binding_layer():
    with pytest.raises(TypeError, match="proved"):
        q.nt_nextprime(7, proved=1)
    numpy = pytest.importorskip("numpy")
    assert q.nt_nextprime(7, proved=numpy.bool_(False)) == "11"
    with pytest.raises(OverflowError):
        q.nt_nthroot_mod(4, -1, 7)
    with pytest.raises(TypeError, match="k"):
        q.nt_nthroot_mod(4, 2.0, 7)

    class Bad:
        def __str__(self):
            raise KeyError("no text")

    with pytest.raises(KeyError):
        q.nt_totient(Bad())


def test_textbook_values():
    assert q.nt_factorint(-12) == (-1, [("2", 2), ("3", 1)])
    assert q.nt_factorint(1) == (1, [])
    assert q.nt_factorint("1_000") == (1, [("2", 3), ("5", 3)])
    assert [q.nt_totient(n) for n in (1, 9, 36, 97, 561)] == ["1", "6", "12", "96", "320"]
    assert q.nt_nextprime(7) == "11" and q.nt_nextprime(-5) == "2"
    assert [q.nt_jacobi(a, 15) for a in (2, 7, 5, -1)] == [1, -1, 0, -1]
    assert q.nt_jacobi(-1, 7) == -1
    assert q.nt_nthroot_mod(2, 5, 7) == "4" and q.nt_nthroot_mod(8, 3, 11) == "2"
    assert q.nt_nthroot_mod(4, 2, 7) in ("2", "5")
    assert q.nt_nthroot_mod(1, 3, 2) == "1" and q.nt_nthroot_mod(0, 3, 2) == "0"
    assert [q.nt_discrete_log(r, 3, 7) for r in (6, -1, 1)] == ["3", "3", "0"]
    assert q.nt_discrete_log(0, 7, 7) == "1"


@pytest.mark.parametrize(
    "p, base",
    [
        (65537, 3),  # group of order 2^16: smooth
        (2**61 - 1, 37),  # p - 1 has only factors below 2^32
        (2 * 1000003 + 1 if sympy.isprime(2 * 1000003 + 1) else 2000003, 4),  # base of prime order
        (1000000007, 5),
        (2**127 - 1, 43),
    ],
)
def test_discrete_logs_are_smallest_exponents(p, base):
    rng = random.Random(p)
    order = sympy.n_order(base, p)
    for _ in range(5):
        e = rng.randrange(order)
        got = int(q.nt_discrete_log(pow(base, e, p), base, p))
        assert got == e  # the unique exponent below the order of the base is the smallest


def test_discrete_log_beyond_the_search_cap_is_refused():
    # p = 2q + 1, q of 101 bits: no subgroup search can reach it.
    code, _ = nt_code(q.nt_discrete_log, 5, 3, 2535301200456458802993406412663)
    assert code == "E-NT-006"


def test_dirichlet_character():
    chi = q.DirichletChi(15)
    assert repr(chi) == "DirichletChi(15)" and chi.conductor == "15"
    assert [chi.eval(n) for n in (2, 7, 5, -1)] == [1, -1, 0, -1]
    assert q.DirichletChi(" 15 ").conductor == "15"
    assert nt_code(chi.eval, "x")[0] == "E-NT-001"


def test_factoring_in_a_read_only_directory_from_two_threads(tmp_path, monkeypatch):
    # Multi-word factorisations use FLINT's sieve, which keeps a scratch file.
    a, b = sympy.nextprime(10**17), sympy.nextprime(10**18)
    n = a * b
    ro = tmp_path / "ro"
    ro.mkdir()
    os.chmod(ro, 0o555)
    monkeypatch.chdir(ro)
    results = []
    threads = [threading.Thread(target=lambda: results.append(q.nt_factorint(n))) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    want = (1, [(str(a), 1), (str(b), 1)])
    assert results == [want, want]
    assert os.listdir(ro) == []


def test_differential_against_sympy():
    rng = random.Random(14)
    for _ in range(80):
        n = rng.choice([rng.randrange(1, 10**6), rng.randrange(1, 10**24)])
        f = sympy.factorint(n)
        sign, factors = q.nt_factorint(n)
        assert sign == 1 and {int(p): e for p, e in factors} == f
        assert int(q.nt_totient(n)) == sympy.totient(n)
        assert q.nt_isprime(n) == sympy.isprime(n)
        m = rng.randrange(3, 10**12) | 1
        a = rng.randrange(-(10**15), 10**15)
        assert q.nt_jacobi(a, m) == sympy.jacobi_symbol(a, m)
    for _ in range(100):
        p = sympy.randprime(3, 10**12)
        a = rng.randrange(p)
        if sympy.is_quad_residue(a, p):
            assert pow(int(q.nt_nthroot_mod(a, 2, p)), 2, p) == a
        else:
            assert nt_code(q.nt_nthroot_mod, a, 2, p)[0] == "E-NT-003"
        b, r = rng.randrange(1, p), rng.randrange(1, p)
        try:
            want = sympy.discrete_log(p, r, b)
        except ValueError:
            want = None
        if want is None:
            assert nt_code(q.nt_discrete_log, r, b, p)[0] == "E-NT-003"
        else:
            assert int(q.nt_discrete_log(r, b, p)) == want % sympy.n_order(b, p)


def test_factoring_after_fork():
    # The child of a fork has no helper thread of its parent's; it must start its own.
    a, b = sympy.nextprime(10**17), sympy.nextprime(10**18)
    assert q.nt_factorint(a * b)[1] == [(str(a), 1), (str(b), 1)]
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        ok = q.nt_factorint(a * b)[1] == [(str(a), 1), (str(b), 1)]
        os.write(write, b"1" if ok else b"0")
        os._exit(0)
    os.waitpid(pid, 0)
    assert os.read(read, 1) == b"1"


# FLINT's quadratic sieve writes a scratch file into the working directory,
# which every factorisation past one word may reach (the discrete logarithm's
# smooth factoring of p − 1 too). The child works in a directory removed after
# it entered it, where no file can be made, not even by root.
_P432 = ("5568219311067265992640216057562636240552877579283084887084062089354163672672340085922439671982906"
         "459158264553163090137194048198327")  # p − 1 a product of 42-bit primes
_SEMIPRIME = sympy.nextprime(10**17) * sympy.nextprime(10**18)
_IN_A_REMOVED_DIRECTORY = r"""
import os, sys, tempfile
import quorvane as q
here = tempfile.mkdtemp(dir=sys.argv[1])
os.chdir(here)
os.rmdir(here)
def outcome(call):
    try:
        return repr(call())
    except q.QuorvaneError as e:
        return e.code
print(outcome(lambda: q.nt_discrete_log("1", "3", sys.argv[2])))
print(outcome(lambda: q.nt_factorint(int(sys.argv[3]))))
print(outcome(lambda: q.nt_factorint(2**64 - 1)))
"""


@pytest.mark.parametrize("private_directory", [True, False], ids=["private directory", "no private directory"])
def test_factoring_where_no_file_can_be_written(tmp_path, private_directory):
    env = dict(os.environ)
    if not private_directory:
        blocker = tmp_path / "not-a-directory"
        blocker.write_text("")
        env["TMPDIR"] = str(blocker)  # no temporary directory can be made under a file
    run = subprocess.run([sys.executable, "-c", _IN_A_REMOVED_DIRECTORY, str(tmp_path), _P432, str(_SEMIPRIME)],
                         capture_output=True, text=True, timeout=600, env=env)
    assert run.returncode == 0, run.stderr[-2000:]
    dlog, semiprime, word = run.stdout.split("\n")[:3]
    factors = repr((1, [(str(p), e) for p, e in sorted(sympy.factorint(_SEMIPRIME).items())]))
    if private_directory:
        assert (dlog, semiprime) == ("'0'", factors)
    else:
        # Without a private directory a multi-word factorisation is refused, coded.
        assert (dlog, semiprime) == ("E-NT-006", "E-NT-006")
    assert word == repr((1, [("3", 1), ("5", 1), ("17", 1), ("257", 1), ("641", 1), ("65537", 1), ("6700417", 1)]))
    assert [p.name for p in tmp_path.iterdir()] == ([] if private_directory else ["not-a-directory"])
