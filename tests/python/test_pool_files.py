"""Pool files: round trips, and hostile files that must end in a coded IoError."""
import json
import os
import pathlib
import random
import socket
import stat
import struct
import subprocess
import sys
import textwrap

import pytest

import quorvane as q


def header(count, version=5):
    return b"QRVP" + struct.pack("<IIQ", version, 0, count)


def text(b):
    return struct.pack("<I", len(b)) + b


def u32(*values):
    return b"".join(struct.pack("<I", v) for v in values)


def id_list(*ids):
    return u32(len(ids), *ids)


def sym(name=b"x", domain=0, commutative=1, version=5):
    return bytes([0, domain]) + (bytes([commutative]) if version >= 4 else b"") + text(name)


def integer(t):
    return b"\x01" + text(t)


def flt(prec, t):
    return b"\x03" + u32(prec) + text(t)


def big_o(child):
    return b"\x0c" + u32(child)


def deep_chain(depth):
    return header(depth) + sym() + b"".join(big_o(i) for i in range(depth - 1))


REMEDIATION_004 = ("file was truncated (likely a crash during checkpoint); rerun from source and checkpoint again")

HOSTILE = {
    "empty": (b"", "E-IO-004"),
    "short-magic": (b"QRV", "E-IO-004"),
    "bad-magic": (b"XRVP" + header(0)[4:], "E-IO-002"),
    "version-0": (header(0, version=0), "E-IO-003"),
    "version-6": (header(0, version=6), "E-IO-003"),
    "short-header": (header(0)[:15], "E-IO-004"),
    "huge-count": (header(2**64 - 1), "E-IO-004"),
    "count-beyond-ids": (header(2**33) + sym() * 10, "E-IO-004"),
    "truncated-record": (header(1) + sym()[:-1], "E-IO-004"),
    "forward-reference": (header(2) + b"\x04" + id_list(1) + sym(), "E-IO-004"),
    "self-reference": (header(1) + b"\x06" + u32(0, 0), "E-IO-004"),
    "duplicate-record": (header(2) + sym() + sym(), "E-IO-004"),
    "huge-string": (header(1) + b"\x00\x00\x01" + u32(0xFFFFFFFF), "E-IO-004"),
    "huge-id-list": (header(2) + sym() + b"\x04" + u32(0xFFFFFFFF, 0), "E-IO-004"),
    "huge-piecewise": (header(2) + sym() + b"\x08" + u32(0x7FFFFFFF, 0, 0), "E-IO-004"),
    "unknown-tag": (header(1) + b"\x0e" + u32(0), "E-IO-007"),
    "rootsum-in-v3": (header(1, version=3) + b"\x0d" + u32(0, 0, 0), "E-IO-007"),
    "quantifier-in-v1": (header(2, version=1) + sym(version=1) + b"\x0a" + u32(0, 0), "E-IO-007"),
    "unknown-domain": (header(1) + sym(domain=6), "E-IO-006"),
    "unknown-predicate": (header(1) + b"\x09\x0b" + id_list(), "E-IO-008"),
    "predicate-arity": (header(2) + sym() + b"\x09\x02" + id_list(0), "E-IO-004"),
    "bad-utf8": (header(1) + sym(name=b"\xff"), "E-IO-005"),
    "overlong-utf8": (header(1) + sym(name=b"\xc0\xaf"), "E-IO-005"),
    "surrogate-utf8": (header(1) + b"\x07" + text(b"\xed\xa0\x80") + id_list(), "E-IO-005"),
    "integer-letters": (header(1) + integer(b"12a"), "E-IO-009"),
    "integer-plus": (header(1) + integer(b"+1"), "E-IO-009"),
    "integer-leading-zero": (header(1) + integer(b"01"), "E-IO-009"),
    "integer-minus-zero": (header(1) + integer(b"-0"), "E-IO-009"),
    "integer-empty": (header(1) + integer(b""), "E-IO-009"),
    "integer-binary": (header(1) + integer(b"\xff\x00"), "E-IO-009"),
    "rational-zero-denominator": (header(1) + b"\x02" + text(b"1") + text(b"0"), "E-IO-009"),
    "float-precision-0": (header(1) + flt(0, b"0"), "E-IO-009"),
    "float-precision-huge": (header(1) + flt(2**24 + 1, b"0"), "E-IO-009"),
    "float-precision-budget": (header(40) + b"".join(flt(2**24 - i, b"@NaN@") for i in range(40)), "E-IO-009"),
    "float-short-digits": (header(1) + flt(53, b"1.8"), "E-IO-009"),
    "float-uppercase": (header(1) + flt(53, b"1.999999999999A@-1"), "E-IO-009"),
    "float-prefix": (header(1) + flt(53, b"0x1.8000000000000"), "E-IO-009"),
    "float-huge-exponent": (header(1) + flt(53, b"1.0000000000000@99999999999999"), "E-IO-009"),
    "float-long-text": (header(1) + flt(53, b"1" * 100000), "E-IO-009"),
    "deep-chain": (deep_chain(70000), "E-IO-004"),
}

