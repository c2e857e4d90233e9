// The modular toolkit from Python: the MultiPolyFp class, reduction, lifting,
// bounds, lucky primes and rational reconstruction, and the sparse
// interpolation functions whose black box is a Python callable.
#include <optional>
#include <string>
#include <vector>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_numbers.hpp"
#include "bindings/poly_objects.hpp"
#include "modular/sparse_gcd.hpp"
#include "numeric/decimal_text.hpp"

namespace quorvane::py {

namespace {

// MultiPolyFp

PyObject* fp_type();

const MultiPolyFp& fp_of(PyObject* self) { return value_of<MultiPolyFp>(self); }

// Builds a fresh dict on each access, so changes made by the caller don't reach the polynomial. A
// term with exponents 2 and 1 and residue 3 appears as (2, 1): 3; a polynomial without terms gives
// {}.
PyObject* fp_terms(PyObject* self, void*) {
  return slot([&] {
    Ref dict = Ref::check(PyDict_New());
    for (const auto& [key, c] : fp_of(self).terms) {
      Ref tuple = Ref::check(PyTuple_New(Py_ssize_t(key.size())));
      for (size_t i = 0; i < key.size(); ++i)
        if (PyTuple_SetItem(tuple.get(), Py_ssize_t(i), from_u64(key[i]).release()) < 0) throw_error_set();
      // PyDict_SetItem adds its own references, so the temporary count object may die here,
      // whereas PyTuple_SetItem above takes its reference over. The tuple is complete before it is
      // hashed as a key.
      if (PyDict_SetItem(dict.get(), tuple.get(), from_u64(c).get()) < 0) throw_error_set();
    }
    return dict.release();
  });
}
PyObject* fp_is_zero(PyObject* self, void*) { return boolean(fp_of(self).is_zero()).release(); }
PyObject* fp_modulus(PyObject* self, void*) { return slot([&] { return from_u64(fp_of(self).modulus).release(); }); }
PyObject* fp_total_degree(PyObject* self, void*) {
  return slot([&] { return from_u64(fp_of(self).total_degree()).release(); });
}
PyObject* fp_str(PyObject* self) { return slot([&] { return str(fp_of(self).fmt()).release(); }); }
PyObject* fp_repr(PyObject* self) {
  return slot([&] { return str("MultiPolyFp(" + fp_of(self).fmt() + ")").release(); });
}

// The null setters make these attributes read-only, and the all-null entry ends the table for
// CPython.
PyGetSetDef kFpGetters[] = {
    {"terms", fp_terms, nullptr, const_cast<char*>("Terms as {exponent tuple: residue}, ascending."), nullptr},
    {"is_zero", fp_is_zero, nullptr, const_cast<char*>("True for the zero polynomial."), nullptr},
    {"modulus", fp_modulus, nullptr, const_cast<char*>("The prime modulus."), nullptr},
    {"total_degree", fp_total_degree, nullptr, const_cast<char*>("Largest exponent sum of a term."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Since tp_new refuses, Python code gets instances only from functions such as reduce_fn that call
// new_value_object.
PyType_Slot kFpSlots[] = {
    {Py_tp_doc, const_cast<char*>("A multivariate polynomial with residues modulo a prime.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<MultiPolyFp>)},
    {Py_tp_str, reinterpret_cast<void*>(fp_str)},
    {Py_tp_repr, reinterpret_cast<void*>(fp_repr)},
    {Py_tp_getset, kFpGetters},
    {0, nullptr},
};
// The size must be that of ValueObject<MultiPolyFp>, the layout value_dealloc works on. Without
// Py_TPFLAGS_BASETYPE the class cannot be subclassed.
PyType_Spec kFpSpec = {"quorvane.MultiPolyFp", sizeof(ValueObject<MultiPolyFp>), 0,
                       Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kFpSlots};

PyObject* fp_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kFpSpec);
}

// Arguments

std::vector<uint64_t> u64_list(PyObject* seq, std::string_view name) {
  std::vector<uint64_t> out;
  // The length is read once, while each item is fetched through the checked sequence call, so a
  // list that shrinks meanwhile raises an error and is not read past its end.
  for (Py_ssize_t i = 0, n = sequence_arg_length(seq, name); i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(seq, i));
    out.push_back(to_u64(item.get(), name));
  }
  return out;
}

// Reads an integer passed as decimal text, so its size is not bound to 64 bits. `what` only names
// the argument in the error message.
mpz_class integer_text_arg(const CallArgs& a, size_t i, const char* what) {
  // ASCII white space anywhere and underscores after the first digit are ignored; nothing else is trimmed.
  auto n = parse_decimal_integer(to_string(a, i), false);
  if (!n) raise(PyExc_ValueError, std::string("invalid integer for ") + what);
  return *n;
}

// Modular functions

PyObject* reduce_fn(const CallArgs& a) {
  // multipoly_arg has to accept the argument before pool_of reads it as a MultiPoly. The image
  // carries the pool along, which lets lift_crt_fn give it back to the lifted polynomial.
  const MultiPoly& poly = multipoly_arg(a[0], "poly");
  PyObject* pool = pool_of<MultiPoly>(a[0]);
  auto r = modular_reduce(poly, to_u64(a, 1));
  if (!r) raise_coded(r.error().coded());
  return new_value_object(fp_type(), std::move(*r), pool).release();
}

// Pairs polynomials and primes by position. Wrongly typed polynomials are reported first, then bad
// primes, then unequal lengths. Two empty sequences pass the length check with a null pool and are
// left to the core.
PyObject* lift_crt_fn(const CallArgs& a) {
  const Py_ssize_t n = sequence_arg_length(a[0], "polys");
  std::vector<std::pair<MultiPolyFp, uint64_t>> pairs;
  PyObject* pool = nullptr;
  // Keeps the fetched items alive: pool is borrowed from the first one, and a sequence may create
  // its items on demand.
  std::vector<Ref> items;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(a[0], i));
    if (!has_type(item.get(), fp_type()))
      argument_error("polys", "'" + type_name(item.get()) + "' object cannot be converted to 'MultiPolyFp'");
    if (i == 0) pool = pool_of<MultiPolyFp>(item.get());
    // The 0 is a placeholder for the prime, filled in once the lengths are known to match.
    pairs.emplace_back(value_of<MultiPolyFp>(item.get()), 0);
    items.push_back(std::move(item));
  }
  const std::vector<uint64_t> primes = u64_list(a[1], "primes");
  if (primes.size() != pairs.size()) raise(PyExc_ValueError, "polys and primes must have the same length");
  for (size_t i = 0; i < primes.size(); ++i) pairs[i].second = primes[i];
  // Residues 3 mod 5 and 5 mod 7, for example, combine to 33 mod 35, which is -2 in the symmetric
  // range.
  auto r = modular_lift_crt(pairs);
  if (!r) raise_coded(r.error().coded());
  return new_multipoly(std::move(*r), pool).release();
}

// The bound is returned as base-10 text, the form integer_text_arg accepts, so it may exceed 64
// bits.
PyObject* mignotte_fn(const CallArgs& a) {
  auto r = modular_mignotte_bound(multipoly_arg(a[0], "poly"));
  if (!r) raise_coded(r.error().coded());
  return str(r->get_str(10)).release();
}

// The divisor is text of unlimited size, while `used` is a sequence of 64-bit integers. Avoiding 6
// with used [5] rules out 2, 3 and 5, which leaves 7.
PyObject* lucky_prime_fn(const CallArgs& a) {
  const mpz_class avoid = integer_text_arg(a, 0, "avoid_divisor");
  auto r = select_lucky_prime(avoid, u64_list(a[1], "used"));
  if (!r) raise_coded(r.error().coded());
  return from_u64(*r).release();
}

// Finding no fraction is an ordinary outcome and gives None; only malformed text raises
// ValueError. For n = 34 and m = 101 both parts are limited to 7, and the answer is ("1", "3"),
// because 3 * 34 = 102 ≡ 1.
PyObject* rational_reconstruction_fn(const CallArgs& a) {
  const mpz_class n = integer_text_arg(a, 0, "n");
  const mpz_class m = integer_text_arg(a, 1, "m");
  auto r = modular_rational_reconstruction(n, m);
  if (!r) return none().release();
  return decimal_pair_to_pytuple({r->first.get_str(10), r->second.get_str(10)}).release();
}

// Sparse interpolation: the Python callable behind the engine's oracle. The
// first exception is kept and re-raised after the engine returns; from then
// on the oracle answers 0 without calling Python again.
struct OracleCell {
  // Borrowed: the arguments of the running call keep the callable alive, so a cell must not
  // outlive that call.
  PyObject* eval;
  // Owned by the cell once an exception has been fetched; a non-null type marks the failure.
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;

