// The validated-bounds functions: rigorous enclosures of an expression on a
// box (bound_on_box), three-valued sign and root verdicts (verified_sign,
// verified_no_roots), verified integrals, and the structural support probe
// (bounds_supported), with their result classes Enclosure and BoundsSupport.
#include <cmath>
#include <cstdio>
#include <string>

#include "base/decimal_text.hpp"
#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"
#include "bindings/py_numbers.hpp"
#include "errors/algebra_codes.hpp"
#include "numeric_bounds/no_roots.hpp"
#include "numeric_bounds/plain_enclosure.hpp"
#include "numeric_bounds/verified_integral.hpp"
#include "numeric_bounds/verified_sign.hpp"
#include "validated/bounds/probe.hpp"

namespace quorvane::py {

namespace {

// What an Enclosure object holds. lower and upper are the ends as doubles, already rounded
// outward, and budget_exhausted tells that the search stopped early, not that the ends are wrong.
struct EnclosureValue {
  double lower, upper;
  uint64_t subdivisions;
  bool budget_exhausted;
};

// What a BoundsSupport object holds. An empty blocker means supported; there is no separate flag
// that could disagree with it. detail is a sentence chosen from blocker when the object is made.
struct BoundsSupportValue {
  std::vector<std::string> functions;
  std::string detail;
  std::optional<std::string> blocker;
};

// A text as a double-quoted literal: quotes and backslashes escaped, control
// characters as escapes.
std::string quoted(std::string_view s) {
  // The opening quote is placed first and the closing one is added on return, so empty input gives
  // a pair of quotes. The text a"b comes out as "a\"b".
  std::string out = "\"";
  // Bytes are read as unsigned so that those from 0x80 up, the parts of UTF-8 characters, compare
  // as large and are copied unchanged. As signed chars they would be negative and fall into the
  // control-character branch.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", unsigned(c));
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// The index of the error's variant goes along with the kValidatedErrors table, so the order of the
// variants and that of the table must stay in step.
[[noreturn]] void raise_validated(const ValidatedError& e) {
  raise_coded(errors::coded(errors::kValidatedErrors, e.variant_index(), {e.text()}));
}

// Both types are declared early because the functions below create objects of them, while their
// slot tables need getters that are defined later.
PyObject* enclosure_type();
PyObject* bounds_support_type();

// Adding +0.0 turns -0.0 into +0.0 under the default rounding mode and leaves other values as they
// are, so the outward rounding of the ends is kept.
Ref new_enclosure(const Enclosure& e) {
  // 0 - 0 rounded down is -0; an end at zero is reported as 0.
  const double lower = e.ball.lower_f64() + 0.0, upper = e.ball.upper_f64() + 0.0;
  return new_value_object(enclosure_type(), EnclosureValue{lower, upper, e.subdivisions, e.budget_exhausted});
}

// Reads four consecutive arguments starting at first: order, precision, tolerance and subdivision
// limit. An argument that was not given is null and takes its default; the defaults for order and
// limit come from the caller, because the box functions and the integral use different ones.
BoundOptions options_from(const CallArgs& a, size_t first, uint64_t order, uint64_t max_subdivisions) {
  BoundOptions o;
  o.order = a[first] ? to_u64(a, first) : order;
  // The default of 128 bits passes through the same check as a given precision.
  o.prec = check_precision_bits(a[first + 1] ? to_u64(a, first + 1) : 128);
  o.tol = a[first + 2] ? to_f64(a, first + 2) : 1e-9;
  o.max_subdivisions = a[first + 3] ? to_u64(a, first + 3) : max_subdivisions;
  o.plain = plain_ball_enclosure;
  return o;
}

// The precision check comes before the depth check, as the keywords are read first.
std::vector<BoxAxis> box_from_py(PyObject* box, PyObject*& pool_object) {
  // A str is also a sequence, so without this test "xy" would be walked character by character and
  // fail with a misleading message about tuples.
  if (PyUnicode_Check(box)) argument_error("box", "Can't extract `str` to `Vec`");
  if (!PySequence_Check(box)) argument_error("box", "expected a sequence of (Expr, float, float)");
  const Py_ssize_t n = PySequence_Size(box);
  // PySequence_Size returns -1 with a Python exception already set; that exception is passed on as
  // it is.
  if (n < 0) throw_error_set();
  std::vector<BoxAxis> axes;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // item owns the entry for this iteration; the three parts taken from the tuple below are
    // borrowed from it.
    Ref item = Ref::check(PySequence_GetItem(box, i));
    if (!PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 3)
      argument_error("box", "each entry must be a tuple (Expr, float, float)");
    PyObject* var = expr_arg(PyTuple_GetItem(item.get(), 0), "box");
    // The first axis fixes the pool and the later ones must resolve in it. An empty box leaves
    // pool_object null, which is why box_call refuses it before using the pool.
    if (!pool_object) pool_object = as_expr(var)->pool;
    const ExprId id = expr_arg_in(pool_object, var, "box");
    const double lo = to_f64(PyTuple_GetItem(item.get(), 1), "box");
    const double hi = to_f64(PyTuple_GetItem(item.get(), 2), "box");
    // Axes keep the order of the Python sequence, and a variable given twice yields two entries.
    axes.push_back(BoxAxis{id, lo, hi});
  }
  return axes;
}

// The shared prologue of the three box functions; returns the pool object.
struct BoxCall {
  // The pool of the box variables, not that of expr; the core calls run in this one.
  PyObject* pool_object = nullptr;
  ExprId expr;
  std::vector<BoxAxis> box;
  BoundOptions options;
};

// options_at is the position of the first option: 2 for bound_on_box and verified_no_roots, 3 for
// verified_sign, whose argument 2 is the predicate. Checks run in the order type of expr, box,
// options, depth, pool, and this order decides which error a call with several mistakes reports.
BoxCall box_call(const CallArgs& a, std::string_view fn, size_t options_at) {
  PyObject* expr = expr_arg(a[0], "expr");
  BoxCall c;
  c.box = box_from_py(a[1], c.pool_object);
  if (c.box.empty())
    raise(PyExc_ValueError, std::string(fn) + ": the box must constrain at least one variable");
  // Defaults of the box functions: order 6 and at most 2048 subdivisions.
  c.options = options_from(a, options_at, 6, 2048);
  c.expr = expr_id_of(expr);
  // The id belongs to the pool of expr, which may still differ from the box's pool at this point,
  // so the depth is measured in its own pool.
  require_depth(kernel_pool(as_expr(expr)->pool), c.expr);
  // An id has meaning only inside its pool. When the pools differ, expr_arg_in must resolve expr
  // against the box's pool or raise, so that the core does not read a foreign id there.
  if (as_expr(expr)->pool != c.pool_object) c.expr = expr_arg_in(c.pool_object, expr, "expr");
  return c;
}

// Turns the outcome into text for Python. Undecided is an ordinary verdict and comes back as a
// string; an exception is raised only when v holds an error.
PyObject* verdict(std::expected<ValidatedVerdict, ValidatedError> v) {
  if (!v) raise_validated(v.error());
  return str(verdict_text(*v)).release();
}

// A search that ran out of budget still has a value in r, so it returns an Enclosure with the flag
// set instead of raising.
PyObject* bound_on_box_py(const CallArgs& a) {
  BoxCall c = box_call(a, "bound_on_box", 2);
  auto r = bound_on_box(c.expr, kernel_pool(c.pool_object), c.box, c.options);
  if (!r) raise_validated(r.error());
  return new_enclosure(*r).release();
}

PyObject* verified_sign_py(const CallArgs& a) {
  BoxCall c = box_call(a, "verified_sign", 3);
  // The predicate is read after box_call, so mistakes in the box or the options are reported
  // before an unknown predicate.
  const std::string text = to_string(a, 2);
  // Text that names no predicate gives an empty result, and the message then shows the text
  // through quoted, so control characters in it stay visible.
  auto pr = sign_predicate_from_text(text);
  if (!pr)
    raise(PyExc_ValueError,
          "verified_sign: predicate must be one of 'positive', 'negative', 'nonnegative', 'nonpositive', got " +
              quoted(text));
  return verdict(verified_sign(c.expr, kernel_pool(c.pool_object), c.box, *pr, c.options));
}

// With no predicate argument the options start at 2, as in bound_on_box.
PyObject* verified_no_roots_py(const CallArgs& a) {
  BoxCall c = box_call(a, "verified_no_roots", 2);
  return verdict(verified_no_roots(c.expr, kernel_pool(c.pool_object), c.box, c.options));
}

// Takes one variable and two limits instead of a box, so it does not use box_call: the pool comes
// from expr and the variable must resolve in it.
PyObject* verified_integral_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  // The two declarators are evaluated in order, so a bad lower limit is reported first.
  const double lo = to_f64(a, 2), hi = to_f64(a, 3);
  // Arguments 4 to 7 are the options; the defaults here are order 8 and 4096 subdivisions, against
  // 6 and 2048 for a box.
  const BoundOptions o = options_from(a, 4, 8, 4096);
  const ExprId e = expr_id_of(expr);
  require_depth(kernel_pool(pool_object), e);
  auto r = verified_integral(e, kernel_pool(pool_object), var, o, lo, hi);
  if (!r) raise_validated(r.error());
  return new_enclosure(*r).release();
}

// Looks only at the structure of the expression: no box is taken and nothing is evaluated on one.
// An unsupported construct is therefore a normal result, not an exception.
PyObject* bounds_supported_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  const ExprId e = expr_id_of(expr);
  const ExprPool& pool = kernel_pool(as_expr(expr)->pool);
  require_depth(pool, e);
  // detail starts empty because its wording depends on blocker, which is set by this same
  // initializer.
  BoundsSupportValue v{bounds_functions(pool, e), {}, bounds_supported(pool, e)};
  v.detail = v.blocker ? "the validated-bounds subsystem has no rigorous Taylor-model rule for " + *v.blocker +
                             "; bound_on_box would refuse with E-VALIDATED-001"
                       : "every construct has a rigorous Taylor-model rule; the validated-bounds entry points will "
                         "not refuse this expression with E-VALIDATED-001 (a particular box may still hit a domain "
                         "violation)";
  // v is moved into the new object and must not be read afterwards.
  return new_value_object(bounds_support_type(), std::move(v)).release();
}

