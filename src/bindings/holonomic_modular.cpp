// ModularRecurrence, ModularEvaluation and binomial_mod: P-recursive
// sequences and binomial coefficients modulo prime powers from Python.
#include <algorithm>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/integer_lists.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_numbers.hpp"
#include "bindings/poly_objects.hpp"
#include "bindings/py_numbers.hpp"
#include "holonomic/modular.hpp"

namespace quorvane::py {

namespace {

using holonomic::ModularEvaluation;
using holonomic::ModularRecurrence;

// Exposes the modular recurrence evaluator to Python as two classes and one free function.
// recurrence_new turns Python iterables into GMP integers and passes them to
// ModularRecurrence::create; the object's methods then reach the stored recurrence through rec().
// The two methods that take many indices share evaluate_indices, which runs the kernel on a sorted
// list and keeps the map back to the request. evaluate() hands its result out as a
// ModularEvaluation, a class that refuses construction from Python. The two type getters are
// declared early because the functions that build objects stand above the tables that define the
// types.
PyObject* recurrence_type();
PyObject* evaluation_type();

// The integer of an int or an object with __index__; absent otherwise.
std::optional<mpz_class> py_to_integer(PyObject* o) {
  Ref i = Ref::steal(PyNumber_Index(o));
  if (!i) {
    // PyNumber_Index leaves a Python exception pending when it fails. It is dropped here because
    // absence is reported through the optional, and the caller raises its own message that names
    // the offending entry.
    PyErr_Clear();
    return std::nullopt;
  }
  return mpz_from_pylong(i.get());
}

// The hint asks for clearing denominators through the whole relation because scaling a single
// coefficient polynomial would change the recurrence, while scaling all of them and the right-hand
// side together does not.
std::vector<mpz_class> integer_poly(PyObject* items, const std::string& label) {
  return integer_list_arg(items, label,
                          {"must be an int; coefficient polynomials are over Z, so clear denominators through the "
                           "whole relation first"});
}

Ref int_list(const std::vector<mpz_class>& v) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(v.size())));
  // PyList_SetItem takes over the reference, so release() gives it up here. Slots not yet filled
  // are null, which list deallocation accepts if a conversion fails halfway.
  for (size_t i = 0; i < v.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), integer_to_pyint(v[i]).release());
  return list;
}

template <class T>
Ref u64_list(const std::vector<T>& v) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(v.size())));
  for (size_t i = 0; i < v.size(); ++i) {
    // Signed element types keep their sign by going through from_i64. Both arms are compiled for
    // each T, which is why the casts are spelled out.
    Ref x = std::is_signed_v<T> ? from_i64(int64_t(v[i])) : from_u64(uint64_t(v[i]));
    PyList_SetItem(list.get(), Py_ssize_t(i), x.release());
  }
  return list;
}

PyObject* recurrence_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    // Parsed once, on the first call, and reused. The positions used below follow this text: 0
    // coeffs, 1 initial, 2 rhs, 3 start.
    static const Signature sig = Signature::parse("ModularRecurrence(coeffs, initial, *, rhs=None, start=0)");
    CallArgs a(sig, args, kwargs);
    const int64_t start = a[3] ? to_i64(a, 3) : 0;
    std::vector<std::vector<mpz_class>> coeffs;
    {
      // Any iterable will do, including a generator, since entries are pulled one by one and no
      // length is asked for. The enclosing block ends this iterator's life before the one over the
      // initial values is made.
      Ref it = Ref::check(PyObject_GetIter(a[0]));
      for (size_t i = 0;; ++i) {
        Ref item = Ref::steal(PyIter_Next(it.get()));
        if (!item) {
          // PyIter_Next returns null both at the end and on an error. Without this test a
          // generator that raised halfway would pass as a shorter coefficient list.
          if (PyErr_Occurred()) throw_error_set();
          break;
        }
        coeffs.push_back(integer_poly(item.get(), "coeffs[" + std::to_string(i) + "]"));
      }
    }
    std::vector<mpz_class> rhs;
    // When rhs is not given the vector stays empty, which is the form of a homogeneous recurrence.
    if (a.optional(2)) rhs = integer_poly(a[2], "rhs");
    std::vector<std::pair<mpz_class, mpz_class>> initial;
    Ref it = Ref::check(PyObject_GetIter(a[1]));
    for (size_t i = 0;; ++i) {
      Ref item = Ref::steal(PyIter_Next(it.get()));
      if (!item) {
        if (PyErr_Occurred()) throw_error_set();
        break;
      }
      const std::string label = "initial[" + std::to_string(i) + "]";
      // The test goes by attributes, not by type: an int 5 has numerator 5 and denominator 1,
      // Fraction(3, 4) gives 3 and 4, and a float has neither attribute and is refused.
      if (!PyObject_HasAttrString(item.get(), "numerator") || !PyObject_HasAttrString(item.get(), "denominator"))
        raise(PyExc_TypeError, label + " must be an exact rational (int or fractions.Fraction), got " +
                                   type_name(item.get()) +
                                   "; a float cannot be one, and evaluating a recurrence from rounded initial values "
                                   "evaluates a different sequence");
      Ref num = Ref::check(PyObject_GetAttrString(item.get(), "numerator"));
      Ref den = Ref::check(PyObject_GetAttrString(item.get(), "denominator"));
      auto nv = py_to_integer(num.get()), dv = py_to_integer(den.get());
      // A foreign class may carry attributes of these names that are not integers, so both are
      // checked before the optionals are dereferenced below.
      if (!nv || !dv) raise(PyExc_TypeError, label + " must have integer numerator and denominator");
      initial.emplace_back(std::move(*nv), std::move(*dv));
    }
    // The code above settles only the Python types. Whether the lists form a usable recurrence is
    // decided by create, which takes the vectors over and reports a refusal through its result.
    auto rec = ModularRecurrence::create(std::move(coeffs), std::move(initial), std::move(rhs), start);
    if (!rec) raise_coded(rec.error().coded());
    return new_value_object(recurrence_type(), std::move(*rec)).release();
  });
}