MESSAGES = {
    "version-6": "[E-IO-003] unsupported pool file version 6; run `quorvane migrate-pool`\nRemediation: run the "
                 "`quorvane migrate-pool` CLI to upgrade the file, or regenerate from source",
    "rootsum-in-v3": "[E-IO-007] pool file has unknown node tag 13",
    "unknown-domain": "[E-IO-006] pool file has unknown domain tag 6",
    "unknown-predicate": "[E-IO-008] pool file has unknown predicate kind 11",
    "integer-letters": "[E-IO-009] pool file has invalid numeric: integer: 12a",
    "integer-binary": "[E-IO-009] pool file has invalid numeric: integer: \\xff\\x00",
    "rational-zero-denominator": "[E-IO-009] pool file has invalid numeric: denom: 0",
    "empty": "[E-IO-004] pool file truncated or incomplete\nRemediation: " + REMEDIATION_004,
}

# Loads every file of a directory in a child process, one JSON line per file, so
# a crash shows as a signal instead of taking the test run down.
LOADER = textwrap.dedent("""
    import json, os, sys
    import quorvane as q
    for name in sorted(os.listdir(sys.argv[1])):
        try:
            pool = q.ExprPool.load_from(os.path.join(sys.argv[1], name))
            out = {"ok": True}
        except q.IoError as e:
            out = {"code": e.code, "message": str(e), "remediation": e.remediation, "span": e.span}
        print(json.dumps({"name": name, **out}), flush=True)
""")


def load_in_child(directory):
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    run = subprocess.run([sys.executable, "-c", LOADER, str(directory)], capture_output=True, text=True,
                         timeout=300, env=env)
    assert run.returncode == 0, f"loader died with {run.returncode}: {run.stderr[-2000:]}"
    return {r["name"]: r for r in map(json.loads, run.stdout.splitlines())}


def test_hostile_files_give_coded_io_errors(tmp_path):
    for name, (data, _) in HOSTILE.items():
        (tmp_path / name).write_bytes(data)
    results = load_in_child(tmp_path)
    for name, (_, code) in HOSTILE.items():
        assert results[name].get("code") == code, (name, results[name])
        assert results[name]["span"] is None
    for name, message in MESSAGES.items():
        assert results[name]["message"] == message
    assert results["empty"]["remediation"] == REMEDIATION_004
    assert results["integer-letters"]["remediation"] is None


def every_kind_pool():
    pool = q.ExprPool()
    x, a = pool.symbol("x", "positive"), pool.symbol("A", commutative=False)
    parts = [x, a, pool.integer(-(10**50)), pool.rational(-3, 4), pool.float(0.1), pool.float(1e300, 200),
             pool.float(float("nan")), pool.float(float("-inf"))]
    s = pool.add([x, parts[2], parts[3]])
    m = a * x * parts[4]
    f = pool.func("g\u00e9", [s ** m, parts[5]])
    preds = [pool.lt(x, f), pool.le(x, f), pool.gt(x, f), pool.ge(x, f), pool.pred_eq(x, f), pool.pred_ne(x, f),
             pool.pred_and([x, f]), pool.pred_or([f, x]), pool.pred_not(x), pool.pred_true(), pool.pred_false()]
    body = pool.forall(x, pool.exists(a, pool.big_o(f)))
    return pool, parts + [s, m, f, body] + preds


def test_round_trip_keeps_ids_and_structure(tmp_path):
    pool, exprs = every_kind_pool()
    path = str(tmp_path / "pool.bin")
    pool.save_to(path)
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b"QRVP\x05\x00\x00\x00"
    loaded = q.ExprPool.load_from(path)
    assert isinstance(loaded, q.ExprPool) and loaded is not pool
    # Rebuilding a node in the loaded pool finds it at its old id (ids show through the hash).
    twin_x = loaded.symbol("x", "positive")
    assert hash(twin_x) == hash(exprs[0]) and twin_x != exprs[0]
    assert hash(loaded.rational(-3, 4)) == hash(exprs[3])
    assert hash(loaded.float(1e300, 200)) == hash(exprs[5])
    assert hash(loaded.symbol("A", commutative=False)) == hash(exprs[1])
    # Saving the loaded pool writes the same bytes: every record came back at its id, unchanged.
    loaded.save_to(str(tmp_path / "again.bin"))
    assert (tmp_path / "again.bin").read_bytes() == data
    assert sorted(p.name for p in tmp_path.iterdir()) == ["again.bin", "pool.bin"]