  // Drops an exception that was fetched but never re-raised, for example when the engine itself
  // throws.
  ~OracleCell() {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  }
  bool failed() const { return type != nullptr; }
  // Asks Python for one value. The answer goes through __index__, so a float is refused, and a
  // negative or larger than 64-bit integer fails in the conversion. The value is passed on without
  // reduction modulo the prime.
  uint64_t call(Ref argument) {
    if (failed()) return 0;
    Ref result = Ref::steal(PyObject_CallFunctionObjArgs(eval, argument.get(), nullptr));
    if (result) {
      Ref index = Ref::steal(PyNumber_Index(result.get()));
      if (index) {
        const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
        // All bits set is both the error marker and the legal answer 2^64 - 1, so only a pending
        // Python error tells them apart.
        if (!(v == (unsigned long long)-1 && PyErr_Occurred())) return v;
      }
    }
    // Fetching also clears the interpreter's error indicator, so the engine carries on with no
    // exception pending.
    PyErr_Fetch(&type, &value, &traceback);
    return 0;
  }
  // PyErr_Restore takes over the three references; the pointers are nulled before the throw so
  // that the destructor doesn't release them again.
  void reraise_if_failed() {
    if (!failed()) return;
    PyErr_Restore(type, value, traceback);
    type = value = traceback = nullptr;
    throw_error_set();
  }
};

// Each oracle query gets its own list, so a callable that keeps or edits its argument doesn't
// affect the engine's point.
Ref u64_pylist(const std::vector<uint64_t>& values) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(values.size())));
  for (size_t i = 0; i < values.size(); ++i)
    if (PyList_SetItem(list.get(), Py_ssize_t(i), from_u64(values[i]).release()) < 0) throw_error_set();
  return list;
}

