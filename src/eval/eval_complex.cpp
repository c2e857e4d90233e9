// ComplexF64 evaluation in pairs of doubles, with the principal branches of log,
// arg, sqrt and the general power.
#include <cmath>
#include <complex>

#include "eval/evaluate.hpp"
#include "eval/root_sum.hpp"

namespace quorvane {

namespace {

using Result = std::expected<ComplexF64, EvalError>;

EvalError err(auto variant) { return EvalError{std::move(variant)}; }

ComplexF64 mul(ComplexF64 a, ComplexF64 b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
bool is_zero(ComplexF64 z) { return z.re == 0 && z.im == 0; }

// ln|z| and the principal argument.
double log_abs(ComplexF64 z) { return std::log(std::sqrt(z.re * z.re + z.im * z.im)); }

// Reads an exponent exactly, without going through double. A Rational counts when its value is
// whole, so 3/1 gives 3. A number too large for the integer type gives nullopt, and the Pow case
// then evaluates the exponent as a ComplexF64.
std::optional<int64_t> integer_literal(const ExprData& d) {
  if (const auto* i = std::get_if<node::Integer>(&d); i && i->value.fits_i64()) return i->value.to_i64();
  if (const auto* r = std::get_if<node::Rational>(&d); r && r->value.is_integer()) {
    mpz_class num(r->value.inner.get_num());
    if (num.fits_slong_p()) return num.get_si();
  }
  return std::nullopt;
}

// Evaluates an expression recursively, with each node passing through value() and compute() doing
// the work for its kind. The first failure is returned unchanged through all callers. One object
// serves one set of bindings, since cached values depend on them.
class ComplexWalk {
 public:
  ComplexWalk(const ExprPool& pool, const ComplexBindings& bindings) : pool_(pool), bindings_(bindings) {}

  // Returns the cached value or computes and stores it, so a subexpression shared by several
  // parents is computed once. The zero is normalised before storing, so cached and fresh results
  // agree. For −4 with imaginary part −0.0, atan2 would give −π and sqrt about −2i; with +0.0 it
  // gives π and about 2i. Failures are not cached.
  Result value(ExprId id) {
    if (auto it = values_.find(id); it != values_.end()) return it->second;
    Result r = compute(id);
    if (r) {
      // Exact values have no signed zeros: a −0.0 imaginary part left by real
      // arithmetic would move log and sqrt across their branch cut.
      if (r->im == 0) r->im = 0.0;
      values_.emplace(id, *r);
    }
    return r;
  }

 private:
  Result compute(ExprId id) {
    const ExprData& d = pool_.node(id);
    switch (kind_of(d)) {
      case NodeKind::Symbol: {
        // Bindings are looked up first, so a binding for the imaginary unit overrides its usual
        // value i.
        if (auto it = bindings_.find(id); it != bindings_.end()) return it->second;
        if (is_imaginary_unit(pool_, id)) return ComplexF64{0, 1};
        return std::unexpected(err(EvalError::UnboundVariable{id}));
      }
      case NodeKind::Integer: return ComplexF64{mpz_get_d(std::get<node::Integer>(d).value.inner.get_mpz_t()), 0};
      case NodeKind::Rational: return ComplexF64{mpq_get_d(std::get<node::Rational>(d).value.inner.get_mpq_t()), 0};
      // Rounds to nearest, whereas the GMP conversions used for Integer and Rational truncate
      // towards zero.
      case NodeKind::Float: return ComplexF64{mpfr_get_d(std::get<node::Float>(d).value.inner.get(), MPFR_RNDN), 0};
      case NodeKind::Add:
      case NodeKind::Mul: {
        bool is_add = kind_of(d) == NodeKind::Add;
        const auto& kids = is_add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
        // Starts from the neutral element, so an empty sum is 0 and an empty product is 1.
        ComplexF64 acc{is_add ? 0.0 : 1.0, 0};
        for (ExprId c : kids) {
          auto v = value(c);
          if (!v) return v;
          acc = is_add ? ComplexF64{acc.re + v->re, acc.im + v->im} : mul(acc, *v);
        }
        return acc;
      }
      case NodeKind::Pow: {
        const auto& pw = std::get<node::Pow>(d);
        auto z = value(pw.base);
        if (!z) return z;
        // A literal integer exponent goes to repeated multiplication, which keeps (−2)³ at exactly
        // −8; the polar form in complex_pow would leave a small imaginary part from rounding.
        if (auto n = integer_literal(pool_.node(pw.exp))) return complex_powi(*z, *n);
        auto w = value(pw.exp);
        if (!w) return w;
        // An exponent that only turns out whole after evaluation, such as a symbol bound to 2,
        // takes the same route. The limit is 2⁶³, which keeps the cast to int64_t defined; NaN
        // fails the comparison and goes on to complex_pow.
        if (w->im == 0 && std::fabs(w->re) < 9223372036854775808.0 && std::trunc(w->re) == w->re)
          return complex_powi(*z, int64_t(w->re));
        return complex_pow(*z, *w);
      }
      case NodeKind::Func: return function(std::get<node::Func>(d));
      case NodeKind::Piecewise:
      case NodeKind::Predicate: return std::unexpected(err(EvalError::UnsupportedNode{"unknown"}));
      case NodeKind::Forall: return std::unexpected(err(EvalError::UnsupportedNode{"Forall"}));
      case NodeKind::Exists: return std::unexpected(err(EvalError::UnsupportedNode{"Exists"}));
      case NodeKind::BigO: return std::unexpected(err(EvalError::UnsupportedNode{"BigO"}));
      case NodeKind::RootSum: return root_sum(std::get<node::RootSum>(d));
    }
    return std::unexpected(err(EvalError::UnsupportedNode{"unknown"}));
  }

  // At real bindings the value eval_expr and the double evaluator give: one
  // evaluator of RootSum for all three. (A complex point has none here.)
  Result root_sum(const node::RootSum& r) {
    // All bindings must be real, even those of symbols that do not occur in this RootSum, because
    // the whole map is converted for the double evaluator.
    F64Bindings real;
    for (const auto& [symbol, z] : bindings_) {
      if (z.im != 0) return std::unexpected(err(EvalError::UnsupportedNode{"RootSum"}));
      real.emplace(symbol, z.re);
    }
    if (auto v = eval_root_sum_f64(r.poly, r.var, r.body, real, pool_)) return ComplexF64{*v, 0};
    return std::unexpected(err(EvalError::UnsupportedNode{"RootSum"}));
  }

  // Handles functions of one argument by name. The argument is evaluated before the name is looked
  // at, so a failure inside it is reported ahead of an unknown function.
  Result function(const node::Func& f) {
    if (f.args.size() != 1) return std::unexpected(err(EvalError::UnsupportedFunction{f.name}));
    auto v = value(f.args[0]);
    if (!v) return v;
    double a = v->re, b = v->im;
    const std::string& n = f.name;
    if (n == "re") return ComplexF64{a, 0};
    if (n == "im") return ComplexF64{b, 0};
    // Splits sin(a + ib) into real functions of a and b; the other trigonometric and hyperbolic
    // cases do likewise. At a = 0, b = 1 it gives i·sinh 1 ≈ 1.175i.
    if (n == "sin") return ComplexF64{std::sin(a) * std::cosh(b), std::cos(a) * std::sinh(b)};
    if (n == "cos") return ComplexF64{std::cos(a) * std::cosh(b), -(std::sin(a) * std::sinh(b))};
    if (n == "exp") {
      double m = std::exp(a);
      return ComplexF64{m * std::cos(b), m * std::sin(b)};
    }
    if (n == "log") {
      // Only zero is refused here; on the negative real axis the principal value is returned, so
      // log(−1) is iπ. The "branch_cut" detail is what EvalError::code matches to report
      // kEvalBranchCutCode.
      if (a == 0 && b == 0) return std::unexpected(err(EvalError::UnsupportedNode{"branch_cut"}));
      return ComplexF64{log_abs(*v), std::atan2(b, a)};
    }
    if (n == "arg") {
      // Stricter than log: the whole non-positive real axis is refused, so arg(−1) fails although
      // log(−1) has a value.
      if (a <= 0 && b == 0) return std::unexpected(err(EvalError::UnsupportedNode{"branch_cut"}));
      return ComplexF64{std::atan2(b, a), 0};
    }
    if (n == "sinh") return ComplexF64{std::sinh(a) * std::cos(b), std::cosh(a) * std::sin(b)};
    if (n == "cosh") return ComplexF64{std::cosh(a) * std::cos(b), std::sinh(a) * std::sin(b)};
    // A sum over roots of a polynomial in tanh x or tan x (an antiderivative
    // through t = tanh x) evaluates its body at complex roots.
    if (n == "tanh" || n == "tan") {
      const std::complex<double> z = n == "tanh" ? std::tanh(std::complex<double>(a, b)) : std::tan(std::complex<double>(a, b));
      return ComplexF64{z.real(), z.imag()};
    }
    if (n == "sqrt") return complex_sqrt(*v);
    // The real cube root has a value on the real line only: off it no branch
    // continues both cbrt(−8) = −2 and cbrt(8) = 2.
    if (n == "cbrt") {
      if (b != 0) return std::unexpected(err(EvalError::UnsupportedFunction{f.name}));
      return ComplexF64{std::cbrt(a), 0};
    }
    if (n == "conjugate") return ComplexF64{a, -b};
    return std::unexpected(err(EvalError::UnsupportedFunction{f.name}));
  }

  // The pool and the bindings are held by reference and must outlive the walk.
  const ExprPool& pool_;
  const ComplexBindings& bindings_;
  absl::flat_hash_map<ExprId, ComplexF64> values_;
};

}  // namespace

// Raises to an integer power by repeated squaring. For n = 5, binary 101, r takes z, the base
// moves on to z² and z⁴, and r becomes z⁵. A negative n computes the positive power and inverts it
// at the end. Since n = 0 is answered first, 0⁰ is 1.
std::expected<ComplexF64, EvalError> complex_powi(ComplexF64 z, int64_t n) {
  if (n == 0) return ComplexF64{1, 0};
  if (n < 0 && is_zero(z)) return std::unexpected(err(EvalError::DivisionByZero{}));
  // The negation is done in unsigned arithmetic because the smallest int64_t has no positive
  // counterpart; its magnitude 2⁶³ fits in uint64_t.
  uint64_t k = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  ComplexF64 r{1, 0}, base = z;
  while (k) {
    if (k & 1) r = mul(r, base);
    k >>= 1;
    if (k) base = mul(base, base);
  }
  if (n > 0) return r;
  // Inverts r as its conjugate over |r|². For z = 10 and n = −1, s is 100 and the result 10/100 =
  // 0.1. If s overflows, underflows to zero or is NaN, NonFinite is returned instead of a quotient
  // by it.
  double s = r.re * r.re + r.im * r.im;
  if (!std::isfinite(s) || !(s > 0)) return std::unexpected(err(EvalError::NonFinite{}));
  return ComplexF64{r.re / s, -r.im / s};
}

// Computes exp(w · ln z) with the principal logarithm. For iⁱ, l is 0 and theta π/2, so m is
// e^(−π/2) ≈ 0.208 and the phase is 0. Zero has no logarithm and is settled first: it gives 0 for
// a positive real exponent and DivisionByZero for others.
std::expected<ComplexF64, EvalError> complex_pow(ComplexF64 z, ComplexF64 w) {
  if (is_zero(z)) {
    if (w.im == 0 && w.re > 0) return ComplexF64{0, 0};
    return std::unexpected(err(EvalError::DivisionByZero{}));
  }
  double l = log_abs(z), theta = std::atan2(z.im, z.re);
  double m = std::exp(w.re * l - w.im * theta), phase = theta * w.re + w.im * l;
  return ComplexF64{m * std::cos(phase), m * std::sin(phase)};
}

// Halves the principal argument, so the result lies in the right half-plane up to rounding. As it
// passes through log and exp, even sqrt(4) may differ from 2 in the last digits.
std::expected<ComplexF64, EvalError> complex_sqrt(ComplexF64 z) {
  if (is_zero(z)) return ComplexF64{0, 0};
  double l = log_abs(z), theta = std::atan2(z.im, z.re);
  double m = std::exp(l / 2);
  return ComplexF64{m * std::cos(theta / 2), m * std::sin(theta / 2)};
}

std::expected<ComplexF64, EvalError> eval_complex(ExprId expr, const ExprPool& pool, const ComplexBindings& bindings) {
  // The depth is checked before the walk starts because the walk recurses once per level and a
  // very deep expression could exhaust the stack.
  if (auto d = check_depth(pool, expr); !d) return std::unexpected(err(EvalError::DepthLimit{d.error()}));
  ComplexWalk w(pool, bindings);
  return w.value(expr);
}

// Adds a finiteness test to eval_complex, which itself can return infinity or NaN, for example
// after an overflow in exp. An earlier error passes through unchanged.
std::expected<ComplexF64, EvalError> evaluate_complex(ExprId expr, const ExprPool& pool,
                                                   const ComplexBindings& bindings) {
  auto v = eval_complex(expr, pool, bindings);
  if (v && !(std::isfinite(v->re) && std::isfinite(v->im))) return std::unexpected(err(EvalError::NonFinite{}));
  return v;
}

}  // namespace quorvane
