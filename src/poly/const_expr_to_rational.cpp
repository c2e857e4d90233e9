/*
 * Evaluates a constant built from integers, rationals, products and integer powers to an exact
 * fraction, by plain recursion. Any other node, a sum included, makes the whole result absent, as
 * does a number past one of the size limits.
 */
#include "poly/const_expr_to_rational.hpp"

#include "budget/budget.hpp"
#include "poly/depth_guard.hpp"

namespace quorvane {

namespace {

std::optional<mpq_class> value_of(const ExprPool& pool, ExprId id) {
  budget_poll();
  const ExprData& n = pool.node(id);
  switch (kind_of(n)) {
    case NodeKind::Integer: {
      const BigInt& v = std::get<node::Integer>(n).value;
      if (!v.fits_i64()) return std::nullopt;
      return mpq_class(v.inner);
    }
    case NodeKind::Rational: return std::get<node::Rational>(n).value.inner;
    case NodeKind::Mul: {
      mpq_class acc = 1;
      for (ExprId c : std::get<node::Mul>(n).children) {
        auto v = value_of(pool, c);
        if (!v) return std::nullopt;
        acc *= *v;
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprData& en = pool.node(p.exp);
      if (kind_of(en) != NodeKind::Integer) return std::nullopt;
      const BigInt& ev = std::get<node::Integer>(en).value;
      if (!ev.fits_i64()) return std::nullopt;
      const int64_t e = ev.to_i64();
      auto b = value_of(pool, p.base);
      if (!b) return std::nullopt;
      if (*b == 0 && e < 0) return std::nullopt;
      // Negated as unsigned, so the magnitude of INT64_MIN is 2^63 without overflow.
      const uint64_t mag = e < 0 ? uint64_t(0) - uint64_t(e) : uint64_t(e);
      // Powers of 0, 1 and -1 do not grow, so they skip the size limit.
      const bool unit = abs(*b) == 1 || *b == 0;
      const uint64_t bits = mpz_sizeinbase(b->get_num_mpz_t(), 2) + mpz_sizeinbase(b->get_den_mpz_t(), 2);
      // Dividing the limit avoids overflow in bits * mag, and mag > 0 guards the division.
      if (!unit && mag > 0 && bits > kMaxConstantBits / mag) return std::nullopt;
      if (unit) {
        // Comes before the zero test, so 0^0 is 1.
        if (mag == 0) return mpq_class(1);
        if (*b == 0) return mpq_class(0);
        return (*b < 0 && mag % 2 == 1) ? mpq_class(-1) : mpq_class(1);
      }
      mpq_class r;
      mpz_pow_ui(r.get_num_mpz_t(), b->get_num_mpz_t(), mag);
      mpz_pow_ui(r.get_den_mpz_t(), b->get_den_mpz_t(), mag);
      r.canonicalize();
      // For (2/3)^-2, r is 4/9 here and becomes 9/4; the base is nonzero, so the inverse exists.
      if (e < 0) r = 1 / r;
      return r;
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<mpq_class> const_expr_to_rational(const ExprPool& pool, ExprId id) {
  require_walkable(pool, id);
  return value_of(pool, id);
}

}  // namespace quorvane
