/*
 * Solves c[0]·u(n) + c[1]·u(n+1) + … = 0 in closed form for orders 1 and 2, from the initial
 * values u(0) and u(1). The order and number of initial values are checked first, then the leading
 * coefficient, since everything after divides by it. Order 2 splits on the sign of the
 * discriminant; roots are computed exactly and the pieces are simplified as they are built.
 */
#include "sum/linear_recurrence.hpp"

#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

std::unexpected<LinearRecurrenceErrorKind> unsupported(uint64_t order) {
  return std::unexpected(LinearRecurrenceErrorKind{LinearRecurrenceErrorKind::UnsupportedOrder, order});
}

std::unexpected<LinearRecurrenceErrorKind> refused(std::string reason) {
  return std::unexpected(
      LinearRecurrenceErrorKind{LinearRecurrenceErrorKind::UnsupportedRecurrence, 0, 0, 0, std::move(reason)});
}

std::unexpected<LinearRecurrenceErrorKind> mismatch(uint64_t expected, uint64_t got) {
  return std::unexpected(LinearRecurrenceErrorKind{LinearRecurrenceErrorKind::InitialCountMismatch, 0, expected, got});
}

struct Builder {
  ExprPool& pool;
  ExprId simp(ExprId e) { return simplify(e, pool).value; }
  ExprId num(const mpq_class& q) { return pool.from_rational(q); }
  ExprId neg(ExprId e) {
    const ExprId m = pool.integer_i32(-1);
    return pool.mul({e, m});
  }
  ExprId div(ExprId a, ExprId b) {
    const ExprId m = pool.integer_i32(-1);
    const ExprId inv = pool.pow(b, m);
    return pool.mul({a, inv});
  }
};

}  // namespace

std::expected<ExprId, LinearRecurrenceErrorKind> solve_linear_recurrence_homogeneous(
    ExprPool& pool, ExprId n, std::span<const mpq_class> c, std::span<const ExprId> u) {
  const size_t L = c.size(), m = u.size();
  // Empty and single-entry lists both count as order 0; L − 1 would wrap around for an empty one.
  if (L <= 1) return unsupported(0);
  if (L >= 4) return unsupported(L - 1);
  Builder b{pool};
  if (L == 2) {
    if (m != 1) return mismatch(1, m);
    if (c[1] == 0) return refused("the coefficient of u(n+1) is zero, so the recurrence is not of order 1");
    // For c = {−2, 1}, r = 2 and u(n) = u(0)·2^n.
    const mpq_class r = -c[0] / c[1];
    const ExprId rn = b.num(r);
    const ExprId pw = pool.pow(rn, n);
    return b.simp(pool.mul({u[0], pw}));
  }
  if (m != 2) return mismatch(2, m);
  if (c[2] == 0) return refused("the coefficient of u(n+2) is zero, so the recurrence is not of order 2");
  // The characteristic polynomial made monic is x² + p·x + q; c = {−1, −1, 1} gives p = q = −1 and
  // discriminant 5.
  const mpq_class p = c[1] / c[2], q = c[0] / c[2];
  const mpq_class disc = p * p - 4 * q;
  if (disc < 0) return refused("the characteristic roots are complex (discriminant " + disc.get_str() + ")");
  if (disc > 0) {
    // s = sqrt(N·D)/D for Δ = N/D, so that only an integer sits under the root.
    const mpz_class N = disc.get_num(), D = disc.get_den();
    // For Δ = 5/4 this gives sqrt(20)/4.
    const ExprId radicand = pool.integer(BigInt(mpz_class(N * D)));
    const ExprId root = pool.func("sqrt", {radicand});
    const ExprId s = b.div(root, pool.integer(BigInt(D)));
    const ExprId minus_p = b.num(-p), half = b.num(mpq_class(1, 2));
    const ExprId r1 = b.simp(pool.mul({half, b.simp(pool.add({minus_p, s}))}));
    const ExprId r2 = b.simp(pool.mul({half, b.simp(pool.add({minus_p, b.neg(s)}))}));
    const ExprId delta = b.simp(pool.add({r1, b.neg(r2)}));
    // A = alpha/delta and B = beta/delta solve A + B = u(0) and A·r1 + B·r2 = u(1). The
    // discriminant is positive here, so r1 and r2 differ and delta is not zero.
    const ExprId alpha = b.simp(pool.add({u[1], b.neg(b.simp(pool.mul({u[0], r2})))}));
    const ExprId beta = b.simp(pool.add({b.simp(pool.mul({u[0], r1})), b.neg(u[1])}));
    const ExprId A = b.div(alpha, delta), B = b.div(beta, delta);
    const ExprId t1 = b.simp(pool.mul({A, pool.pow(r1, n)}));
    const ExprId t2 = b.simp(pool.mul({B, pool.pow(r2, n)}));
    return b.simp(pool.add({t1, t2}));
  }
  const mpq_class r = -p / 2;
  // A zero root must be turned away before the division by r below.
  if (r == 0) return refused("both characteristic roots are 0 (c_0 = c_1 = 0), so u(n) = 0 from n = 2 on");
  const ExprId rn = b.num(r);
  const ExprId gamma = b.simp(pool.add({u[1], b.neg(b.simp(pool.mul({u[0], rn})))}));
  // A double root gives (u(0) + cc·n)·r^n, with cc chosen to match u(1). For c = {4, −4, 1}, u(0)
  // = 1 and u(1) = 4, r = 2, gamma = 2 and cc = 1, so u(n) = (1 + n)·2^n.
  const ExprId cc = b.div(gamma, rn);
  const ExprId lin = b.simp(pool.add({u[0], pool.mul({cc, n})}));
  return b.simp(pool.mul({lin, pool.pow(rn, n)}));
}

}  // namespace quorvane
