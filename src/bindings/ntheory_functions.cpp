// The number-theory functions and the DirichletChi class. Integer arguments
// cross as decimal text (an int exactly, any other object as str() gives it),
// so no word size applies; large results come back as decimal str.
#include <string>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"
#include "bindings/py_numbers.hpp"
#include "numeric/number_theory.hpp"

namespace quorvane::py {

namespace {

// Turns a kernel error into its coded Python exception, otherwise moves the value out, which
// spares a copy of long decimal strings. The dereference is valid only because raise_coded does
// not return.
template <class T>
T value_or_raise(NtResult<T> r) {
  if (!r) raise_coded(r.error().coded());
  return std::move(*r);
}

PyObject* isprime_fn(const CallArgs& a) { return boolean(value_or_raise(nt_isprime(integer_text_from_py(a[0])))).release(); }

PyObject* totient_fn(const CallArgs& a) { return str(value_or_raise(nt_totient(integer_text_from_py(a[0])))).release(); }

// Returns the sign apart from the factors, so the listed primes stay positive: -8 gives (-1,
// [("2", 3)]). Primes are decimal str like other large results, while exponents are plain ints.
PyObject* factorint_fn(const CallArgs& a) {
  const IntegerFactors f = value_or_raise(nt_factorint(integer_text_from_py(a[0])));
  Ref list = Ref::check(PyList_New(Py_ssize_t(f.factors.size())));
  for (size_t i = 0; i < f.factors.size(); ++i) {
    // The N format hands the reference over to the tuple, which is why both items are released
    // into the call; with O each of them would leak one reference.
    Ref pair = Ref::check(Py_BuildValue("(NN)", str(f.factors[i].first.get_str(10)).release(),
                                        from_u64(f.factors[i].second).release()));
    // The list was created at full length with empty slots, so each index must be filled before
    // the list reaches Python code. The call takes over the reference to pair.
    if (PyList_SetItem(list.get(), Py_ssize_t(i), pair.release()) < 0) throw_error_set();
  }
  return Py_BuildValue("(iN)", f.sign, list.release());
}

// Leaving out proved asks for the full proof; only an explicit false value turns it off. The
// result lies strictly above n, so 7 gives "11".
PyObject* nextprime_fn(const CallArgs& a) {
  const std::string n = integer_text_from_py(a[0]);
  const bool proved = a[1] ? to_bool(a[1], "proved") : true;
  return str(value_or_raise(nt_nextprime(n, proved))).release();
}

// The arguments are read into named locals because C++ does not fix the evaluation order within a
// call, and a conversion can run Python code or raise. The result is only -1, 0 or 1 and comes
// back as an int, not as text.
PyObject* jacobi_fn(const CallArgs& a) {
  const std::string x = integer_text_from_py(a[0]);
  const std::string n = integer_text_from_py(a[1]);
  return from_i64(value_or_raise(nt_jacobi(x, n))).release();
}

// The exponent k is converted first, so a bad k is reported before a bad value or modulus. It must
// fit in 64 unsigned bits, whereas the other two arguments cross as text of any size.
PyObject* nthroot_mod_fn(const CallArgs& a) {
  const uint64_t k = to_u64(a, 1);
  const std::string x = integer_text_from_py(a[0]);
  const std::string p = integer_text_from_py(a[2]);
  return str(value_or_raise(nt_nthroot_mod(x, k, p))).release();
}

// The result is decimal text because the exponent can be as long as the modulus. For residue 8,
// base 2 and modulus 11 it is "3", since 2**3 = 8.
PyObject* discrete_log_fn(const CallArgs& a) {
  const std::string residue = integer_text_from_py(a[0]);
  const std::string base = integer_text_from_py(a[1]);
  const std::string modulus = integer_text_from_py(a[2]);
  return str(value_or_raise(nt_discrete_log(residue, base, modulus))).release();
}

// DirichletChi

const DirichletChi& chi_of(PyObject* self) { return value_of<DirichletChi>(self); }

// Declared ahead because of a cycle: chi_new needs the type, and the type's slot table needs
// chi_new.
PyObject* chi_type();

// The interpreter calls tp_new directly, so the body runs inside guarded. The requested type is
// ignored, which is sound because the spec lacks the base-type flag and Python cannot subclass it.
// A conductor that make rejects raises here, so no half-built object appears.
PyObject* chi_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    // Parsed on the first call only and reused by later ones.
    static const Signature sig = Signature::parse("DirichletChi(conductor)");
    CallArgs call(sig, args, kwargs);
    return new_value_object(chi_type(), value_or_raise(DirichletChi::make(integer_text_from_py(call[0])))).release();
  });
}

