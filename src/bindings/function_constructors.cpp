// One module function per built-in function name: each builds the Func node
// of that name over its Expr arguments, in parameter order, in the pool of the
// first argument. Nothing is simplified or looked up; arguments of another
// pool are refused. Each docstring states the convention of the function built.
#include "bindings/areas.hpp"
#include "bindings/expr_objects.hpp"

namespace quorvane::py {

namespace {

// Builds Node over the given (present) parameters, all in the first one's pool.
template <FixedName Node>
PyObject* build(const CallArgs& a, size_t count) {
  // The first argument fixes the pool, so it is checked for being an Expr before anything else is
  // read. Names come from the parsed signature, so an error mentions the parameter as the Python
  // caller knows it.
  PyObject* first = expr_arg(a[0], a.param(0).name);
  PyObject* pool_object = as_expr(first)->pool;
  std::vector<ExprId> args{expr_id_of(first)};
  // Starts at 1 because the first id is already in args. The caller must pass a count no larger
  // than the number of arguments present, since a[i] is read without a test for a missing one. Ids
  // of different pools cannot share a node, hence the pool check on each.
  for (size_t i = 1; i < count; ++i) args.push_back(expr_arg_in(pool_object, a[i], a.param(i).name));
  return new_expr(pool_object, kernel_pool(pool_object).func(Node.view(), std::move(args))).release();
}

// Node is the name stored in the expression, which can differ from the Python name:
// exp_integral_ei builds "Ei" and dirac_delta builds "diracdelta".
template <FixedName Node>
PyObject* unary(const CallArgs& a) { return build<Node>(a, 1); }
// Both arguments keep their places, so atan2(y, x) stores y first and x second; swapping them
// would build a different expression.
template <FixedName Node>
PyObject* binary(const CallArgs& a) { return build<Node>(a, 2); }
template <FixedName Node>
PyObject* ternary(const CallArgs& a) { return build<Node>(a, 3); }

// E(m) without a second argument (or with None), E(phi, m) with one.
PyObject* elliptic_e(const CallArgs& a) { return build<"EllipticE">(a, a.optional(1) ? 2 : 1); }

// Reads default before branches although it is the second parameter, because it supplies the pool.
// An empty sequence of branches has no expression to take one from. As a result, a bad default is
// reported ahead of any problem in the branches.
PyObject* piecewise(const CallArgs& a) {
  PyObject* pool_object = as_expr(expr_arg(a[1], "default"))->pool;
  PyObject* branches = a[0];
  // A str also passes PySequence_Check. Without this test "" would count as a list of no branches,
  // and any other string would fail on its first character with a message about tuples.
  if (PyUnicode_Check(branches)) argument_error("branches", "Can't extract `str` to `Vec`");
  // The loop needs a length and access by index, so a generator is refused here and has to be
  // turned into a list by the caller.
  if (!PySequence_Check(branches))
    argument_error("branches", "'" + type_name(branches) + "' object cannot be converted to 'PySequence'");
  const Py_ssize_t n = PySequence_Size(branches);
  // A class written in Python can raise from its own __len__; the size is then negative and that
  // exception is passed on.
  if (n < 0) throw_error_set();
  std::vector<std::pair<ExprId, ExprId>> pairs;
  // Just a hint to save reallocations: the number of branches stored comes from the emplace_back
  // calls, not from this value.
  pairs.reserve(reserve_hint(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The item is a new reference and may have been created for this call, so the Ref must keep it
    // alive while its two borrowed entries are read. If the sequence has become shorter since its
    // size was taken, the fetch fails and its exception is passed on.
    Ref item = Ref::check(PySequence_GetItem(branches, i));
    // Exactly a tuple of two is accepted. A branch written as the list [cond, value] is refused,
    // even though it has the right length.
    if (!PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 2)
      argument_error("branches", "'" + type_name(item.get()) + "' object cannot be converted to 'PyTuple'");
    // Condition and value must both come from the pool of default. An error in either names
    // "branches", the parameter the caller filled in, and ends the call before any node is built.
    const ExprId cond = expr_arg_in(pool_object, PyTuple_GetItem(item.get(), 0), "branches");
    const ExprId value = expr_arg_in(pool_object, PyTuple_GetItem(item.get(), 1), "branches");
    pairs.emplace_back(cond, value);
  }
  // expr_arg has already accepted a[1] at the top of the function, so its id is read here without
  // a second check.
  const ExprId fallback = expr_id_of(a[1]);
  return new_expr(pool_object, kernel_pool(pool_object).piecewise(std::move(pairs), fallback)).release();
}

// Each entry joins a Python name to a builder: the string given to bind is what callers import,
// and the string given to unary, binary or ternary is the function name stored in the node.
// Changing the second one changes the expressions that get built, not just how the function is
// called. elliptic_e and piecewise have builders of their own because one takes an optional
// argument and the other a sequence.
constexpr FunctionBinding kFunctions[] = {
    bind<"sin", unary<"sin">>("The sine sin(expr), expr in radians."),
    bind<"cos", unary<"cos">>("The cosine cos(expr), expr in radians."),
    bind<"exp", unary<"exp">>("The exponential function e^expr."),
    bind<"log", unary<"log">>("The natural logarithm ln(expr), on its principal branch."),
    bind<"sqrt", unary<"sqrt">>("The principal square root √expr."),
    bind<"conjugate", unary<"conjugate">>(
        "The complex conjugate of expr: a function symbol that prints and is carried through, with no "
        "numeric or symbolic knowledge attached."),
    bind<"re", unary<"re">>(
        "The real part of expr: a function symbol that prints and is carried through, with no numeric or "
        "symbolic knowledge attached."),
    bind<"im", unary<"im">>(
        "The imaginary part of expr: a function symbol that prints and is carried through, with no "
        "numeric or symbolic knowledge attached."),
    bind<"arg", unary<"arg">>(
        "The argument (phase) of expr: a function symbol that prints and is carried through, with no "
        "numeric or symbolic knowledge attached."),
    bind<"tan", unary<"tan">>("The tangent tan(expr), expr in radians."),
    bind<"sinh", unary<"sinh">>("The hyperbolic sine sinh(expr)."),
    bind<"cosh", unary<"cosh">>("The hyperbolic cosine cosh(expr)."),
    bind<"tanh", unary<"tanh">>("The hyperbolic tangent tanh(expr)."),
    bind<"asin", unary<"asin">>("The inverse sine arcsin(expr), principal value in [−π/2, π/2]."),
    bind<"acos", unary<"acos">>("The inverse cosine arccos(expr), principal value in [0, π]."),
    bind<"atan", unary<"atan">>("The inverse tangent arctan(expr), principal value in (−π/2, π/2)."),
    bind<"asinh", unary<"asinh">>("The inverse hyperbolic sine arsinh(expr)."),
    bind<"acosh", unary<"acosh">>(
        "The inverse hyperbolic cosine arcosh(expr), principal branch (real for expr ≥ 1)."),
    bind<"atanh", unary<"atanh">>(
        "The inverse hyperbolic tangent artanh(expr), principal branch (real for −1 < expr < 1)."),
    bind<"erf", unary<"erf">>("The error function erf(x) = 2/√π ∫₀ˣ e^(−t²) dt."),
    bind<"erfc", unary<"erfc">>("The complementary error function erfc(x) = 1 − erf(x)."),
    bind<"exp_integral_ei", unary<"Ei">>(
        "The exponential integral Ei(x) (a principal value for x > 0); Ei′(x) = eˣ/x."),
    bind<"log_integral", unary<"li">>(
        "The logarithmic integral li(x) = Ei(ln x), a principal value for x > 1; li′(x) = 1/ln x."),
    bind<"sin_integral", unary<"Si">>("The sine integral Si(x) = ∫₀ˣ sin t / t dt."),
    bind<"cos_integral", unary<"Ci">>("The cosine integral Ci(x); Ci′(x) = cos x / x."),
    bind<"sinh_integral", unary<"Shi">>("The hyperbolic sine integral Shi(x) = ∫₀ˣ sinh t / t dt."),
    bind<"cosh_integral", unary<"Chi">>("The hyperbolic cosine integral Chi(x); Chi′(x) = cosh x / x."),
    bind<"abs", unary<"abs">>("The absolute value |expr|."),
    bind<"sign", unary<"sign">>("The sign of expr: 1 for expr > 0, −1 for expr < 0, and 0 otherwise."),
    bind<"floor", unary<"floor">>("The floor ⌊expr⌋, the greatest integer not above expr."),
    bind<"ceil", unary<"ceil">>("The ceiling ⌈expr⌉, the least integer not below expr."),
    bind<"round", unary<"round">>(
        "expr rounded to the nearest integer, halves away from zero (round(2.5) = 3, round(−2.5) = −3)."),
    bind<"gamma", unary<"gamma">>("The gamma function Γ(x)."),
    bind<"lambert_w", unary<"lambert_w">>("The Lambert W function on its principal branch W₀, with W(x)·e^W(x) = x."),
    bind<"digamma", unary<"digamma">>("The digamma function ψ(x) = Γ′(x)/Γ(x)."),
    bind<"bessel_j0", unary<"bessel_j0">>("The Bessel function of the first kind J₀(x)."),
    bind<"bessel_j1", unary<"bessel_j1">>("The Bessel function of the first kind J₁(x)."),
    bind<"trigamma", unary<"trigamma">>("The trigamma function ψ₁(x) = ψ′(x)."),
    bind<"fresnels", unary<"fresnels">>(
        "The Fresnel integral in the normalised convention S(x) = ∫₀ˣ sin(πt²/2) dt, so S(∞) = 1/2."),
    bind<"fresnelc", unary<"fresnelc">>(
        "The Fresnel integral in the normalised convention C(x) = ∫₀ˣ cos(πt²/2) dt, so C(∞) = 1/2."),
    bind<"dilog", unary<"dilog">>(
        "The dilogarithm Li₂(x) = Σ_{k≥1} xᵏ/k² on its principal branch, real on (−∞, 1] with its cut "
        "along [1, ∞)."),
    bind<"heaviside", unary<"heaviside">>(
        "The Heaviside step θ(expr): 1 for expr > 0, 0 for expr < 0, and θ(0) = 1/2. Its derivative is "
        "diracdelta."),
    bind<"dirac_delta", unary<"diracdelta">>(
        "The Dirac delta δ(expr), the derivative of heaviside: a function symbol with no numeric value."),
    bind<"atan2", binary<"atan2">>(
        "The two-argument arctangent atan2(y, x): the angle of the point (x, y) from the positive x axis,"
        " in [−π, π]."),
    bind<"min", binary<"min">>("The minimum of a and b."),
    bind<"max", binary<"max">>("The maximum of a and b."),
    bind<"elliptic_k", unary<"EllipticK">>(
        "The complete elliptic integral of the first kind K(m) = ∫₀^{π/2} dθ / √(1 − m sin²θ), with the "
        "parameter m (the square of the modulus)."),
    bind<"elliptic_e", elliptic_e>(
        "The elliptic integral of the second kind: with one argument the complete E(m) = ∫₀^{π/2} √(1 − m"
        " sin²θ) dθ, with two the incomplete E(φ, m) = ∫₀^φ √(1 − m sin²θ) dθ; m is the parameter (the "
        "square of the modulus)."),
    bind<"elliptic_f", binary<"EllipticF">>(
        "The incomplete elliptic integral of the first kind F(φ, m) = ∫₀^φ dθ / √(1 − m sin²θ), with the "
        "amplitude φ and the parameter m."),
    bind<"elliptic_pi", ternary<"EllipticPi">>(
        "The incomplete elliptic integral of the third kind Π(n, φ, m) = ∫₀^φ dθ / ((1 − n sin²θ) √(1 − m"
        " sin²θ)), with the characteristic n, the amplitude φ and the parameter m."),
    bind<"piecewise", piecewise>(
        "The piecewise expression of the (condition, value) branches in order, and default where no "
        "condition holds. Conditions are predicates built with the pool's lt, le, gt, ge, eq, ne and the "
        "logical constructors."),
};

}  // namespace

// Module functions are the first member of the area; there are no classes or constants to add
// here.
AreaBindings function_constructors_area() { return {kFunctions}; }

}  // namespace quorvane::py