PyObject* sparse_univariate_fn(const CallArgs& a) {
  const uint64_t term_bound = to_u64(a, 1);
  const uint64_t prime = to_u64(a, 2);
  OracleCell cell{a[0]};
  // The lambda refers to cell, which therefore has to be declared first and outlive the oracle.
  UniOracle oracle = [&](uint64_t x) { return cell.call(from_u64(x)); };
  auto r = sparse_interp_univariate(oracle, term_bound, prime);
  // Must come before r is examined: after a failure the engine has been working on made-up zeros,
  // so neither its result nor its error means anything.
  cell.reraise_if_failed();
  if (!r) raise_coded(r.error().coded());
  Ref list = Ref::check(PyList_New(Py_ssize_t(r->size())));
  for (size_t i = 0; i < r->size(); ++i) {
    // The "N" format takes over both references, hence the release() calls.
    Ref pair = Ref::check(Py_BuildValue("(NN)", from_u64((*r)[i].first).release(), from_u64((*r)[i].second).release()));
    if (PyList_SetItem(list.get(), Py_ssize_t(i), pair.release()) < 0) throw_error_set();
  }
  return list.release();
}

PyObject* sparse_interp_fn(const CallArgs& a) {
  std::vector<ExprId> vars;
  for (Py_ssize_t i = 0, n = sequence_arg_length(a[1], "vars"); i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(a[1], i));
    vars.push_back(expr_id_of(expr_arg(item.get(), "vars")));
  }
  const uint64_t term_bound = to_u64(a, 2);
  const uint64_t degree_bound = to_u64(a, 3);
  // The engine takes a 32-bit bound; without this check 4294967296 would be cut down to 0.
  if (degree_bound > UINT32_MAX) raise(PyExc_OverflowError, "argument 'degree_bound': out of range for u32");
  const uint64_t prime = to_u64(a, 4);
  // An omitted seed means 0, not a random choice, so the engine gets the same seed on each such
  // call.
  const uint64_t seed = a[5] ? to_u64(a, 5) : 0;
  OracleCell cell{a[0]};
  MultiOracle oracle = [&](const std::vector<uint64_t>& point) { return cell.call(u64_pylist(point)); };
  auto r = sparse_interp(oracle, std::move(vars), term_bound, uint32_t(degree_bound), prime, seed);
  cell.reraise_if_failed();
  if (!r) raise_coded(r.error().coded());
  // Only the ids of the variables were kept, so no pool is attached here, unlike in reduce_fn.
  return new_value_object(fp_type(), std::move(*r)).release();
}