def test_reader_accepts_older_versions_and_reduces_rationals(tmp_path):
    path = tmp_path / "v3"
    path.write_bytes(header(3, version=3) + sym(version=3) + b"\x02" + text(b"2") + text(b"4") +
                     flt(53, b"1.8000000000000"))
    pool = q.ExprPool.load_from(str(path))
    fresh = q.ExprPool()
    ids = [fresh.symbol("x"), fresh.rational(1, 2), fresh.float(1.5)]
    assert [hash(pool.symbol("x")), hash(pool.rational(1, 2)), hash(pool.float(1.5))] == [hash(e) for e in ids]
    assert pool.symbol("y").node() == ["symbol", "y"] and hash(pool.symbol("y")) == hash(fresh.symbol("y"))


def test_deep_but_bounded_chains_load_and_refuse_to_print(tmp_path):
    path = tmp_path / "deep"
    path.write_bytes(deep_chain(5000))
    pool = q.ExprPool.load_from(str(path))
    e = pool.symbol("x")
    for _ in range(4999):
        e = pool.big_o(e)
    with pytest.raises(q.DepthLimitError):
        str(e)


def test_path_errors(tmp_path):
    pool = q.ExprPool()
    with pytest.raises(TypeError, match="argument 'path'"):
        pool.save_to(tmp_path / "p")
    with pytest.raises(TypeError, match="argument 'path'"):
        q.ExprPool.load_from(tmp_path / "p")
    missing = str(tmp_path / "missing")
    with pytest.raises(FileNotFoundError, match=r"^pool file not found: " + missing + "$"):
        q.ExprPool.load_from(missing)
    with pytest.raises(q.IoError) as info:
        pool.save_to(str(tmp_path / "no" / "dir" / "p"))
    assert info.value.code == "E-IO-001" and info.value.remediation is None
    assert str(info.value).startswith("[E-IO-001] io error: No such file or directory (os error 2)")
    with pytest.raises(q.IoError) as info:
        q.ExprPool.load_from(str(tmp_path))
    assert info.value.code == "E-IO-002"
    # A NUL would cut the path short and name another file.
    for call in (lambda p: pool.save_to(p), q.ExprPool.load_from):
        with pytest.raises(ValueError, match="embedded null byte"):
            call(str(tmp_path / "a\x00b"))
    assert not (tmp_path / "a").exists()


def test_empty_pool_file_is_the_header(tmp_path):
    path = str(tmp_path / "e")
    q.ExprPool().save_to(path)
    assert pathlib.Path(path).read_bytes() == header(0)
    q.ExprPool.load_from(path)


def test_fuzzed_files_never_crash(tmp_path):
    pool, _ = every_kind_pool()
    seed_path = tmp_path / "seed"
    pool.save_to(str(seed_path))
    seed = seed_path.read_bytes()
    rng = random.Random(2026)
    cases = tmp_path / "cases"
    cases.mkdir()
    for i in range(300):
        data = bytearray(seed)
        kind = i % 3
        if kind == 0:
            for _ in range(rng.randint(1, 6)):
                data[rng.randrange(len(data))] = rng.randrange(256)
        elif kind == 1:
            del data[rng.randrange(len(data)):]
        else:
            data = bytearray(rng.randbytes(rng.randrange(64)))
            if i % 2:
                data[:8] = b"QRVP\x05\x00\x00\x00"
        (cases / f"{i:04d}").write_bytes(bytes(data))
    results = load_in_child(cases)
    assert len(results) == 300
    assert all(r.get("ok") or r["code"].startswith("E-IO-00") for r in results.values())


# Things a path may name that are not regular files, each made inside the test's
# own folder: the maker returns the path, or skips where the system forbids it.
def make_fifo(tmp_path):
    path = tmp_path / "fifo"
    os.mkfifo(path)
    return path


def make_device(tmp_path):
    path = tmp_path / "zero"
    try:  # the character device the system calls /dev/zero
        os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 5))
    except PermissionError:
        pytest.skip("making a device node is not permitted here")
    return path


def make_socket(tmp_path):
    path = tmp_path / "s"
    if len(os.fsencode(path)) >= 100:
        pytest.skip("the temporary folder's name is too long for a socket address")
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(str(path))
    sock.close()
    return path


def make_directory(tmp_path):
    path = tmp_path / "folder"
    path.mkdir()
    (path / "inside").write_bytes(b"kept")
    return path


