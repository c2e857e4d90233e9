// The Python `ExprPool` class: owns one kernel pool and builds nodes in it.
// Every expression argument must belong to this pool.
#include <climits>


#include "bindings/context_frames.hpp"
#include "bindings/convert.hpp"
#include "bindings/domain_class.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/methods.hpp"
#include "bindings/py_numbers.hpp"
#include "errors/polynomial_codes.hpp"
#include "kernel/pool_file.hpp"

namespace quorvane::py {

namespace {

// The significand width of an IEEE double, which is the type float_ reads its value as.
constexpr uint32_t kDefaultFloatPrecision = 53;

ExprPool& pool_of(PyObject* self) { return kernel_pool(self); }
// Wraps a node id as a Python Expr tied to this pool object and hands the caller the new
// reference. The id must come from self's own pool, since an id says nothing about which pool it
// belongs to.
PyObject* result(PyObject* self, ExprId id) { return new_expr(self, id).release(); }

PyObject* pool_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // CPython may pass null for either argument container, so each is tested before its size is
    // read.
    if ((args && PyTuple_Size(args) > 0) || (kwargs && PyDict_Size(kwargs) > 0))
      raise(PyExc_TypeError, "ExprPool() takes no arguments");
    // The kernel pool is built before the Python object and stays in the unique_ptr until the
    // object exists, so a failed allocation frees it on the way out.
    auto pool = std::make_unique<ExprPool>();
    PyObject* obj = PyType_GenericAlloc(type, 0);
    if (!obj) throw_error_set();
    // From here the Python object owns the kernel pool, and pool_dealloc is what deletes it.
    reinterpret_cast<PoolObject*>(obj)->pool = pool.release();
    return obj;
  });
}