// ---- Enclosure ----

const EnclosureValue& enc(PyObject* self) { return value_of<EnclosureValue>(self); }
// The five getters of Enclosure build one Python number or bool each; a failed allocation is
// reported by the C API as null with the exception set.
PyObject* enc_lower(PyObject* self, void*) { return PyFloat_FromDouble(enc(self).lower); }
PyObject* enc_upper(PyObject* self, void*) { return PyFloat_FromDouble(enc(self).upper); }
PyObject* enc_subdivisions(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(enc(self).subdivisions); }
PyObject* enc_exhausted(PyObject* self, void*) { return PyBool_FromLong(enc(self).budget_exhausted); }
// Computed on each read from the stored ends, by an ordinary double subtraction without outward
// rounding.
PyObject* enc_width(PyObject* self, void*) { return PyFloat_FromDouble(enc(self).upper - enc(self).lower); }
// Both ends count as inside: for [0, 1], 0.0 and 1.0 give True. A NaN gives False, since its
// comparisons fail.
PyObject* enc_contains(PyObject* self, const CallArgs& a) {
  const double v = to_f64(a[0], "v");
  return boolean(enc(self).lower <= v && v <= enc(self).upper).release();
}
// The flag is printed in lower case, as budget_exhausted=false, unlike Python's own False.
// Building the string can throw, hence the slot wrapper.
PyObject* enc_repr(PyObject* self) {
  return slot([&] {
    const EnclosureValue& e = enc(self);
    return str("Enclosure([" + positional_shortest(e.lower) + ", " + positional_shortest(e.upper) +
               "], budget_exhausted=" + (e.budget_exhausted ? "true" : "false") +
               ", subdivisions=" + std::to_string(e.subdivisions) + ")")
        .release();
  });
}