const ModularRecurrence& rec(PyObject* self) { return value_of<ModularRecurrence>(self); }

// Reads the full 64-bit value first and narrows afterwards. Without the range test 4294967299,
// which is 2**32 + 3, would wrap to 3 and yield a residue modulo p**3 with no error.
uint32_t precision_arg(const CallArgs& a, size_t i) {
  const uint64_t k = to_u64(a, i);
  if (k > UINT32_MAX) raise(PyExc_OverflowError, "argument '" + a.param(i).name + "': out of range integral type conversion attempted");
  return uint32_t(k);
}

PyObject* value_mod(PyObject* self, const CallArgs& a) {
  const int64_t n = to_i64(a, 0);
  const uint64_t p = to_u64(a, 1);
  const uint32_t k = precision_arg(a, 2);
  // This calls the member of ModularRecurrence, which shares its name with the wrapper. The result
  // is tested before it is dereferenced, as a refused request holds an error instead of a residue.
  auto r = rec(self).value_mod(n, p, k);
  if (!r) raise_coded(r.error().coded());
  return from_u64(*r).release();
}

// One forward pass for the sorted distinct indices; the positions map each
// requested index back to its residue.
std::pair<ModularEvaluation, std::vector<size_t>> evaluate_indices(PyObject* self, const CallArgs& a) {
  // Unlike the constructor's arguments, the indices must form a sequence: the loop relies on a
  // known length and on access by position.
  const Py_ssize_t count = sequence_arg_length(a[0], "indices");
  std::vector<int64_t> asked;
  for (Py_ssize_t i = 0; i < count; ++i) {
    Ref item = Ref::check(PySequence_GetItem(a[0], i));
    asked.push_back(to_i64(item.get(), "indices"));
  }
  const uint64_t p = to_u64(a, 1);
  const uint32_t k = precision_arg(a, 2);
  // The request order stays in asked, which is needed again for the positions; sorting and
  // removing duplicates happens on this copy.
  std::vector<int64_t> targets = asked;
  std::sort(targets.begin(), targets.end());
  // std::unique drops only neighbouring duplicates, so the sort must come first.
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  auto r = rec(self).values_mod(targets, p, k);
  if (!r) raise_coded(r.error().coded());
  std::vector<size_t> positions;
  // Each asked index occurs in targets, so lower_bound lands exactly on it. Asking for [7, 2, 7]
  // gives targets [2, 7] and positions [1, 0, 1].
  for (int64_t n : asked) positions.push_back(size_t(std::lower_bound(targets.begin(), targets.end(), n) - targets.begin()));
  return {std::move(*r), std::move(positions)};
}

PyObject* values_mod(PyObject* self, const CallArgs& a) {
  auto [ev, positions] = evaluate_indices(self, a);
  std::vector<uint64_t> out;
  // residues runs parallel to the sorted targets, so reading it through the positions restores the
  // caller's order and repeats the residue of an index that was asked for twice.
  for (size_t pos : positions) out.push_back(ev.residues[pos]);
  return u64_list(out).release();
}

