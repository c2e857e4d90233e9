// The Python `RationalFunction` class: a quotient of two integer polynomials
// over one variable list, kept in lowest terms by the core constructor.
#include <vector>

#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"
#include "poly/size_checks.hpp"

namespace quorvane::py {

namespace {

const RationalFunction& self_value(PyObject* self) { return value_of<RationalFunction>(self); }

// One-variable polynomial over the list [var]: coefficient i goes to the exponent vector [i] ([] for i = 0).
MultiPoly unipoly_to_multipoly(const UniPoly& p) {
  // The list holds the variable even for a constant or zero polynomial, so both parts of a
  // quotient get equal lists.
  MultiPoly out{{p.var}, {}};
  const std::vector<mpz_class> cs = p.coefficients();
  for (size_t i = 0; i < cs.size(); ++i) {
    // Zero coefficients are left out of the sparse form. For 3 + 2x^2 the coefficients are [3, 0,
    // 2], and the terms become [] with 3 and [2] with 2.
    if (cs[i] == 0) continue;
    out.mutable_terms().emplace(i == 0 ? ExpVec{} : ExpVec{uint32_t(i)}, cs[i]);
  }
  return out;
}

// UniPoly objects are created without a pool, so the quotient has none to inherit and its text
// uses generic names. Whatever make rejects becomes a coded error.
PyObject* construct(const CallArgs& a) {
  const UniPoly& numer = unipoly_arg(a[0], "numer");
  const UniPoly& denom = unipoly_arg(a[1], "denom");
  // Two variables would give two different one-variable lists, which no quotient can share.
  if (numer.var != denom.var)
    raise(PyExc_ValueError, "RationalFunction: numerator and denominator are in different variables");
  auto f = RationalFunction::make(unipoly_to_multipoly(numer), unipoly_to_multipoly(denom));
  if (!f) raise_coded(f.error().coded());
  return new_rational_function(std::move(*f), nullptr).release();
}

// The type argument is unused because the object is always made from rational_function_type(). The
// signature is parsed on the first call and reused.
PyObject* rf_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    static const Signature sig = Signature::parse("RationalFunction(numer, denom)");
    CallArgs call(sig, args, kwargs);
    return construct(call);
  });
}

// The pool of numer sets the pool for the whole call: denom and vars are checked against it, and
// the result keeps it for naming variables. Unlike MultiPoly.from_symbolic, vars is required.
PyObject* from_symbolic(PyObject*, const CallArgs& a) {
  PyObject* numer = expr_arg(a[0], "numer");
  PyObject* pool_object = as_expr(numer)->pool;
  const ExprId denom = expr_arg_in(pool_object, a[1], "denom");
  std::vector<ExprId> vars = expr_list_arg_in(pool_object, a[2], "vars");
  const ExprPool& pool = kernel_pool(pool_object);
  // Both expressions are depth-checked before the conversion, since either one alone may exceed
  // the limit.
  require_depth(pool, expr_id_of(numer));
  require_depth(pool, denom);
  auto f = RationalFunction::from_symbolic(pool, expr_id_of(numer), denom, std::move(vars));
  if (!f) raise_coded(f.error().coded());
  return new_rational_function(std::move(*f), pool_object).release();
}

// Returns a copy of the numerator as a new MultiPoly with the same pool, so it prints with the
// same names and outlives the quotient.
PyObject* numer(PyObject* self) {
  return new_multipoly(self_value(self).numer, pool_of<RationalFunction>(self)).release();
}
PyObject* denom(PyObject* self) {
  return new_multipoly(self_value(self).denom, pool_of<RationalFunction>(self)).release();
}

// The numerator alone decides, whatever the denominator is.
PyObject* get_is_zero(PyObject* self, void*) {
  return slot([&] { return boolean(self_value(self).numer.is_zero()).release(); });
}

// A denominator of one is dropped, leaving the bare numerator text; otherwise both parts are
// parenthesised, as in "(N) / (D)", so that sums on either side stay grouped.
std::string text(const RationalFunction& f, PyObject* pool_object) {
  const std::string n = multipoly_text(f.numer, pool_object);
  if (f.denom.is_one()) return n;
  return "(" + n + ") / (" + multipoly_text(f.denom, pool_object) + ")";
}

