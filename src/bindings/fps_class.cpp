// The Fps class: lazy formal power series over the rationals. A series shares
// non-atomic state with everything built from it, so every object is bound to
// the thread that created it and refuses use from any other thread.
#include <fmt/format.h>

#include <optional>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/ideal_objects.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_numbers.hpp"
#include "bindings/py_numbers.hpp"
#include "calculus/fps_expr.hpp"
#include "calculus/series.hpp"

namespace quorvane::py {

namespace {

// Owns core through a raw pointer: wrap allocates it and fps_dealloc deletes it. The struct holds
// no Python references, so the type needs no garbage collector support.
struct FpsObject {
  PyObject_HEAD
  Fps* core;
  // Set once in wrap, then compared by require_thread on use and by fps_dealloc on release.
  unsigned long thread;
};

// Declared early because is_fps and wrap need the type, while its spec further down needs the
// methods that are built on them.
PyObject* fps_type();

FpsObject* as_fps(PyObject* o) { return reinterpret_cast<FpsObject*>(o); }

bool is_fps(PyObject* o) {
  PyObject* t = fps_type();
  return t && PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(t));
}

// The cast is unchecked, so o must already be known to be an Fps: either it is self, or is_fps has
// accepted it.
void require_thread(PyObject* o) {
  if (as_fps(o)->thread != PyThread_get_thread_ident())
    raise(PyExc_RuntimeError,
          "quorvane.Fps is bound to the thread that created it and cannot be used from another thread");
}

// The reference points into self and is valid while self is alive. Methods fetch the series
// through here, which is what applies the thread rule to them.
const Fps& core_of(PyObject* self) {
  require_thread(self);
  return *as_fps(self)->core;
}

// Checks the type before core_of casts the object, then applies the thread rule to the operand as
// well. A series of this thread therefore cannot be combined with one made on another.
const Fps& fps_arg(PyObject* o, std::string_view name) {
  if (!o || !is_fps(o))
    raise(PyExc_TypeError, fmt::format("argument '{}': '{}' object cannot be converted to 'Fps'", name,
                                       o ? type_name(o) : "NoneType"));
  return core_of(o);
}

// The allocation is zero-filled, so core is null until the assignment. If new throws, the Ref
// releases the object and fps_dealloc finds nothing to delete. The calling thread becomes the
// owner of the result.
Ref wrap(Fps f) {
  PyObject* type = fps_type();
  if (!type) throw_error_set();
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  as_fps(obj.get())->core = new Fps(std::move(f));
  as_fps(obj.get())->thread = PyThread_get_thread_ident();
  return obj;
}

// For operations that can refuse their operands: the refusal becomes a ValueError with the message
// of the error, and a success goes on to the overload above.
Ref wrap(std::expected<Fps, FpsError> f) {
  if (!f) raise(PyExc_ValueError, f.error().message());
  return wrap(std::move(*f));
}

// The UTF-8 bytes belong to the temporary str, so they are copied into the returned string before
// that object is released.
std::string str_text(PyObject* o) {
  Ref text = Ref::check(PyObject_Str(o));
  const char* s = PyUnicode_AsUTF8AndSize(text.get(), nullptr);
  if (!s) throw_error_set();
  return s;
}

// An int exactly (any size), else the decimal text of str(o); nullopt when that is no integer.
std::optional<mpz_class> integer_of(PyObject* o, std::string& text) {
  // A bool is an int to Python, so True counts as 1. On this path text is left as it was; it is
  // filled below for use in the error messages of the callers.
  if (PyLong_Check(o)) return mpz_from_pylong(o);
  text = str_text(o);
  return parse_decimal_text(text);
}

// Builds the fraction in lowest terms with a positive denominator: 6 and -4 become -3/2. The zero
// test has to come before canonicalize, since GMP cannot reduce a fraction over zero.
mpq_class ratio(PyObject* num, PyObject* den) {
  std::string nt, dt;
  auto n = integer_of(num, nt);
  if (!n) raise(PyExc_TypeError, "invalid numerator: " + nt);
  auto d = integer_of(den, dt);
  if (!d) raise(PyExc_TypeError, "invalid denominator: " + dt);
  if (*d == 0) raise(PyExc_ZeroDivisionError, "Fps coefficient denominator is zero");
  mpq_class r(*n, *d);
  r.canonicalize();
  return r;
}

// Tries the forms from most to least specific: an int, a pair of ints, an object with numerator
// and denominator, and last the text of the object. So (1, 2) gives 1/2 and "7" gives 7, while the
// float 0.5 has neither attribute and its text is no integer, which ends in TypeError.
mpq_class coerce_rational(PyObject* o) {
  if (PyLong_Check(o)) return mpq_class(mpz_from_pylong(o));
  // PyTuple_GetItem returns borrowed references, which o keeps alive for the call. A tuple of
  // another length falls through to the text form and is refused there.
  if (PyTuple_Check(o) && PyTuple_Size(o) == 2 && PyLong_Check(PyTuple_GetItem(o, 0)) &&
      PyLong_Check(PyTuple_GetItem(o, 1)))
    return ratio(PyTuple_GetItem(o, 0), PyTuple_GetItem(o, 1));
  if (PyObject_HasAttrString(o, "numerator") && PyObject_HasAttrString(o, "denominator")) {
    Ref num = Ref::check(PyObject_GetAttrString(o, "numerator"));
    Ref den = Ref::check(PyObject_GetAttrString(o, "denominator"));
    return ratio(num.get(), den.get());
  }
  std::string t;
  auto n = integer_of(o, t);
  if (!n) raise(PyExc_TypeError, "cannot coerce " + t + " to a rational");
  return mpq_class(*n);
}

// Position i holds the coefficient of the i-th power. One item that cannot be converted raises and
// discards the whole list.
std::vector<mpq_class> coerce_list(PyObject* o) {
  std::vector<mpq_class> out;
  for (const Ref& item : iterable_items(o)) out.push_back(coerce_rational(item.get()));
  return out;
}

// The bound is inclusive: kFpsIndexLimit itself passes. Checking before any coefficient is asked
// for keeps a huge index from starting the work.
uint64_t checked_count(const CallArgs& a, size_t i, std::string_view subject) {
  const uint64_t n = to_u64(a, i);
  if (n > kFpsIndexLimit)
    raise(PyExc_ValueError, fmt::format("{} must be at most {} (got {})", subject, kFpsIndexLimit, n));
  return n;
}

// Coefficient work that outgrows the memo cap is refused like an oversized index.
template <class F>
auto guarded_growth(F&& f) {
  // Coefficients are computed on demand, so these exceptions can surface far from the call that
  // built the series. Both become ValueError, and other exceptions pass through unchanged.
  try {
    return f();
  } catch (const FpsTooLarge& e) {
    raise(PyExc_ValueError, e.what());
  } catch (const FpsCoefficientError& e) {
    raise(PyExc_ValueError, e.what());
  }
}

// Static constructors.
PyObject* zero_py(const CallArgs&) { return wrap(fps_zero()).release(); }
PyObject* x_py(const CallArgs&) { return wrap(fps_x()).release(); }
PyObject* constant_py(const CallArgs& a) { return wrap(fps_constant(coerce_rational(a[0]))).release(); }
PyObject* exp_py(const CallArgs&) { return wrap(fps_exp_series()).release(); }
PyObject* sin_py(const CallArgs&) { return wrap(fps_sin_series()).release(); }
PyObject* cos_py(const CallArgs&) { return wrap(Fps::cos_series()).release(); }
PyObject* log1p_py(const CallArgs&) { return wrap(fps_log1p_series()).release(); }
PyObject* atan_py(const CallArgs&) { return wrap(fps_atan_series()).release(); }
PyObject* binomial_py(const CallArgs& a) { return wrap(fps_binomial_series(coerce_rational(a[0]))).release(); }
PyObject* from_poly_py(const CallArgs& a) { return wrap(Fps::from_rational_coeffs(coerce_list(a[0]))).release(); }
// num is converted completely before den, so when both lists are bad the error is about num.
PyObject* from_rational_py(const CallArgs& a) {
  std::vector<mpq_class> num = coerce_list(a[0]);
  std::vector<mpq_class> den = coerce_list(a[1]);
  return wrap(fps_from_rational(std::move(num), std::move(den))).release();
}
// The pool comes from expr, and var must belong to it. The order is checked before the expression
// is walked, and require_depth runs before the expansion, so a deep expression raises
// DepthLimitError instead of being expanded.
PyObject* from_expr_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  // The default 32 is also written in the signature text in kMethods, and the two must be kept the
  // same.
  const uint64_t order = a[2] ? checked_count(a, 2, "Fps order") : 32;
  ExprPool& pool = kernel_pool(pool_object);
  require_depth(pool, expr_id_of(expr));
  // One expansion to the snapshot's order; every coefficient is checked.
  auto c = rational_taylor_coefficients(expr_id_of(expr), var, static_cast<uint32_t>(std::max<uint64_t>(order, 1)), pool);
  if (!c) raise(PyExc_ValueError, c.error().message());
  // Order 0 still expands one coefficient, so an expression without a rational expansion is
  // refused even then; this line drops that coefficient again.
  c->resize(order);
  // Uses the same constructor as from_poly, so the snapshot is the truncated polynomial: exp(x) at
  // order 3 keeps 1, 1, 1/2 and is no longer tied to the expression.
  return wrap(Fps::from_rational_coeffs(std::move(*c))).release();
}