PyObject* gcd_sparse_fn(const CallArgs& a) {
  const MultiPoly& f = multipoly_arg(a[0], "f");
  const MultiPoly& g = multipoly_arg(a[1], "g");
  const uint64_t term_bound = to_u64(a, 2);
  const uint64_t degree_bound = to_u64(a, 3);
  if (degree_bound > UINT32_MAX) raise(PyExc_OverflowError, "argument 'degree_bound': out of range for u32");
  const uint64_t seed = a[4] ? to_u64(a, 4) : 0;
  auto r = gcd_sparse(f, g, term_bound, uint32_t(degree_bound), seed);
  if (!r) raise_coded(r.error().coded());
  // The result takes the pool of f, or that of g when f has none; if both lack one it stays null.
  PyObject* pool = pool_of<MultiPoly>(a[0]) ? pool_of<MultiPoly>(a[0]) : pool_of<MultiPoly>(a[1]);
  return new_multipoly(std::move(*r), pool).release();
}

// find_binding returns the first match over all areas, so a name repeated in a later area would be
// ignored.
constexpr FunctionBinding kFunctions[] = {
    bind<"sparse_interp_univariate", sparse_univariate_fn>(
        "Recover a sparse univariate polynomial over F_p from values of `eval` (Ben-Or/Tiwari)."),
    bind<"sparse_interp", sparse_interp_fn>(
        "Recover a sparse multivariate polynomial over F_p from values of `eval` (Zippel)."),
    bind<"gcd_sparse", gcd_sparse_fn>("Primitive GCD of two integer polynomials by sparse modular interpolation."),
    bind<"modular_reduce", reduce_fn>("Reduce an integer polynomial modulo a prime."),
    bind<"modular_lift_crt", lift_crt_fn>("Rebuild an integer polynomial from modular images (symmetric range)."),
    bind<"modular_rational_reconstruction", rational_reconstruction_fn>(
        "A fraction `(a_str, b_str)` with a/b ≡ n (mod m) and |a|, b ≤ ⌊√(m/2)⌋, or None."),
    bind<"modular_mignotte_bound", mignotte_fn>("Coefficient bound 2^D · Σ|c| as decimal text."),
    bind<"modular_select_lucky_prime", lucky_prime_fn>(
        "Smallest prime up to 1,000,000 outside `used` that does not divide `avoid_divisor_str`."),
};

// Holds the function, not the type: the class is created on first use, and registration raises the
// pending error if that returns null.
constexpr ClassBinding kClasses[] = {{"MultiPolyFp", fp_type}};

}  // namespace

// The spans view constant tables with static lifetime, so the returned bindings stay valid after
// the call.
AreaBindings modular_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
