/*
 * Evaluates a constant expression bottom-up to an exact a + b·√d. quadratic_value recurses through
 * the tree and combines the children's values with add, mul and power, which in turn rely on
 * over_same_root to bring two operands over one radicand. A step that would leave the field or
 * grow too large yields an absent value, and that absence passes straight up to the caller. Each
 * arithmetic step restores the rule that d is 0 once b is 0.
 */
#include "solver/quadratic_value.hpp"

#include <limits>

#include "budget/budget.hpp"

namespace quorvane::solver {

namespace {

// Values past this many bits are not built: a power is refused before it is taken.
constexpr size_t kMaxBits = size_t(1) << 22;

size_t bits(const mpq_class& q) {
  return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
}

size_t bits(const QuadraticValue& v) { return bits(v.a) + bits(v.b) + bits(v.d); }

// Relies on q being in lowest terms, where a fraction is a square exactly when its numerator and
// denominator both are: 4/9 gives 2/3, 1/2 gives nothing. The two roots are again coprime, so the
// result needs no canonicalizing.
std::optional<mpq_class> rational_sqrt(const mpq_class& q) {
  if (sgn(q) < 0 || !mpz_perfect_square_p(q.get_num_mpz_t()) || !mpz_perfect_square_p(q.get_den_mpz_t()))
    return std::nullopt;
  mpq_class r;
  mpz_sqrt(r.get_num_mpz_t(), q.get_num_mpz_t());
  mpz_sqrt(r.get_den_mpz_t(), q.get_den_mpz_t());
  return r;
}

// x written over y's radicand: √d_x = s·√d_y when d_x / d_y = s² (s > 0, so
// the principal roots agree for radicands of one sign). False when the
// fields differ.
bool over_same_root(QuadraticValue& x, QuadraticValue& y) {
  // A rational operand borrows the other's radicand, so 2 + √3 combines. The local copies may then
  // hold b = 0 with d ≠ 0, which is why add and mul reset d in their results.
  if (x.b == 0) x.d = y.d;
  if (y.b == 0) y.d = x.d;
  if (x.d == y.d) return true;
  // Both b are nonzero from here on, so neither radicand is 0 and the division is defined. For √8
  // and √2 the ratio is 4, s is 2, and 1·√8 becomes 2·√2.
  const auto s = rational_sqrt(x.d / y.d);
  if (!s) return false;
  x.b *= *s;
  x.d = y.d;
  return true;
}

std::optional<QuadraticValue> add(QuadraticValue x, QuadraticValue y) {
  if (!over_same_root(x, y)) return std::nullopt;
  QuadraticValue r{x.a + y.a, x.b + y.b, x.d};
  if (r.b == 0) r.d = 0;
  return r;
}

std::optional<QuadraticValue> mul(QuadraticValue x, QuadraticValue y) {
  if (!over_same_root(x, y)) return std::nullopt;
  if (bits(x) + bits(y) > kMaxBits) return std::nullopt;
  // (1 + √2)·(1 − √2) gives a = 1 − 2 = −1 and b = 0, so the radicand is dropped and the value is
  // plainly rational.
  QuadraticValue r{x.a * y.a + x.b * y.b * x.d, x.a * y.b + x.b * y.a, x.d};
  if (r.b == 0) r.d = 0;
  return r;
}

// 1 / (a + b√d) = (a − b√d) / (a² − b²·d); the denominator vanishes only
// at 0, since d is not a square.
std::optional<QuadraticValue> inverse(const QuadraticValue& x) {
  const mpq_class n = x.a * x.a - x.b * x.b * x.d;
  if (n == 0) return std::nullopt;
  QuadraticValue r{x.a / n, -x.b / n, x.d};
  if (r.b == 0) r.d = 0;
  return r;
}

std::optional<QuadraticValue> power(QuadraticValue base, int64_t e) {
  if (e < 0) {
    auto inv = inverse(base);
    if (!inv) return std::nullopt;
    base = *inv;
    e = -e;
  }
  // The size of a power grows about e-fold: for e = 1000 a base past 4194 bits is refused before
  // any multiplication.
  if (e > 1 && bits(base) > kMaxBits / uint64_t(e)) return std::nullopt;
  QuadraticValue r{1, 0, 0};
  while (e) {
    budget_poll();
    if (e & 1) {
      auto m = mul(r, base);
      if (!m) return std::nullopt;
      r = *m;
    }
    // Binary powering: e = 5 takes base, skips base², then takes base⁴. The squaring is left out
    // after the last bit, since its unused result could still hit the size limit.
    e >>= 1;
    if (e) {
      auto sq = mul(base, base);
      if (!sq) return std::nullopt;
      base = *sq;
    }
  }
  return r;
}

}  // namespace

std::optional<QuadraticValue> quadratic_value(ExprId e, const ExprPool& pool) {
  budget_poll();
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return QuadraticValue{mpq_class(std::get<node::Integer>(n).value.inner), 0, 0};
    case NodeKind::Rational: return QuadraticValue{std::get<node::Rational>(n).value.inner, 0, 0};
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool sum = kind_of(n) == NodeKind::Add;
      const auto& kids = sum ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children;
      // Starts at the neutral element, so an empty sum is 0 and an empty product is 1.
      std::optional<QuadraticValue> acc = QuadraticValue{sum ? 0 : 1, 0, 0};
      for (ExprId c : kids) {
        auto v = quadratic_value(c, pool);
        if (!v) return std::nullopt;
        acc = sum ? add(*acc, *v) : mul(*acc, *v);
        if (!acc) return std::nullopt;
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const auto* k = std::get_if<node::Integer>(&pool.node(p.exp));
      if (!k || !k->value.fits_i64()) return std::nullopt;
      const int64_t ex = k->value.to_i64();
      // The exponent is checked before the base is evaluated; the range also keeps the negation in
      // power from overflowing.
      if (ex > std::numeric_limits<int32_t>::max() || ex < std::numeric_limits<int32_t>::min()) return std::nullopt;
      auto base = quadratic_value(p.base, pool);
      if (!base) return std::nullopt;
      return power(*base, ex);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.name != "sqrt" || f.args.size() != 1) return std::nullopt;
      auto v = quadratic_value(f.args[0], pool);
      // Only a root of a rational fits the form. A square argument must become rational here,
      // because inverse counts on d not being a square.
      if (!v || v->b != 0) return std::nullopt;
      if (auto r = rational_sqrt(v->a)) return QuadraticValue{*r, 0, 0};
      return QuadraticValue{0, 1, v->a};
    }
    default: return std::nullopt;
  }
}

}  // namespace quorvane::solver