// Instance methods.
PyObject* coeff_py(PyObject* self, const CallArgs& a) {
  const Fps& f = core_of(self);
  const uint64_t n = checked_count(a, 0, "Fps coefficient index");
  return rational_to_pynumber(guarded_growth([&] { return f.coeff(n); })).release();
}
// n is a count here, so the highest index read is n - 1. The coefficients are all computed before
// the list is created, so a refusal leaves no half-filled list.
PyObject* coeffs_py(PyObject* self, const CallArgs& a) {
  const Fps& f = core_of(self);
  const uint64_t n = checked_count(a, 0, "Fps coefficient count");
  const std::vector<mpq_class> c = guarded_growth([&] { return f.coeffs(n); });
  Ref list = Ref::check(PyList_New(0));
  for (const mpq_class& q : c)
    if (PyList_Append(list.get(), rational_to_pynumber(q).get()) < 0) throw_error_set();
  return list.release();
}
// A series has no pool of its own, so the result is built in the pool of var.
PyObject* to_expr_py(PyObject* self, const CallArgs& a) {
  const Fps& f = core_of(self);
  PyObject* var = expr_arg(a[0], "var");
  const uint64_t order = to_u64(a, 1);
  // Tested apart from the index limit so that an order beyond 32 bits, such as 2^32, raises
  // OverflowError instead of ValueError. It also makes the cast to uint32_t below lossless.
  if (order > UINT32_MAX) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  if (order > kFpsIndexLimit)
    raise(PyExc_ValueError, fmt::format("{} must be at most {} (got {})", "Fps order", kFpsIndexLimit, order));
  PyObject* pool_object = as_expr(var)->pool;
  const ExprId id = guarded_growth(
      [&] { return fps_to_expr(f, expr_id_of(var), static_cast<uint32_t>(order), kernel_pool(pool_object)); });
  return new_expr(pool_object, id).release();
}
// Sums, differences, products and scalings just build a lazy series, so a coefficient that grows
// too large shows up later, in coeff, coeffs or to_expr, where the call is guarded.
PyObject* add_py(PyObject* self, const CallArgs& a) { return wrap(fps_add(core_of(self), fps_arg(a[0], "other"))).release(); }
PyObject* sub_py(PyObject* self, const CallArgs& a) { return wrap(fps_sub(core_of(self), fps_arg(a[0], "other"))).release(); }
PyObject* mul_py(PyObject* self, const CallArgs& a) { return wrap(fps_mul(core_of(self), fps_arg(a[0], "other"))).release(); }
PyObject* scale_py(PyObject* self, const CallArgs& a) {
  const Fps& f = core_of(self);
  return wrap(f.scale(coerce_rational(a[0]))).release();
}
// Here the building itself is guarded, as in inverse, compose and revert, so a coefficient error
// thrown at this point is a ValueError just as it is in coeff.
PyObject* div_py(PyObject* self, const CallArgs& a) {
  const Fps& f = core_of(self);
  const Fps& g = fps_arg(a[0], "other");
  return wrap(guarded_growth([&] { return fps_div(f, g); })).release();
}
PyObject* inverse_py(PyObject* self) { return wrap(guarded_growth([&] { return fps_inverse(core_of(self)); })).release(); }
// self is the outer series and g the inner one: exp_series().compose(g) stands for exp(g(x)).
PyObject* compose_py(PyObject* self, const CallArgs& a) {
  const Fps& f = core_of(self);
  const Fps& g = fps_arg(a[0], "g");
  return wrap(guarded_growth([&] { return fps_compose(f, g); })).release();
}
PyObject* revert_py(PyObject* self) { return wrap(guarded_growth([&] { return fps_revert(core_of(self)); })).release(); }
PyObject* derivative_py(PyObject* self) { return wrap(core_of(self).derivative()).release(); }
PyObject* integral_py(PyObject* self) { return wrap(fps_integral(core_of(self))).release(); }