def make_link_to_fifo(tmp_path):
    path = tmp_path / "link"
    path.symlink_to(make_fifo(tmp_path))
    return path


def make_link_to_file(tmp_path):
    target = tmp_path / "target"
    target.write_bytes(b"kept")
    path = tmp_path / "link"
    path.symlink_to(target)
    return path


def make_dangling_link(tmp_path):
    path = tmp_path / "link"
    path.symlink_to(tmp_path / "absent")
    return path


def snapshot(tmp_path):
    """Every entry of the folder with what it is: kind, link target, contents of regular files."""
    out = {}
    for p in sorted(tmp_path.rglob("*")):
        st = os.lstat(p)
        entry = [stat.S_IFMT(st.st_mode), st.st_rdev]
        if stat.S_ISLNK(st.st_mode):
            entry.append(os.readlink(p))
        elif stat.S_ISREG(st.st_mode):
            entry.append(p.read_bytes())
        out[p.relative_to(tmp_path)] = entry
    return out


# A symbolic link is refused whatever it points to: following it would let
# whoever planted it pick the file that is replaced, and renaming over it would
# turn the user's link into a plain file.
@pytest.mark.parametrize("make", [make_fifo, make_device, make_socket, make_directory, make_link_to_fifo,
                                  make_link_to_file, make_dangling_link], ids=lambda f: f.__name__[5:])
def test_save_to_refuses_what_is_not_a_regular_file(tmp_path, make):
    path = make(tmp_path)
    before = snapshot(tmp_path)
    pool, _ = every_kind_pool()
    with pytest.raises(q.IoError) as info:
        pool.save_to(str(path))
    assert info.value.code == "E-IO-001"
    assert str(info.value).startswith("[E-IO-001] io error: refusing to replace a")
    # Nothing written, nothing replaced, no temporary file left behind.
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("make", [make_fifo, make_device, make_socket, make_directory],
                         ids=lambda f: f.__name__[5:])
def test_load_from_finds_no_pool_in_what_is_not_a_regular_file(tmp_path, make):
    path = make(tmp_path)
    with pytest.raises(q.IoError) as info:  # never blocks on the FIFO, never reads the device
        q.ExprPool.load_from(str(path))
    assert info.value.code == "E-IO-002"


def test_save_to_replaces_a_regular_file_whole(tmp_path):
    path = tmp_path / "pool"
    path.write_bytes(b"x" * 100000)
    q.ExprPool().save_to(str(path))
    assert path.read_bytes() == header(0)
    assert [p.name for p in tmp_path.iterdir()] == ["pool"]


# A replacement keeps the old file's mode and owner. A file the caller may not
# write is refused and left as it was; root may write any file, so there the
# read-only file is replaced and stays read-only.
@pytest.mark.parametrize("mode", [0o600, 0o640, 0o444], ids=oct)
def test_save_to_keeps_the_replaced_files_mode_and_owner(tmp_path, mode):
    path = tmp_path / "pool"
    path.write_bytes(b"old")
    if os.geteuid() == 0:
        os.chown(path, 4242, 4343)  # an owner that is not the writer's
    os.chmod(path, mode)
    before = os.stat(path)
    if os.geteuid() == 0 or mode & stat.S_IWUSR:
        q.ExprPool().save_to(str(path))
        assert path.read_bytes() == header(0)
    else:
        with pytest.raises(q.IoError) as info:
            q.ExprPool().save_to(str(path))
        assert info.value.code == "E-IO-001" and "Permission denied" in str(info.value)
        assert path.read_bytes() == b"old"
    after = os.stat(path)
    assert (stat.S_IMODE(after.st_mode), after.st_uid, after.st_gid) == (mode, before.st_uid, before.st_gid)
    assert [p.name for p in tmp_path.iterdir()] == ["pool"]


# The temporary file beside the target must fit the directory's name limit too:
# every name the directory takes can be saved to, new or replaced, and no
# temporary file is left behind.
@pytest.mark.parametrize("name", [lambda limit: "p" * 250, lambda limit: "q" * limit, lambda limit: "é" * (limit // 2)],
                         ids=["250", "limit", "two-byte"])
def test_save_to_takes_the_longest_names(tmp_path, name):
    pool, _ = every_kind_pool()
    pool.save_to(str(tmp_path / "short"))
    folder = tmp_path / "long"
    folder.mkdir()
    name = name(os.pathconf(folder, "PC_NAME_MAX"))
    for _ in range(2):  # created, then replaced
        pool.save_to(str(folder / name))
        assert [p.name for p in folder.iterdir()] == [name]
        assert (folder / name).read_bytes() == (tmp_path / "short").read_bytes()