// n crosses as text, so it may be negative or larger than a machine word. With conductor 3 the
// values at 1, 2 and 3 are 1, -1 and 0.
PyObject* chi_eval(PyObject* self, const CallArgs& a) {
  return from_i64(value_or_raise(chi_of(self).eval(integer_text_from_py(a[0])))).release();
}

// Gives str rather than int, because the conductor has no size limit here.
PyObject* chi_conductor(PyObject* self, void*) {
  return slot([&] { return str(chi_of(self).conductor_text()).release(); });
}

PyObject* chi_repr(PyObject* self) {
  return slot([&] { return str("DirichletChi(" + chi_of(self).conductor_text() + ")").release(); });
}

PyMethodDef kChiMethods[] = {
    method<"eval($self, n)\n--\n\nχ(`n`): the Jacobi symbol (`n` | conductor), in {-1, 0, 1}.", chi_eval>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kChiGetters[] = {
    {"conductor", chi_conductor, nullptr, const_cast<char*>("The conductor as decimal text."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kChiSlots[] = {
    {Py_tp_doc, const_cast<char*>("DirichletChi(conductor:int)\n--\n\n"
                                  "A quadratic Dirichlet character modulo an odd square-free conductor q ≥ 3: "
                                  "the Jacobi symbol (· | q) on residues coprime to q, and 0 otherwise.")},
    {Py_tp_new, reinterpret_cast<void*>(chi_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<DirichletChi>)},
    {Py_tp_repr, reinterpret_cast<void*>(chi_repr)},
    {Py_tp_methods, kChiMethods},
    {Py_tp_getset, kChiGetters},
    {0, nullptr},
};
// The size and the deallocator in the slots must both refer to DirichletChi; changing one without
// the other would corrupt the object's memory handling.
PyType_Spec kChiSpec = {"quorvane.DirichletChi", sizeof(ValueObject<DirichletChi>), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kChiSlots};

// Creates the type once and then hands out the same pointer, so chi_new and the module table agree
// on the class.
PyObject* chi_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kChiSpec);
}

constexpr FunctionBinding kFunctions[] = {
    bind<"nt_isprime", isprime_fn>("Provable/prime-tested `bool` (`fmpz_is_prime`)."),
    bind<"nt_factorint", factorint_fn>("Factorisation payload: `(sign, [(prime_decimal, exponent), ...])`."),
    bind<"nt_nextprime", nextprime_fn>("Next prime strictly after `n` (full proof when `proved` is `True`)."),
    bind<"nt_totient", totient_fn>("Euler φ(`n`)."),
    bind<"nt_jacobi", jacobi_fn>("Jacobi symbol (`a`|`n`)."),
    bind<"nt_nthroot_mod", nthroot_mod_fn>(
        "Modular `k`th root modulo prime `p` (sqrt path or inversion when `\\gcd(k,p-1)=1`)."),
    bind<"nt_discrete_log", discrete_log_fn>(
        "Smallest nonnegative `e` with `base**e ≡ residue \\pmod modulus` (`modulus` prime)."),
};

constexpr ClassBinding kClasses[] = {{"DirichletChi", chi_type}};

}  // namespace

AreaBindings number_theory_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
