/*
 * Answers three recursive questions about pool expressions: the value of an integer constant in 64
 * bits, the exact value of a rational constant, and whether a variable occurs. The two evaluators
 * give up with an absent value as soon as one operand has none or a limit is passed, so absent
 * does not mean that the expression is no constant. The occurrence test shares its results through
 * a memo supplied by the caller.
 */
#include "integrate/risch/qpoly_services.hpp"

namespace quorvane::poly_local {

std::optional<int64_t> expr_as_i64(ExprId id, const ExprPool& pool, uint32_t depth) {
  if (depth == 0) return std::nullopt;
  const ExprData& n = pool.node(id);
  switch (kind_of(n)) {
    case NodeKind::Integer: {
      const BigInt& v = std::get<node::Integer>(n).value;
      if (!v.fits_i64()) return std::nullopt;
      return v.to_i64();
    }
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool sum = kind_of(n) == NodeKind::Add;
      const auto& kids = sum ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children;
      int64_t acc = sum ? 0 : 1;
      for (ExprId c : kids) {
        auto v = expr_as_i64(c, pool, depth - 1);
        if (!v) return std::nullopt;
        // Each partial result has to fit, not just the last one: 2^62 · 4 · 0 in this order is
        // absent although its value is 0.
        const bool overflow = sum ? __builtin_add_overflow(acc, *v, &acc) : __builtin_mul_overflow(acc, *v, &acc);
        if (overflow) return std::nullopt;
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      auto b = expr_as_i64(p.base, pool, depth - 1);
      if (!b) return std::nullopt;
      auto e = expr_as_i64(p.exp, pool, depth - 1);
      // An exponent of 0 skips the loop below and gives 1, also for base 0. Within the range 3^32
      // still fits, while 4^32 = 2^64 overflows and is absent.
      if (!e || *e < 0 || *e > 32) return std::nullopt;
      int64_t acc = 1;
      for (int64_t i = 0; i < *e; ++i)
        if (__builtin_mul_overflow(acc, *b, &acc)) return std::nullopt;
      return acc;
    }
    default: return std::nullopt;
  }
}

std::optional<mpq_class> constant_rational_value(ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  switch (kind_of(n)) {
    case NodeKind::Integer: {
      const BigInt& v = std::get<node::Integer>(n).value;
      // The 64-bit limit holds for integer leaves; products and powers built from them may grow
      // beyond it.
      if (!v.fits_i64()) return std::nullopt;
      return mpq_class(v.inner);
    }
    case NodeKind::Rational: return std::get<node::Rational>(n).value.inner;
    case NodeKind::Mul: {
      mpq_class acc = 1;
      for (ExprId c : std::get<node::Mul>(n).children) {
        auto v = constant_rational_value(c, pool);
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
      auto b = constant_rational_value(p.base, pool);
      if (!b) return std::nullopt;
      if (*b == 0 && e < 0) return std::nullopt;
      // Negating in unsigned arithmetic keeps the smallest int64_t defined: -2^63 gives the
      // magnitude 2^63.
      const uint64_t mag = e < 0 ? uint64_t(0) - uint64_t(e) : uint64_t(e);
      // Powers of 0, 1 and -1 do not grow, so they skip the size limit and are settled by the
      // parity or zero test below, whatever the exponent.
      const bool unit = abs(*b) == 1 || *b == 0;
      const uint64_t bits = mpz_sizeinbase(b->get_num_mpz_t(), 2) + mpz_sizeinbase(b->get_den_mpz_t(), 2);
      // Dividing the limit avoids overflow in bits · mag, and mag > 0 guards the division. Base 2
      // counts 2 + 1 = 3 bits, so exponents up to 4194304 / 3 = 1398101 pass.
      if (!unit && mag > 0 && bits > kMaxConstantBits / mag) return std::nullopt;
      if (unit) {
        if (mag == 0) return mpq_class(1);
        if (*b == 0) return mpq_class(0);
        return (*b < 0 && mag % 2 == 1) ? mpq_class(-1) : mpq_class(1);
      }
      mpq_class r;
      mpz_pow_ui(r.get_num_mpz_t(), b->get_num_mpz_t(), mag);
      mpz_pow_ui(r.get_den_mpz_t(), b->get_den_mpz_t(), mag);
      r.canonicalize();
      if (e < 0) r = 1 / r;
      return r;
    }
    default: return std::nullopt;
  }
}

// The memo is keyed by the node alone, so one memo may serve only one var. The test against var
// comes before the lookup, and a subterm shared in the DAG is decided once.
bool is_free_of_rec(ExprId id, ExprId var, const ExprPool& pool, FreeOfMemo& memo) {
  if (id == var) return false;
  if (auto it = memo.find(raw(id)); it != memo.end()) return it->second;
  const ExprData& n = pool.node(id);
  bool free = true;
  auto all_free = [&](const std::vector<ExprId>& kids) {
    for (ExprId c : kids)
      if (!is_free_of_rec(c, var, pool, memo)) return false;
    return true;
  };
  switch (kind_of(n)) {
    case NodeKind::Add: free = all_free(std::get<node::Add>(n).children); break;
    case NodeKind::Mul: free = all_free(std::get<node::Mul>(n).children); break;
    case NodeKind::Func: free = all_free(std::get<node::Func>(n).args); break;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      free = is_free_of_rec(p.base, var, pool, memo) && is_free_of_rec(p.exp, var, pool, memo);
      break;
    }
    // Numbers and symbols other than var have nothing to descend into and count as free.
    default: break;
  }
  memo[raw(id)] = free;
  return free;
}

}  // namespace quorvane::poly_local