PyObject* rf_str(PyObject* self) {
  return slot([&] { return str(text(self_value(self), pool_of<RationalFunction>(self))).release(); });
}
// Passing no pool makes repr use the generic names, unlike str.
PyObject* rf_repr(PyObject* self) {
  return slot([&] { return str("RationalFunction(" + text(self_value(self), nullptr) + ")").release(); });
}

using CoreOp = std::expected<RationalFunction, ConversionErrorKind> (*)(RationalFunction, RationalFunction);

// Both operands RationalFunction over the same variable list; the result carries the left pool, else the right.
template <CoreOp Op, FixedName Symbol>
PyObject* binary(PyObject* a, PyObject* b) {
  // The operation and its symbol are template parameters, so each instance is a plain function
  // with its own address, as the slot table needs, and captures nothing.
  return slot([&]() -> PyObject* {
    if (!is_rational_function(a) || !is_rational_function(b)) return Py_NewRef(Py_NotImplemented);
    const RationalFunction& x = value_of<RationalFunction>(a);
    const RationalFunction& y = value_of<RationalFunction>(b);
    // Comparing the numerators' lists is enough, because a quotient keeps both of its parts over
    // one list. Order counts, as exponents are positional.
    if (x.numer.vars != y.numer.vars)
      raise(PyExc_ValueError, "RationalFunction arithmetic requires matching variable lists");
    // Tested before Op runs, so an oversized result is refused without being computed. For
    // division the message reads "/: result beyond the size limit".
    if (!rational_function_operation_fits(x, y)) raise_size_limit(Symbol.view());
    // Op takes its arguments by value, so it works on copies and leaves both Python operands
    // unchanged. A failure inside the core comes back as a coded error.
    auto r = Op(x, y);
    if (!r) raise_coded(r.error().coded());
    PyObject* pool = pool_of<RationalFunction>(a);
    return new_rational_function(std::move(*r), pool ? pool : pool_of<RationalFunction>(b)).release();
  });
}

// Negation returns a plain value rather than an expected one, so there is no error branch, and no
// size check is made.
PyObject* nb_negative(PyObject* self) {
  return slot([&] {
    return new_rational_function(RationalFunction::neg(self_value(self)), pool_of<RationalFunction>(self)).release();
  });
}

PyMethodDef kMethods[] = {
    method<"from_symbolic(numer, denom, vars)\n--\n\n", from_symbolic>(METH_STATIC),
    noargs_method<"numer($self)\n--\n\n", numer>(),
    noargs_method<"denom($self)\n--\n\n", denom>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kGetters[] = {
    {"is_zero", get_is_zero, nullptr, const_cast<char*>("True if the numerator is the zero polynomial."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Unlike MultiPoly, this class can be called to build an object, through rf_new, and it supports
// true division and negation. Floor division and powers have no slot.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("RationalFunction(numer, denom)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(rf_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<RationalFunction>)},
    {Py_tp_str, reinterpret_cast<void*>(rf_str)},
    {Py_tp_repr, reinterpret_cast<void*>(rf_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {Py_nb_add, reinterpret_cast<void*>(binary<RationalFunction::add, "+">)},
    {Py_nb_subtract, reinterpret_cast<void*>(binary<RationalFunction::sub, "-">)},
    {Py_nb_multiply, reinterpret_cast<void*>(binary<RationalFunction::mul, "*">)},
    {Py_nb_true_divide, reinterpret_cast<void*>(binary<RationalFunction::div, "/">)},
    {Py_nb_negative, reinterpret_cast<void*>(nb_negative)},
    {0, nullptr},
};
// The size must match the ValueObject instantiation used by value_dealloc in kSlots.
PyType_Spec kSpec = {"quorvane.RationalFunction", sizeof(ValueObject<RationalFunction>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

}  // namespace

// The construction helper and the operand check both get the type here, so they compare against
// one object.
PyObject* rational_function_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

}  // namespace quorvane::py
