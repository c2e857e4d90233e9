/*
 * Gives Python a ball type whose instances carry the C++ ball in their own memory. ball_new
 * (Python arguments) and new_arb_ball (C++ results) both end in place_ball, which sets the flag
 * that ball_dealloc reads. Getters, methods and operators read the value through arb_ball_of,
 * which checks nothing, so a slot that may receive foreign operands asks is_arb_ball first.
 * Helpers report failure by throwing, and the wrapper around each entry point turns that into a
 * Python error. kSlots and kSpec tie the functions together, and arb_ball_type builds the class
 * from them on first use.
 */
#include "bindings/arb_ball_class.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "bindings/convert.hpp"
#include "budget/budget.hpp"
#include "bindings/methods.hpp"
#include "bindings/py_numbers.hpp"

namespace quorvane::py {

namespace {

// The ball lives inside the Python object: no second allocation per result.
struct ArbBallObject {
  PyObject_HEAD
  alignas(ArbBall) unsigned char storage[sizeof(ArbBall)];
  bool constructed;  // false until the ball is placed (the allocation zero-fills)
};

ArbBallObject* as_ball_object(PyObject* o) { return reinterpret_cast<ArbBallObject*>(o); }

// A fresh object of `type` holding `ball`.
PyObject* place_ball(PyTypeObject* type, ArbBall&& ball) {
  // Takes the type from the caller, so that constructing a subclass yields an instance of that
  // subclass.
  PyObject* obj = PyType_GenericAlloc(type, 0);
  if (!obj) throw_error_set();
  new (as_ball_object(obj)->storage) ArbBall(std::move(ball));
  // Set only after the placement new, so that ball_dealloc never runs a destructor on storage that
  // holds no ball.
  as_ball_object(obj)->constructed = true;
  return obj;
}

// Arithmetic slots do no long work: exceptions become Python errors, with no
// interrupt check set up around them.
template <class F>
PyObject* quick_slot(F&& body) noexcept {
  // The function is noexcept and is called from C code, so nothing may escape it: a null result
  // with the Python error set is how the interpreter learns of a failure.
  try {
    return body();
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

const Signature& constructor_signature() {
  // Parsed on the first call and then shared. It must outlive the CallArgs built on it, which
  // keeps a reference. The order of the names fixes the indices used in ball_new: 0 is mid, 1 is
  // rad, 2 is prec.
  static const Signature sig = Signature::parse("ArbBall(mid, rad=0.0, prec=128)");
  return sig;
}

PyObject* ball_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    CallArgs a(constructor_signature(), args, kwargs);
    const double mid = to_f64(a, 0);
    // An omitted argument is a null slot. The signature records only that a default exists, so the
    // value 0.0 is repeated here and must agree with the text.
    const double rad = a[1] ? to_f64(a, 1) : 0.0;
    uint64_t prec = 128;
    if (a[2]) {
      prec = to_u64(a, 2);
      // The count is read as 64 bits but a ball's precision is kept in 32. 4294967295 goes on to
      // check_precision_bits, 4294967296 is an OverflowError.
      if (prec > std::numeric_limits<uint32_t>::max())
        raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    }
    const uint32_t p = check_precision_bits(prec);
    return place_ball(type, ArbBall::make(p, mid, rad));
  });
}

void ball_dealloc(PyObject* self) {
  // The type is read first because self is gone after tp_free. An instance of a type made from a
  // spec holds a reference to that type, so it is given back last.
  PyTypeObject* type = Py_TYPE(self);
  if (as_ball_object(self)->constructed) std::launder(reinterpret_cast<ArbBall*>(as_ball_object(self)->storage))->~ArbBall();
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

Ref f64(double v) { return Ref::check(PyFloat_FromDouble(v)); }

PyObject* get_mid(PyObject* self, void*) { return slot([&] { return f64(arb_ball_of(self).mid_f64()).release(); }); }
PyObject* get_rad(PyObject* self, void*) {
  return slot([&] { return f64(mpfr_get_d(arb_ball_of(self).rad.get(), MPFR_RNDU)).release(); });
}
PyObject* get_lo(PyObject* self, void*) { return slot([&] { return f64(arb_ball_of(self).lower_f64()).release(); }); }
PyObject* get_hi(PyObject* self, void*) { return slot([&] { return f64(arb_ball_of(self).upper_f64()).release(); }); }
PyObject* get_is_exact(PyObject* self, void*) {
  return slot([&] { return boolean(arb_ball_of(self).is_exact()).release(); });
}

// One MPFR call of a transcendental function cannot be interrupted, and at
// 2^20 bits it already takes about a second: past this precision the methods
// refuse rather than run beyond any budget.
constexpr uint32_t kMaxTranscendentalPrecision = uint32_t(1) << 18;

// A method whose core operation may find no enclosure.
template <std::optional<ArbBall> (ArbBall::*Op)() const, FixedName Refusal, FixedName Name>
PyObject* elementary(PyObject* self) {
  budget_poll();
  const ArbBall& ball = arb_ball_of(self);
  // The name is a template argument, so the sqrt exemption is fixed per function. The cap is
  // 262144 bits: a ball at exactly that precision is computed, one at 262145 bits raises
  // ValueError.
  if (Name.view() != "sqrt" && ball.prec > kMaxTranscendentalPrecision)
    raise(PyExc_ValueError, fmt::format("{} of a ball at {} bits: the precision of {} is capped at {} bits",
                                        Name.view(), ball.prec, Name.view(), kMaxTranscendentalPrecision));
  std::optional<ArbBall> r = (ball.*Op)();
  // An empty result means the operation found no enclosure. The refusal text differs per function
  // because the reasons do, such as non-positive values for log.
  if (!r) raise(PyExc_ValueError, std::string(Refusal.view()));
  return new_arb_ball(std::move(*r)).release();
}

PyObject* contains(PyObject* self, const CallArgs& a) {
  // The argument becomes a double before the test, so contains(0.1) asks about the double nearest
  // to 0.1, not about one tenth.
  return boolean(arb_ball_of(self).contains_f64(to_f64(a, 0))).release();
}

// Both operands must be balls; anything else leaves the operation to Python.
template <class Op>
PyObject* binary(PyObject* left, PyObject* right, Op op) {
  return quick_slot([&]() -> PyObject* {
    // Python calls this slot with the ball on either side, so 2.0 * b arrives with a float on the
    // left and both operands need the check. NotImplemented lets Python try the other operand's
    // type and raise TypeError if that fails too.
    if (!is_arb_ball(left) || !is_arb_ball(right)) return Py_NewRef(Py_NotImplemented);
    return op(arb_ball_of(left), arb_ball_of(right));
  });
}

PyObject* ball_add(PyObject* l, PyObject* r) {
  // The result is a plain ArbBall even when the operands are instances of a subclass, since
  // new_arb_ball uses the base type.
  return binary(l, r, [](const ArbBall& a, const ArbBall& b) { return new_arb_ball(ArbBall::add(a, b)).release(); });
}
PyObject* ball_sub(PyObject* l, PyObject* r) {
  return binary(l, r, [](const ArbBall& a, const ArbBall& b) { return new_arb_ball(ArbBall::sub(a, b)).release(); });
}
PyObject* ball_mul(PyObject* l, PyObject* r) {
  return binary(l, r, [](const ArbBall& a, const ArbBall& b) { return new_arb_ball(ArbBall::mul(a, b)).release(); });
}
PyObject* ball_div(PyObject* l, PyObject* r) {
  return binary(l, r, [](const ArbBall& a, const ArbBall& b) {
    // An empty quotient stands for a divisor that contains zero. A divisor with midpoint 0.5 and
    // radius 1 reaches from -0.5 to 1.5 and is refused, although its midpoint is not zero.
    std::optional<ArbBall> q = ArbBall::checked_div(a, b);
    if (!q) raise(PyExc_ZeroDivisionError, "division by a ball containing zero");
    return new_arb_ball(std::move(*q)).release();
  });
}
PyObject* ball_neg(PyObject* self) {
  return slot([&] { return new_arb_ball(ArbBall::neg(arb_ball_of(self))).release(); });
}

std::string special_text(double v) {
  // Expects a value that is not finite. NaN has to be tested first: it compares false with 0 and
  // would come out as "inf".
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-inf" : "inf";
}

// Six digits after the point, fixed notation.
std::string mid_text(double v) { return std::isfinite(v) ? fmt::format("{:.6f}", v) : special_text(v); }

// Two digits after the point, then "e" and the bare exponent: 1.25e-1, 0.00e0.
std::string rad_text(double v) {
  if (!std::isfinite(v)) return special_text(v);
  // fmt writes a sign and at least two exponent digits. 125.0 gives "1.25e+02"; the part after the
  // "e" is read as the integer 2, and the result is "1.25e2".
  const std::string s = fmt::format("{:.2e}", v);
  const size_t e = s.find('e');
  return s.substr(0, e + 1) + std::to_string(std::stoi(s.substr(e + 1)));
}

PyObject* ball_repr(PyObject* self) {
  return slot([&] {
    const ArbBall& b = arb_ball_of(self);
    // The text is for reading and cannot rebuild the ball: a midpoint of 1e-9 shows as 0.000000,
    // and the precision is not printed.
    return str("ArbBall(" + mid_text(b.mid_f64()) + " \u00b1 " + rad_text(b.rad_f64()) + ")").release();
  });
}

// The null in each setter position makes the attribute read-only, which keeps a ball immutable
// from Python. The all-null row ends the table.
PyGetSetDef kGetters[] = {
    {"mid", get_mid, nullptr, "The midpoint as a float, rounded to nearest.", nullptr},
    {"rad", get_rad, nullptr,
     "The radius as a float, rounded up: a radius rounded to nearest could come out smaller than the true one\n"
     "and shrink the enclosure at the Python boundary.",
     nullptr},
    {"lo", get_lo, nullptr,
     "The lower end as a float, rounded down, so that ``b.lo <= v`` holds for every value ``v`` the ball\n"
     "encloses (a nearest-rounded end could cut enclosed values off).",
     nullptr},
    {"hi", get_hi, nullptr,
     "The upper end as a float, rounded up, so that ``v <= b.hi`` holds for every value ``v`` the ball\n"
     "encloses (a nearest-rounded end could cut enclosed values off).",
     nullptr},
    {"is_exact", get_is_exact, nullptr, "True when the radius is zero.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kMethods[] = {
    noargs_method<"sin($self)\n--\n\n", elementary<&ArbBall::sin, "sin could not be enclosed for this ball", "sin">>(),
    noargs_method<"cos($self)\n--\n\n", elementary<&ArbBall::cos, "cos could not be enclosed for this ball", "cos">>(),
    noargs_method<"exp($self)\n--\n\n", elementary<&ArbBall::exp, "exp could not be enclosed for this ball", "exp">>(),
    noargs_method<"log($self)\n--\n\n",
                  elementary<&ArbBall::log, "log undefined for a ball containing non-positive values", "log">>(),
    noargs_method<"sqrt($self)\n--\n\n",
                  elementary<&ArbBall::sqrt, "sqrt undefined for a ball containing negative values", "sqrt">>(),
    method<"contains($self, v)\n--\n\n", contains>(),
    {nullptr, nullptr, 0, nullptr},
};

// There are no in-place slots, so a += b falls back to ball_add and binds a to a new object,
// leaving other references to the old ball untouched.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("ArbBall(mid, rad=0.0, prec=128)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(ball_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(ball_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(ball_repr)},
    {Py_tp_str, reinterpret_cast<void*>(ball_repr)},
    {Py_tp_getset, kGetters},
    {Py_tp_methods, kMethods},
    {Py_nb_add, reinterpret_cast<void*>(ball_add)},
    {Py_nb_subtract, reinterpret_cast<void*>(ball_sub)},
    {Py_nb_multiply, reinterpret_cast<void*>(ball_mul)},
    {Py_nb_true_divide, reinterpret_cast<void*>(ball_div)},
    {Py_nb_negative, reinterpret_cast<void*>(ball_neg)},
    {0, nullptr},
};
// Subclassing is allowed, which is why is_arb_ball uses a check that accepts subtypes.
PyType_Spec kSpec = {"quorvane.ArbBall", sizeof(ArbBallObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
                     kSlots};

}  // namespace

PyObject* arb_ball_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

bool is_arb_ball(PyObject* o) {
  PyObject* type = arb_ball_type();
  if (!type) throw_error_set();
  return PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(type));
}

// The caller must already know that o is a constructed ball. The reference points into the Python
// object and is valid only while that object lives. The launder is needed because the ball was
// placed in a byte array.
const ArbBall& arb_ball_of(PyObject* o) { return *std::launder(reinterpret_cast<ArbBall*>(as_ball_object(o)->storage)); }

Ref new_arb_ball(ArbBall&& ball) {
  PyObject* type = arb_ball_type();
  if (!type) throw_error_set();
  // place_ball returns the one reference to the new object, and the Ref takes it over without
  // adding another.
  return Ref::steal(place_ball(reinterpret_cast<PyTypeObject*>(type), std::move(ball)));
}

}  // namespace quorvane::py