PyObject* evaluate(PyObject* self, const CallArgs& a) {
  auto [ev, positions] = evaluate_indices(self, a);
  std::vector<uint64_t> out;
  for (size_t pos : positions) out.push_back(ev.residues[pos]);
  // The reordered residues replace the sorted ones only after the loop has read them. The other
  // fields stay as the kernel set them, so they describe the pass over the distinct indices:
  // asking twice for the same index does not raise the step count.
  ev.residues = std::move(out);
  return new_value_object(evaluation_type(), std::move(ev)).release();
}

// Builds fresh Python lists on each call, so changing the returned value leaves the recurrence as
// it is.
PyObject* coeffs_method(PyObject* self) {
  const auto& c = rec(self).coeffs();
  Ref list = Ref::check(PyList_New(Py_ssize_t(c.size())));
  for (size_t i = 0; i < c.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), int_list(c[i]).release());
  return list.release();
}
PyObject* rhs_method(PyObject* self) { return int_list(rec(self).rhs()).release(); }
PyObject* initial_method(PyObject* self) {
  const auto& init = rec(self).initial();
  Ref list = Ref::check(PyList_New(Py_ssize_t(init.size())));
  for (size_t i = 0; i < init.size(); ++i) {
    mpq_class v(init[i].first, init[i].second);
    // Building an mpq_class from a numerator and a denominator does not reduce it, yet GMP expects
    // canonical form. A pair (6, 4) becomes 3/2, and (4, 2) becomes 2/1.
    v.canonicalize();
    PyList_SetItem(list.get(), Py_ssize_t(i), rational_to_pynumber(v).release());
  }
  return list.release();
}

// The getters go into the getset table as plain function pointers, so each wraps its own body in
// slot. The functions in the method table get their wrapping from the method templates instead.
PyObject* get_order(PyObject* self, void*) { return slot([&] { return from_u64(rec(self).order()).release(); }); }
PyObject* get_degree(PyObject* self, void*) { return slot([&] { return from_u64(rec(self).degree()).release(); }); }
PyObject* get_start(PyObject* self, void*) { return slot([&] { return from_i64(rec(self).start()).release(); }); }
PyObject* get_homogeneous(PyObject* self, void*) {
  return slot([&] { return boolean(rec(self).is_homogeneous()).release(); });
}

// Shows the shape and not the coefficients. For the Apéry example in the class docstring, three
// lists of length four give order=2 and degree=3. The homogeneous flag is printed as lowercase
// true or false, unlike a Python bool.
PyObject* recurrence_repr(PyObject* self) {
  return slot([&] {
    const ModularRecurrence& r = rec(self);
    return str("ModularRecurrence(order=" + std::to_string(r.order()) + ", degree=" + std::to_string(r.degree()) +
               ", start=" + std::to_string(r.start()) + ", homogeneous=" + (r.is_homogeneous() ? "true" : "false") +
               ")")
        .release();
  });
}

// CPython takes the text before the "--" line of a docstring as the signature that help() shows,
// so that layout must be kept when an entry is edited. The null row ends the table.
PyMethodDef kRecurrenceMethods[] = {
    noargs_method<"coeffs($self)\n--\n\nThe coefficient polynomials a_0 ... a_J, each lowest degree first.", coeffs_method>(),
    noargs_method<"rhs($self)\n--\n\nThe right-hand side b(n), lowest degree first; [] when homogeneous.", rhs_method>(),
    noargs_method<"initial($self)\n--\n\nS(start) ... S(start+J-1) as int or fractions.Fraction.", initial_method>(),
    method<"value_mod($self, n, p, k)\n--\n\nS(n) mod p**k, without forming S(n) over the integers.", value_mod>(),
    method<"values_mod($self, indices, p, k)\n--\n\nS(n) mod p**k for each n in indices, in the order asked, from "
           "one forward pass.",
           values_mod>(),
    method<"evaluate($self, indices, p, k)\n--\n\nA ModularEvaluation of the same request with its p-adic precision "
           "accounting.",
           evaluate>(),
    {nullptr, nullptr, 0, nullptr},
};