// Each Doc and Impl pair gets its own instance, with a Signature parsed once from the docstring.
// CallArgs matches the Python arguments against it, so editing the signature line of a docstring
// changes which calls are accepted and what a[0], a[1] mean. The first parameter is unused because
// a static method has no self.
template <FixedName Doc, PyObject* (*Impl)(const CallArgs&)>
PyObject* static_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    clear_thread_records();
    static const Signature sig = Signature::parse(std::string(signature_line(Doc.view())));
    CallArgs call(sig, args, nargs, kwnames);
    return Impl(call);
  });
}

// The flags must describe the real parameters of the trampoline, since Python calls it by them.
// The detour through void (*)() makes the function pointer cast explicit to compilers that warn
// about mismatched types.
template <FixedName Doc, PyObject* (*Impl)(const CallArgs&)>
PyMethodDef static_method() {
  return {method_name<Doc>(),
          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&static_trampoline<Doc, Impl>)),
          METH_FASTCALL | METH_KEYWORDS | METH_STATIC, Doc.text};
}

// Prints a fixed text, so showing a series computes no coefficients. The thread rule still holds,
// and repr on another thread raises RuntimeError.
PyObject* fps_repr(PyObject* self) {
  return slot([&] {
    require_thread(self);
    return str("Fps(...)").release();
  });
}