void pool_dealloc(PyObject* self) {
  // The type is read first because self is gone once tp_free has run. Instances of a heap type
  // hold a reference to their type, so it is given back last, after the type's slot has been used.
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<PoolObject*>(self)->pool;
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

uint32_t precision_arg(PyObject* o) {
  const uint64_t prec = to_u64(o, "prec");
  // Values above UINT32_MAX are refused as OverflowError before check_precision_bits applies its
  // own rule to what remains.
  if (prec > UINT32_MAX) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  return check_precision_bits(prec);
}

// A with block yields the pool itself, so __enter__ has to return a new reference to self.
PyObject* enter(PyObject* self) { return Py_NewRef(self); }
// False tells Python not to swallow an exception raised in the with block. Nothing is closed or
// freed here, so the pool remains usable after the block.
PyObject* exit_context(PyObject*, const CallArgs&) { return boolean(false).release(); }

// An explicit domain wins, then the special case for "pi", then the ambient context. Inside a
// context whose domain is Integer, symbol("n") is an integer symbol while symbol("pi") is still
// Positive. Leaving out commutative gives a commuting symbol.
PyObject* symbol(PyObject* self, const CallArgs& a) {
  std::string name = to_string(a, 0);
  const bool commutative = a.optional(2) ? to_bool(a[2], "commutative") : true;
  // "pi" without a domain is the constant every engine builds (kernel/pi.hpp).
  const Domain domain = a.optional(1) ? parse_domain_arg(a[1]) : name == "pi" ? Domain::Positive : ambient_domain();
  // The name is moved into the node here, so the comparison with "pi" has to be finished in an
  // earlier statement.
  return result(self, pool_of(self).intern(node::Symbol{std::move(name), domain, commutative}));
}

PyObject* imaginary_unit(PyObject* self) { return result(self, pool_of(self).imaginary_unit()); }
PyObject* pos_infinity(PyObject* self) { return result(self, pool_of(self).pos_infinity()); }

PyObject* integer(PyObject* self, const CallArgs& a) {
  return result(self, pool_of(self).integer(big_integer_from_py(a[0])));
}

PyObject* rational(PyObject* self, const CallArgs& a) {
  BigInt p = big_integer_from_py(a[0]);
  BigInt q = big_integer_from_py(a[1]);
  // Both numbers are converted before this test, so a q of the wrong type is reported as such, and
  // rational(0, 0) is refused just like rational(1, 0). rational_from_integers is therefore not
  // called with a zero denominator.
  if (sgn(q.inner) == 0) raise(PyExc_ZeroDivisionError, "pool.rational(p, q) needs a non-zero denominator");
  return result(self, pool_of(self).rational_from_integers(std::move(p.inner), std::move(q.inner)));
}

PyObject* func(PyObject* self, const CallArgs& a) {
  std::string name = to_string(a, 0);
  // The name is converted before the list, so when both arguments are bad the caller hears about
  // the name.
  std::vector<ExprId> args = expr_list_arg_in(self, a[1], "args");
  return result(self, pool_of(self).func(name, std::move(args)));
}

PyObject* add(PyObject* self, const CallArgs& a) {
  // The whole list is converted to ids before the kernel's add is entered, so a bad element raises
  // without an addition node having been built.
  return result(self, pool_of(self).add(expr_list_arg_in(self, a[0], "args")));
}
PyObject* mul(PyObject* self, const CallArgs& a) {
  return result(self, pool_of(self).mul(expr_list_arg_in(self, a[0], "args")));
}

PyObject* float_(PyObject* self, const CallArgs& a) {
  // The value passes through a double whatever prec is, so a higher precision adds no digits:
  // float(0.1, 200) starts from the double nearest to 0.1, not from one tenth.
  const double value = to_f64(a, 0);
  const uint32_t prec = a.optional(1) ? precision_arg(a[1]) : kDefaultFloatPrecision;
  // The kernel takes precision first and value second, the reverse of the Python signature.
  return result(self, pool_of(self).float_(prec, value));
}

PyObject* big_o(PyObject* self, const CallArgs& a) {
  return result(self, pool_of(self).big_o(expr_arg_in(self, a[0], "arg")));
}

using BinaryPredicate = ExprId (ExprPool::*)(ExprId, ExprId);
// The kernel method is a template argument, so each comparison becomes a separate function with
// the plain (self, args) signature that method<> registers, and kMethods can list lt, le and the
// others without a wrapper for each.
template <BinaryPredicate Build>
PyObject* binary_predicate(PyObject* self, const CallArgs& a) {
  // Separate statements fix the order of conversion. Written inside one call, the two conversions
  // could run in either order, and the error seen for two bad arguments would vary.
  const ExprId lhs = expr_arg_in(self, a[0], "a");
  const ExprId rhs = expr_arg_in(self, a[1], "b");
  return result(self, (pool_of(self).*Build)(lhs, rhs));
}

PyObject* pred_and(PyObject* self, const CallArgs& a) {
  return result(self, pool_of(self).pred_and(expr_list_arg_in(self, a[0], "args")));
}
PyObject* pred_or(PyObject* self, const CallArgs& a) {
  return result(self, pool_of(self).pred_or(expr_list_arg_in(self, a[0], "args")));
}
PyObject* pred_not(PyObject* self, const CallArgs& a) {
  return result(self, pool_of(self).pred_not(expr_arg_in(self, a[0], "a")));
}
PyObject* pred_true(PyObject* self) { return result(self, pool_of(self).pred_true()); }
PyObject* pred_false(PyObject* self) { return result(self, pool_of(self).pred_false()); }

PyObject* forall(PyObject* self, const CallArgs& a) {
  // The variable is converted before the body, so a bad variable is the error reported when both
  // are wrong.
  const ExprId var = expr_arg_in(self, a[0], "var");
  const ExprId body = expr_arg_in(self, a[1], "body");
  return result(self, pool_of(self).forall(var, body));
}
PyObject* exists(PyObject* self, const CallArgs& a) {
  const ExprId var = expr_arg_in(self, a[0], "var");
  const ExprId body = expr_arg_in(self, a[1], "body");
  return result(self, pool_of(self).exists(var, body));
}

// Turns a kernel I/O error into the coded Python exception for its variant, passing the detail
// text only when the variant has one. Both paths throw, which is why callers may go on to use the
// result after testing it.
[[noreturn]] void raise_pool_io(const PoolIoError& e) {
  if (e.has_detail()) raise_coded(errors::coded(errors::kPoolIoErrors, e.variant(), {e.detail}));
  raise_coded(errors::coded(errors::kPoolIoErrors, e.variant()));
}

// A file path as the operating system will read it: a NUL would cut it short
// and name another file, so it is refused as Python's own open() does.
std::string path_arg(const CallArgs& a) {
  std::string path = to_string(a, 0);
  if (path.find('\0') != std::string::npos) raise(PyExc_ValueError, "embedded null byte");
  return path;
}

PyObject* save_to(PyObject* self, const CallArgs& a) {
  const std::string path = path_arg(a);
  // A failed checkpoint always leaves through raise_pool_io, so returning None means that it
  // reported success.
  if (auto r = checkpoint(pool_of(self), path); !r) raise_pool_io(r.error());
  return none().release();
}

PyObject* load_from(PyObject*, const CallArgs& a) {
  const std::string path = path_arg(a);
  auto r = restore(path);
  // The result has two levels: the outer one fails on an I/O error, and the inner one is empty
  // when the file is missing. The outer test must come first, because *r may be read only when r
  // holds a value.
  if (!r) raise_pool_io(r.error());
  if (!*r) raise(PyExc_FileNotFoundError, "pool file not found: " + path);
  // Ownership of the restored pool moves into a new Python object. As a static method this leaves
  // existing pools alone, so expressions from the pool that was saved do not belong to the loaded
  // one.
  return new_pool_object(std::move(*r)).release();
}

PyMethodDef kMethods[] = {
    noargs_method<"__enter__($self)\n--\n\n", enter>(),
    method<"__exit__($self, _exc_type, _exc_val, _exc_tb)\n--\n\n", exit_context>(),
    method<"symbol($self, name, domain=None, commutative=None)\n--\n\n"
           "Free symbol. ``domain`` defaults to the ambient\n"
           "``quorvane.context(domain=...)`` and only then to ``Domain.Real``.\n"
           "\n"
           "The fallback exists because the domain is not decoration: it picks the\n"
           "SMT-LIB sort (``Int`` vs ``Real``) and hence the logic (``QF_NIA`` vs\n"
           "``QF_NRA``), so a pool symbol built inside a ``domain=Domain.Integer``\n"
           "block used to change the question being asked without changing any\n"
           "status a caller reads. Pass ``domain=\"real\"`` explicitly to opt out.",
           symbol>(),
    noargs_method<"imaginary_unit($self)\n--\n\n"
                  "Canonical imaginary unit `I` (`Domain.Complex` symbol named ``\"I\"``).\n"
                  "\n"
                  "In ``evaluate(..., mode=\"complex\")`` this auto-binds to ``1j`` when\n"
                  "unbound. Symbolic simplification folds ``I**2 \u2192 -1``, etc.",
                  imaginary_unit>(),
    method<"integer($self, n)\n--\n\n", integer>(),
    method<"rational($self, p, q)\n--\n\n"
           "Exact rational `p/q`. Both take Python ints of any size, as\n"
           "[`integer`] does \u2014 see `big_integer_from_py`.",
           rational>(),
    method<"func($self, name, args)\n--\n\n"
           "Apply a named primitive or symbolic function: ``pool.func(\"sin\", [x])``, ``pool.func(\"f\", [n])``.",
           func>(),
    method<"add($self, args)\n--\n\n"
           "Build an addition node: ``pool.add([x, y, z])`` \u2192 `x + y + z`.\n"
           "\n"
           "Children are sorted canonically so ``pool.add([b, a]) == pool.add([a, b])``.",
           add>(),
    method<"mul($self, args)\n--\n\nBuild a multiplication node: ``pool.mul([x, y, z])`` \u2192 `x * y * z`.", mul>(),
    method<"float($self, value, prec=None)\n--\n\n", float_>(),
    method<"big_o($self, arg)\n--\n\n`O(arg)` \u2014 Landau remainder bound (series API).", big_o>(),
    noargs_method<"pos_infinity($self)\n--\n\nCanonical `+\u221e` for ``limit(..., oo)`` (Unicode \u221e).",
                  pos_infinity>(),
    method<"lt($self, a, b)\n--\n\n", binary_predicate<&ExprPool::lt>>(),
    method<"le($self, a, b)\n--\n\n", binary_predicate<&ExprPool::le>>(),
    method<"gt($self, a, b)\n--\n\n", binary_predicate<&ExprPool::gt>>(),
    method<"ge($self, a, b)\n--\n\n", binary_predicate<&ExprPool::ge>>(),
    method<"pred_eq($self, a, b)\n--\n\n", binary_predicate<&ExprPool::pred_eq>>(),
    method<"pred_ne($self, a, b)\n--\n\n", binary_predicate<&ExprPool::pred_ne>>(),
    method<"pred_and($self, args)\n--\n\n", pred_and>(),
    method<"pred_or($self, args)\n--\n\n", pred_or>(),
    method<"pred_not($self, a)\n--\n\n", pred_not>(),
    noargs_method<"pred_true($self)\n--\n\n", pred_true>(),
    noargs_method<"pred_false($self)\n--\n\n", pred_false>(),
    method<"forall($self, var, body)\n--\n\nUniversal quantifier: ``\u2200 var . body`` (first-order logic).", forall>(),
    method<"exists($self, var, body)\n--\n\nExistential quantifier: ``\u2203 var . body``.", exists>(),
    method<"save_to($self, path)\n--\n\n"
           "Write the pool to `path` atomically (temp + rename).  Raises `IoError`\n"
           "on any filesystem failure.  Only a regular file is replaced: a device,\n"
           "FIFO, socket, directory or symbolic link at `path` is refused with\n"
           "`IoError` (E-IO-001) and left as it is, and so is a file the caller\n"
           "may not write (a read-only file, unless running as root).  A replaced\n"
           "file keeps its mode, and its owner where the system permits.",
           save_to>(),
    method<"load_from(path)\n--\n\n"
           "Load a persisted pool from `path`.  Returns a new `ExprPool`.\n"
           "Raises `FileNotFoundError` if `path` does not exist, `IoError` for\n"
           "other failures.",
           load_from>(METH_STATIC),
    {nullptr, nullptr, 0, nullptr},
};

// Py_tp_new is pool_new here, so Python code can call this class directly. The doc entry holds
// only a signature, and its const_cast is needed because slots store void*.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("ExprPool()\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(pool_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(pool_dealloc)},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};
// The object itself is only a PoolObject holding a pointer, with the kernel pool allocated
// separately. No Py_TPFLAGS_BASETYPE is set, so the type that pool_new receives is not a Python
// subclass.
PyType_Spec kSpec = {"quorvane.ExprPool", sizeof(PoolObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
                     kSlots};

}  // namespace

// The static pointer starts null and is passed with the spec to create_type_once, so it outlives
// the call and can hold the type for later callers.
PyObject* pool_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

}  // namespace quorvane::py