// The null entry ends the table; Python reads up to it, so new methods go above it.
PyMethodDef kEnclosureMethods[] = {
    method<"contains($self, v)\n--\n\nTrue if `v` is inside the rigorous enclosure.", enc_contains>(),
    {nullptr, nullptr, 0, nullptr},
};
// The null after each getter is the missing setter, which makes the attribute read-only. The last
// entry, of nulls, ends the table.
PyGetSetDef kEnclosureGetters[] = {
    {"lower", enc_lower, nullptr, const_cast<char*>("Lower end, rounded down."), nullptr},
    {"upper", enc_upper, nullptr, const_cast<char*>("Upper end, rounded up."), nullptr},
    {"subdivisions", enc_subdivisions, nullptr, const_cast<char*>("Number of splits the search made."), nullptr},
    {"budget_exhausted", enc_exhausted, nullptr,
     const_cast<char*>("True when the search stopped at max_subdivisions (the enclosure is still true)."), nullptr},
    {"width", enc_width, nullptr, const_cast<char*>("Width of the enclosure."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// tp_new refuses construction, so Python code cannot make an Enclosure by calling the class;
// objects come from new_enclosure. The dealloc slot must name the same value type that
// new_value_object stored. The entry with slot 0 ends the list.
PyType_Slot kEnclosureSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<EnclosureValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(enc_repr)},
    {Py_tp_methods, kEnclosureMethods},
    {Py_tp_getset, kEnclosureGetters},
    {Py_tp_doc, const_cast<char*>("A guaranteed enclosure [lower, upper] of a range or an integral.")},
    {0, nullptr},
};
// The size covers the Python header together with the C++ value. Without the base-type flag the
// class cannot be subclassed, and the immutable flag bars setting attributes on the class.
PyType_Spec kEnclosureSpec = {"quorvane.Enclosure", sizeof(ValueObject<EnclosureValue>), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kEnclosureSlots};

// The static pointer keeps the type across calls, so the objects made here and the class given to
// the module share one type.
PyObject* enclosure_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kEnclosureSpec);
}