// The type is read first because self is gone after tp_free. An instance of a heap type holds a
// reference to its type, which is given back last.
void fps_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  FpsObject* o = as_fps(self);
  if (o->core) {
    if (o->thread == PyThread_get_thread_ident()) {
      delete o->core;
    } else {
      // The counts inside are not atomic: releasing them here could race with
      // the owning thread, so the series is leaked and the fact reported.
      PyErr_SetString(PyExc_RuntimeError, "quorvane.Fps released on another thread than the one that created it; "
                                          "its series is leaked");
      // A deallocator has no way to raise to a caller, so the error goes to the unraisable hook.
      PyErr_WriteUnraisable(nullptr);
    }
    o->core = nullptr;
  }
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// The part of each docstring before "--" is the signature that calls are parsed by, so its
// parameter order must match the a[i] indexes in the function beside it. Python keeps pointers
// into this table, which is why it has static storage; the null entry ends it.
PyMethodDef kMethods[] = {
    static_method<"zero()\n--\n\nThe zero series.", zero_py>(),
    static_method<"x()\n--\n\nThe series `x`.", x_py>(),
    static_method<"constant(c)\n--\n\nThe constant series `c`.", constant_py>(),
    static_method<"exp_series()\n--\n\n`exp(x) = ∑ xⁿ/n!`.", exp_py>(),
    static_method<"sin_series()\n--\n\n`sin(x) = ∑ (−1)ᵏ x^{2k+1}/(2k+1)!`.", sin_py>(),
    static_method<"cos_series()\n--\n\n`cos(x) = ∑ (−1)ᵏ x^{2k}/(2k)!`.", cos_py>(),
    static_method<"log1p_series()\n--\n\n`log(1+x) = ∑_{n≥1} (−1)^{n+1} xⁿ/n`.", log1p_py>(),
    static_method<"atan_series()\n--\n\n`atan(x) = ∑_{k≥0} (−1)ᵏ x^{2k+1}/(2k+1)`.", atan_py>(),
    static_method<"binomial_series(alpha)\n--\n\nBinomial series `(1+x)^α = ∑ C(α,n) xⁿ` for rational `α`.",
                  binomial_py>(),
    static_method<"from_poly(coeffs)\n--\n\nSeries from explicit ascending rational coefficients of a polynomial.",
                  from_poly_py>(),
    static_method<"from_rational(num, den)\n--\n\nSeries of `p(x)/q(x)` from ascending coefficient lists `num` / "
                  "`den`\n(requires `den[0] != 0`).",
                  from_rational_py>(),
    static_method<"from_expr(expr, var, order=32)\n--\n\nSnapshot the series of `expr` in `var` about `0` to `order` "
                  "coefficients.",
                  from_expr_py>(),
    method<"coeff($self, n)\n--\n\nThe `n`-th coefficient `aₙ` as a Python `int` / `Fraction`.", coeff_py>(),
    method<"coeffs($self, n)\n--\n\nThe first `n` coefficients `[a₀, …, a_{n-1}]`.", coeffs_py>(),
    method<"to_expr($self, var, order)\n--\n\nTruncate to a symbolic `Expr` of degree `< order` in `var` (with an\n"
           "`O(varᵒʳᵈᵉʳ)` tail).",
           to_expr_py>(),
    method<"add($self, other)\n--\n\nSum `self + other`.", add_py>(),
    method<"sub($self, other)\n--\n\nDifference `self - other`.", sub_py>(),
    method<"mul($self, other)\n--\n\nCauchy product `self * other`.", mul_py>(),
    method<"scale($self, c)\n--\n\nScale every coefficient by the rational `c`.", scale_py>(),
    method<"div($self, other)\n--\n\nQuotient `self / other` (requires `other(0) != 0`).", div_py>(),
    noargs_method<"inverse($self)\n--\n\nMultiplicative inverse `1/self` (requires `self(0) != 0`).", inverse_py>(),
    method<"compose($self, g)\n--\n\nComposition `self ∘ g` (requires `g(0) = 0`).", compose_py>(),
    noargs_method<"revert($self)\n--\n\nCompositional inverse (reversion) of `self` (requires `self(0) = 0`,\n"
                  "`self'(0) != 0`).",
                  revert_py>(),
    noargs_method<"derivative($self)\n--\n\nFormal derivative.", derivative_py>(),
    noargs_method<"integral($self)\n--\n\nFormal integral (zero constant term).", integral_py>(),
    {nullptr, nullptr, 0, nullptr},
};

// Construction by calling the type goes to refuse_construction, so objects get their core from
// wrap. core_of relies on that when it dereferences core without a null test.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "Lazy formal power series ∑ aₙ xⁿ over the rationals (experimental).\n\n"
                    "Exact-rational only: coefficients come back as Python ``int`` or\n"
                    "``fractions.Fraction``, computed on demand, in order, and memoized.\n"
                    "Every operation returns a new lazy series sharing its operands' caches.\n"
                    "A series made from an expression (``from_expr``) is a snapshot taken to a\n"
                    "finite order when it is constructed. Objects are bound to the thread that\n"
                    "created them.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(fps_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(fps_repr)},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};
// The default flags leave out the one that permits subclassing, so Python code cannot derive from
// Fps.
PyType_Spec kSpec = {"quorvane.Fps", sizeof(FpsObject), 0, Py_TPFLAGS_DEFAULT, kSlots};

// The static caches the type across calls. A null result means that creating it failed, which
// is_fps and wrap test for.
PyObject* fps_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

constexpr ClassBinding kClasses[] = {
    {"Fps", &fps_type},
};

}  // namespace

// The class is all this area adds; the first member, for module functions, is empty.
AreaBindings fps_area() { return {{}, kClasses}; }

}  // namespace quorvane::py