// The null in the setter column makes each attribute read-only.
PyGetSetDef kRecurrenceGetters[] = {
    {"order", get_order, nullptr, const_cast<char*>("J, the number of coefficient lists minus one."), nullptr},
    {"degree", get_degree, nullptr, const_cast<char*>("The largest stored length minus one over all coefficient lists and the right-hand side."), nullptr},
    {"start", get_start, nullptr, const_cast<char*>("The index that initial()[0] belongs to."), nullptr},
    {"is_homogeneous", get_homogeneous, nullptr, const_cast<char*>("Whether every entry of the right-hand side is zero."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kRecurrenceSlots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "ModularRecurrence(coeffs, initial, *, rhs=None, start=0)\n--\n\n"
                    "A P-recursive recurrence prepared for evaluation modulo prime powers.\n\n"
                    "``coeffs[i]`` is a_i(n) written lowest-degree coefficient first (the convention of\n"
                    "``GuessedRecurrence.coeffs``). The object checks that the recurrence is well formed and that\n"
                    "every forward step is determined p-adically; it cannot check that a sequence satisfies it.\n\n"
                    ">>> apery = ModularRecurrence([[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], [1, 5])\n"
                    ">>> apery.value_mod(12, 13, 3), apery.value_mod(10006, 10007, 3)\n(1, 1)")},
    {Py_tp_new, reinterpret_cast<void*>(recurrence_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<ModularRecurrence>)},
    {Py_tp_repr, reinterpret_cast<void*>(recurrence_repr)},
    {Py_tp_methods, kRecurrenceMethods},
    {Py_tp_getset, kRecurrenceGetters},
    {0, nullptr},
};
// The instance size, the deallocator in the slots and the accessor rec() must all name the same
// C++ type, as they work on the same memory. Without the base-type flag Python code cannot
// subclass the class, and the immutable flag stops attributes from being set on it.
PyType_Spec kRecurrenceSpec = {"quorvane.ModularRecurrence", sizeof(ValueObject<ModularRecurrence>), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kRecurrenceSlots};

PyObject* recurrence_type() {
  // The static pointer outlives the call, so the type is created at the first request and each
  // later request gets the same object.
  static PyObject* type = nullptr;
  return create_type_once(type, kRecurrenceSpec);
}

const ModularEvaluation& ev(PyObject* self) { return value_of<ModularEvaluation>(self); }

// Copies the residues into a new list, in the order evaluate() left them, which is the order of
// the request.
PyObject* residues_method(PyObject* self) { return u64_list(ev(self).residues).release(); }
PyObject* singular_method(PyObject* self) { return u64_list(ev(self).singular_indices).release(); }
PyObject* get_prime(PyObject* self, void*) { return slot([&] { return from_u64(ev(self).prime).release(); }); }
PyObject* get_precision(PyObject* self, void*) { return slot([&] { return from_u64(ev(self).precision).release(); }); }
PyObject* get_working(PyObject* self, void*) {
  return slot([&] { return from_u64(ev(self).working_precision).release(); });
}
PyObject* get_modulus(PyObject* self, void*) { return slot([&] { return from_u64(ev(self).modulus).release(); }); }
PyObject* get_n_singular(PyObject* self, void*) { return slot([&] { return from_u64(ev(self).n_singular).release(); }); }
PyObject* get_steps(PyObject* self, void*) { return slot([&] { return from_u64(ev(self).steps).release(); }); }

PyObject* evaluation_repr(PyObject* self) {
  return slot([&] {
    const ModularEvaluation& e = ev(self);
    std::string res;
    // The separator goes before each entry except the first, so residues 4 and 0 print as "4, 0".
    // All residues are printed, so the text grows with the number of indices.
    for (size_t i = 0; i < e.residues.size(); ++i) res += (i ? ", " : "") + std::to_string(e.residues[i]);
    return str("ModularEvaluation(residues=[" + res + "], prime=" + std::to_string(e.prime) + ", precision=" +
               std::to_string(e.precision) + ", working_precision=" + std::to_string(e.working_precision) +
               ", n_singular=" + std::to_string(e.n_singular) + ", steps=" + std::to_string(e.steps) + ")")
        .release();
  });
}