// ---- BoundsSupport ----

const BoundsSupportValue& bs(PyObject* self) { return value_of<BoundsSupportValue>(self); }
// Shared by the blocker getter and as_dict, so both give the same string or None.
Ref bs_blocker_ref(PyObject* self) { return bs(self).blocker ? str(*bs(self).blocker) : none(); }
// Builds a new list on each call, so changes a caller makes to it do not reach the stored names.
Ref bs_functions_ref(PyObject* self) {
  Ref list = Ref::check(PyList_New(0));
  // PyList_Append takes its own reference, so the temporary string may be released at the end of
  // the statement.
  for (const std::string& f : bs(self).functions)
    if (PyList_Append(list.get(), str(f).get()) != 0) throw_error_set();
  return list;
}
// Derived from blocker on each read, as in bs_bool and as_dict.
PyObject* bs_supported(PyObject* self, void*) { return PyBool_FromLong(!bs(self).blocker); }
// Making strings and lists can throw a C++ exception, which must not pass through the
// interpreter's C frames; slot is the boundary for that.
PyObject* bs_blocker(PyObject* self, void*) { return slot([&] { return bs_blocker_ref(self).release(); }); }
PyObject* bs_functions(PyObject* self, void*) { return slot([&] { return bs_functions_ref(self).release(); }); }
PyObject* bs_detail(PyObject* self, void*) { return slot([&] { return str(bs(self).detail).release(); }); }
// Gives the object its truth value, so that "if bounds_supported(e):" tests support. The protocol
// reserves -1 for an error, which cannot arise here.
int bs_bool(PyObject* self) { return bs(self).blocker ? 0 : 1; }
// The dict takes its own reference to each value, and the Ref passed to put drops the other one
// when put returns. If a step throws, d releases the partly filled dict.
PyObject* bs_as_dict(PyObject* self) {
  Ref d = Ref::check(PyDict_New());
  auto put = [&](const char* k, Ref v) {
    if (PyDict_SetItemString(d.get(), k, v.get()) != 0) throw_error_set();
  };
  put("supported", boolean(!bs(self).blocker));
  put("blocker", bs_blocker_ref(self));
  put("functions", bs_functions_ref(self));
  put("detail", str(bs(self).detail));
  return d.release();
}
// Names the blocker only when there is one; functions and detail are left to their attributes.
PyObject* bs_repr(PyObject* self) {
  return slot([&] {
    const auto& b = bs(self).blocker;
    return str(b ? "BoundsSupport(supported=False, blocker=" + quoted(*b) + ")" : "BoundsSupport(supported=True)")
        .release();
  });
}

