/*
 * Evaluates an expression recursively in double-precision complex arithmetic, using the principal
 * branches of the standard library. Walk::value guards each node with the memo, the nesting limit
 * and the finiteness test, and Walk::compute does the arithmetic, calling value again for the
 * children. The first node without a value ends the whole evaluation. The memo is valid for one
 * point only, so each call of complex_value makes a new Walk.
 */
#include "integrate/gate/complex_sample.hpp"

#include <cmath>
#include <string_view>
#include <vector>

#include "base/depth_guard.hpp"
#include "kernel/eval_const.hpp"

namespace quorvane {

namespace {

using C = std::complex<double>;

constexpr uint32_t kMaxNesting = 2 * kDepthLimit;

// −0 imaginary parts would flip sqrt and log to the lower side of their cuts
// depending on how a product happened to be formed.
C tidy(C z) { return {z.real() + 0.0, z.imag() + 0.0}; }

std::optional<C> call(Head name, C z) {
  if (name == Head::exp) return std::exp(z);
  if (name == Head::log) return std::log(z);
  if (name == Head::sqrt) return std::sqrt(z);
  if (name == Head::sin) return std::sin(z);
  if (name == Head::cos) return std::cos(z);
  if (name == Head::tan) return std::tan(z);
  if (name == Head::cot) return C{1.0} / std::tan(z);
  if (name == Head::sec) return C{1.0} / std::cos(z);
  if (name == Head::csc) return C{1.0} / std::sin(z);
  if (name == Head::sinh) return std::sinh(z);
  if (name == Head::cosh) return std::cosh(z);
  if (name == Head::tanh) return std::tanh(z);
  if (name == Head::asin) return std::asin(z);
  if (name == Head::acos) return std::acos(z);
  if (name == Head::atan) return std::atan(z);
  if (name == Head::asinh) return std::asinh(z);
  if (name == Head::acosh) return std::acosh(z);
  if (name == Head::atanh) return std::atanh(z);
  // This form puts acot of a negative real in (−π/2, 0): acot(−1) is atan(−1) = −π/4, not 3π/4.
  if (name == Head::acot) return std::atan(C{1.0} / z);
  return std::nullopt;
}

// Binary powering: for n = −3, k is 3 (binary 11), r becomes b and then b·b² = b³, and the result
// is 1/b³. n = 0 gives 1 for any b, zero included.
C power_int(C b, long n) {
  const bool invert = n < 0;
  // Negated as unsigned, since −n overflows when n is the smallest long.
  unsigned long k = invert ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
  C r{1.0};
  while (k) {
    if (k & 1) r = tidy(r * b);
    // Squaring −2 + 0i gives an imaginary part of −0 − 0 = −0; tidy turns it back into +0 before
    // it reaches a later factor.
    b = tidy(b * b);
    k >>= 1;
  }
  return invert ? C{1.0} / r : r;
}

class Walk {
 public:
  Walk(const ComplexPoint& at, const ExprPool& pool) : at_(at), pool_(pool) {}

  // A node shared by several parents is computed once. Failures are not stored, and need not be:
  // each caller in compute passes a missing child value straight up.
  std::optional<C> value(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    // Bounds the recursion between value and compute, so a very deep expression yields no value
    // instead of exhausting the stack.
    if (nesting_ >= kMaxNesting) return std::nullopt;
    ++nesting_;
    std::optional<C> v = compute(id);
    --nesting_;
    if (v) {
      *v = tidy(*v);
      if (!std::isfinite(v->real()) || !std::isfinite(v->imag())) v.reset();
    }
    if (v) memo_.emplace(id, *v);
    return v;
  }

 private:
  std::optional<C> compute(ExprId id) {
    const ExprData& d = pool_.node(id);
    switch (kind_of(d)) {
      case NodeKind::Symbol: {
        auto it = at_.find(id);
        if (it == at_.end()) return std::nullopt;
        return it->second;
      }
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: {
        auto v = number_to_f64(d);
        if (!v) return std::nullopt;
        return C{*v};
      }
      case NodeKind::Add:
      case NodeKind::Mul: {
        const bool is_add = kind_of(d) == NodeKind::Add;
        const auto& kids = is_add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
        C acc{is_add ? 0.0 : 1.0};
        for (ExprId c : kids) {
          auto v = value(c);
          if (!v) return std::nullopt;
          acc = tidy(is_add ? acc + *v : acc * *v);
        }
        return acc;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(d);
        auto b = value(p.base);
        if (!b) return std::nullopt;
        // Small integer powers are multiplied out: (−2)³ is then exactly −8, where exp(3·log(−2))
        // would leave a small imaginary part. Exponents beyond ±64 go on to the general formula
        // below.
        if (const auto* n = std::get_if<node::Integer>(&pool_.node(p.exp)); n && n->value.inner.fits_slong_p()) {
          const long k = n->value.inner.get_si();
          if (k < 0 && *b == C{0.0}) return std::nullopt;
          if (k >= -64 && k <= 64) return power_int(*b, k);
        }
        // The power ½ takes the same path as the sqrt head, so both spellings of a root give the
        // same double.
        if (const auto* q = std::get_if<node::Rational>(&pool_.node(p.exp)); q && q->value.inner == mpq_class(1, 2))
          return std::sqrt(*b);
        auto e = value(p.exp);
        if (!e) return std::nullopt;
        // log 0 is not finite, so a zero base is settled here: 0 for an exponent with positive
        // real part, no value otherwise.
        if (*b == C{0.0}) return e->real() > 0 ? std::optional<C>(C{0.0}) : std::nullopt;
        return std::exp(*e * std::log(*b));
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(d);
        if (f.args.size() != 1) return std::nullopt;
        auto a = value(f.args[0]);
        if (!a) return std::nullopt;
        return call(pool_.head(id), *a);
      }
      default: return std::nullopt;
    }
  }

  const ComplexPoint& at_;
  const ExprPool& pool_;
  absl::flat_hash_map<ExprId, C> memo_;
  uint32_t nesting_ = 0;
};

}  // namespace

std::optional<std::complex<double>> complex_value(ExprId e, const ComplexPoint& at, const ExprPool& pool) {
  return Walk(at, pool).value(e);
}

}  // namespace quorvane