PyMethodDef kEvaluationMethods[] = {
    noargs_method<"residues($self)\n--\n\nOne residue in [0, p**k) per requested index.", residues_method>(),
    noargs_method<"singular_indices($self)\n--\n\nThe first 64 indices n where p divides a_J(n).", singular_method>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kEvaluationGetters[] = {
    {"prime", get_prime, nullptr, const_cast<char*>("The prime p."), nullptr},
    {"precision", get_precision, nullptr, const_cast<char*>("k, asked for and delivered."), nullptr},
    {"working_precision", get_working, nullptr, const_cast<char*>("K >= k, the precision of the forward pass; K - k digits were lost to singular steps."), nullptr},
    {"modulus", get_modulus, nullptr, const_cast<char*>("p**k."), nullptr},
    {"n_singular", get_n_singular, nullptr, const_cast<char*>("The total number of singular steps."), nullptr},
    {"steps", get_steps, nullptr, const_cast<char*>("The number of forward steps taken."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// refuse_construction fills the constructor slot, so Python code cannot assemble an evaluation
// from numbers of its own; evaluate() is where objects of this class are made.
PyType_Slot kEvaluationSlots[] = {
    {Py_tp_doc, const_cast<char*>("The residues of one evaluation of a ModularRecurrence with the evidence that "
                                  "makes them trustworthy: read singular_indices when a residue is surprising — "
                                  "they are the steps where the leading coefficient was not a unit mod p and the "
                                  "working precision absorbed the loss.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<ModularEvaluation>)},
    {Py_tp_repr, reinterpret_cast<void*>(evaluation_repr)},
    {Py_tp_methods, kEvaluationMethods},
    {Py_tp_getset, kEvaluationGetters},
    {0, nullptr},
};
// The size must match the type that ev() and the deallocator use, just as for the recurrence
// class.
PyType_Spec kEvaluationSpec = {"quorvane.ModularEvaluation", sizeof(ValueObject<ModularEvaluation>), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kEvaluationSlots};

PyObject* evaluation_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kEvaluationSpec);
}

// Reads a as an unsigned 64-bit number, while b may be negative or wider than 64 bits and
// therefore takes the detour through a GMP integer. Neither b < 0 nor b > a is refused here; both
// are passed on to the kernel.
PyObject* binomial_mod_py(const CallArgs& a) {
  const uint64_t av = to_u64(a, 0);
  Ref bi = Ref::steal(PyNumber_Index(a[1]));
  if (!bi) argument_error("b", "'" + type_name(a[1]) + "' object cannot be interpreted as an integer");
  const mpz_class bz = mpz_from_pylong(bi.get());
  // The largest signed 128-bit value, 2**127 - 1. The test below has to precede the conversion,
  // which keeps only two 64-bit halves.
  const mpz_class lim("170141183460469231731687303715884105727");
  if (bz > lim || bz < -lim - 1) raise(PyExc_OverflowError, "argument 'b': int too big to convert");
  const uint64_t p = to_u64(a, 2);
  const uint64_t k64 = to_u64(a, 3);
  // Tested on the 64-bit value, before the cast in the kernel call cuts it to 32 bits.
  if (k64 > UINT32_MAX) raise(PyExc_OverflowError, "argument 'k': out of range integral type conversion attempted");
  __int128 b = 0;
  {
    // mpz_get_ui ignores the sign and returns only the low bits, so the magnitude is split into
    // halves and the sign is put back last. For b = -(2**64 + 5) the halves are hi = 1 and lo = 5,
    // which join to 2**64 + 5 and are then negated.
    mpz_class mag = abs(bz);
    const mpz_class hi = mag >> 64;
    const mpz_class lo = mag - (hi << 64);
    b = (__int128(mpz_get_ui(hi.get_mpz_t())) << 64) | __int128(mpz_get_ui(lo.get_mpz_t()));
    if (bz < 0) b = -b;
  }
  auto r = holonomic::binomial_mod(av, b, p, uint32_t(k64));
  if (!r) raise_coded(r.error().coded());
  return from_u64(*r).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"binomial_mod", binomial_mod_py>(
        "binomial(a, b) mod p**k, from the factorisation of n! into its p-free part (at k = 1 this is Lucas'\n"
        "theorem). The cost is O(p·k³ + log_p(a)·p·k), so an ``a`` far larger than ``p`` is the ordinary case.\n"
        "b < 0 and b > a are not errors: they give 0. Raises HolonomicError E-HOLO-006 when p is not prime,\n"
        "k < 1 or p**k > 2**62, and E-HOLO-008 when the work budget would be exceeded.\n\n"
        ">>> binomial_mod(2 * 11 - 1, 10, 11, 3)   # Wolstenholme\n1\n"
        ">>> binomial_mod(1_000_000, 3, 7, 4)\n2261\n>>> binomial_mod(5, 9, 7, 4)\n0"),
};

// Holds the getter functions and not the type objects, so this table can be a compile-time
// constant and no Python type is created before a getter is called.
constexpr ClassBinding kClasses[] = {
    {"ModularRecurrence", recurrence_type},
    {"ModularEvaluation", evaluation_type},
};

}  // namespace

// The one function here that is visible outside. Both tables have static storage, so they stay
// valid for whoever receives the bindings.
AreaBindings holonomic_modular_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