PyMethodDef kBoundsSupportMethods[] = {
    noargs_method<"as_dict($self)\n--\n\nThe verdict as a plain dict, for logging and JSON.", bs_as_dict>(),
    {nullptr, nullptr, 0, nullptr},
};
// Read-only attributes, each with a null setter; the names match the keys of as_dict.
PyGetSetDef kBoundsSupportGetters[] = {
    {"supported", bs_supported, nullptr, const_cast<char*>("True when every construct has a rigorous rule."), nullptr},
    {"blocker", bs_blocker, nullptr, const_cast<char*>("The construct without a rule, or None."), nullptr},
    {"functions", bs_functions, nullptr, const_cast<char*>("The function names of the expression, sorted."), nullptr},
    {"detail", bs_detail, nullptr, const_cast<char*>("An explanatory sentence."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// The nb_bool slot is what the Enclosure type lacks: without it each BoundsSupport object would
// count as true, even an unsupported one.
PyType_Slot kBoundsSupportSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<BoundsSupportValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(bs_repr)},
    {Py_nb_bool, reinterpret_cast<void*>(bs_bool)},
    {Py_tp_methods, kBoundsSupportMethods},
    {Py_tp_getset, kBoundsSupportGetters},
    {Py_tp_doc, const_cast<char*>("Whether the validated-bounds functions can handle an expression.")},
    {0, nullptr},
};
// As with Enclosure, the size includes the stored C++ value and the class can be neither
// subclassed nor changed.
PyType_Spec kBoundsSupportSpec = {"quorvane.BoundsSupport", sizeof(ValueObject<BoundsSupportValue>), 0,
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kBoundsSupportSlots};

// Holds its own static pointer; sharing one with enclosure_type would mix up the two classes.
PyObject* bounds_support_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kBoundsSupportSpec);
}

// The help texts are constants declared before the table, because bind needs them at compile time.
constexpr std::string_view kBoundDoc =
    "A guaranteed outer enclosure of the range of `expr` over `box`, a sequence of (variable, lo, hi). When the "
    "work budget runs out the enclosure is still returned, with budget_exhausted True (wide but true). `tol` is an "
    "absolute width of the enclosure.";
constexpr std::string_view kSignDoc =
    "Whether `expr` satisfies `predicate` (one of \"positive\", \"negative\", \"nonnegative\", \"nonpositive\") "
    "everywhere on `box`: \"true\", \"false\" or \"undecided\"; the third answer is never turned into one of the "
    "other two. `tol` is an absolute width of the enclosure, not of the verdict.";
constexpr std::string_view kRootsDoc =
    "Whether `expr` has no root on `box`: \"true\", \"false\" or \"undecided\"; the third answer is never turned "
    "into one of the other two. `tol` is an absolute width of the enclosure, not of the verdict.";
constexpr std::string_view kIntegralDoc =
    "A guaranteed enclosure of the integral of `expr` over [a, b] in `var`. Singular or improper integrands are "
    "refused rather than guessed; an integrand with a removable singularity is integrated through its continuous "
    "extension.";
constexpr std::string_view kSupportDoc =
    "Whether the validated-bounds functions can handle `expr`. \"Supported\" means only that they will not refuse it "
    "with E-VALIDATED-001; a particular box can still end in a domain violation (E-VALIDATED-003) or a non-finite "
    "enclosure (E-VALIDATED-004). This is a different question from whether an operation emits a Lean certificate.";

// The four option-taking functions read their arguments by position, so a change in their argument
// order must be matched by the offsets given to box_call and options_from.
constexpr FunctionBinding kFunctions[] = {
    bind<"bounds_supported", bounds_supported_py>(kSupportDoc),
    bind<"bound_on_box", bound_on_box_py>(kBoundDoc),
    bind<"verified_integral", verified_integral_py>(kIntegralDoc),
    bind<"verified_no_roots", verified_no_roots_py>(kRootsDoc),
    bind<"verified_sign", verified_sign_py>(kSignDoc),
};

// Holds functions rather than type objects, because the types exist only once created at run time,
// while this table is a compile-time constant.
constexpr ClassBinding kClasses[] = {
    {"Enclosure", enclosure_type},
    {"BoundsSupport", bounds_support_type},
};

}  // namespace

// Unlike the purely functional areas, this one hands over its classes along with its functions.
AreaBindings validated_bounds_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
