#include "integrate/algebraic/sqrt/quadratic.hpp"

#include <gmpxx.h>

#include "integrate/algebraic/sqrt/weights.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

ExprId num(ExprPool& p, const mpq_class& v) { return p.from_rational(v); }
ExprId root(ExprPool& p, const mpq_class& v) { return p.func("sqrt", {p.from_rational(v)}); }
ExprId inverse(ExprPool& p, ExprId e) { return p.pow(e, p.integer_i32(-1)); }

// P = a·x² + b·x + c and the pieces every form shares.
struct Quadratic {
  mpq_class a, b, c;
  ExprId p, s, x;
  mpq_class disc() const { return b * b - 4 * a * c; }
  ExprId derivative(ExprPool& pool) const {  // L = P' = 2ax + b
    const ExprId ax = pool.mul({num(pool, 2 * a), x});
    return pool.add({ax, num(pool, b)});
  }
  bool nowhere_positive() const { return a < 0 && disc() <= 0; }
};

// ∫ √P = L·s/(4a) + (4ac − b²)/(8a)·J0; the J0 term vanishes for a square P.
std::optional<ExprId> sqrt_integral(const Quadratic& q, const QPoly& coeffs, ExprPool& pool) {
  const ExprId first = pool.mul({num(pool, 1 / (4 * q.a)), q.derivative(pool), q.s});
  if (q.disc() == 0) return first;
  auto j0 = quadratic_j0(coeffs, q.s, q.x, pool);
  if (!j0) return std::nullopt;
  const ExprId second = pool.mul({num(pool, -q.disc() / (8 * q.a)), *j0});
  return pool.add({first, second});
}

// ∫ Pⁿ·√P for n = −1, 0, 1, with its step (before P, after the form).
std::optional<ExprId> power_integral(int64_t n, const Quadratic& q, const QPoly& coeffs, ExprPool& pool,
                                     std::vector<RewriteStep>& steps) {
  std::optional<ExprId> r;
  std::string_view rule;
  if (n == -1) {
    r = quadratic_j0(coeffs, q.s, q.x, pool);
    rule = "alg_j0_quad";
  } else if (n == 0) {
    r = sqrt_integral(q, coeffs, pool);
    rule = "alg_sqrt_quad_base";
  } else if (n == 1) {
    // ∫ P^(3/2) = L·P·√P/(8a) + 3(4ac − b²)/(16a)·∫ √P.
    auto half = sqrt_integral(q, coeffs, pool);
    if (half) {
      const ExprId first = pool.mul({num(pool, 1 / (8 * q.a)), q.derivative(pool), q.p, q.s});
      const ExprId second = pool.mul({num(pool, -3 * q.disc() / (16 * q.a)), *half});
      r = pool.add({first, second});
    }
    rule = "alg_p_3_2_quad";
  }
  if (r) push_step(steps, RewriteStep{rule, q.p, *r, {}});
  return r;
}

}  // namespace

std::optional<ExprId> quadratic_j0(const QPoly& coeffs, ExprId s, ExprId x, ExprPool& pool) {
  const mpq_class &a = coeffs[2], &b = coeffs[1], &c = coeffs[0];
  const mpq_class disc = b * b - 4 * a * c;
  const ExprId ax = pool.mul({num(pool, 2 * a), x});
  const ExprId l = pool.add({ax, num(pool, b)});
  if (a < 0) {
    if (disc <= 0) return std::nullopt;
    // P > 0 only between the roots, where −L/√disc runs over (−1, 1).
    const ExprId arg = pool.mul({num(pool, -1), l, inverse(pool, root(pool, disc))});
    return pool.mul({inverse(pool, root(pool, -a)), pool.func("asin", {arg})});
  }
  if (disc < 0) {
    const ExprId arg = pool.mul({l, inverse(pool, root(pool, -disc))});
    return pool.mul({inverse(pool, root(pool, a)), pool.func("asinh", {arg})});
  }
  if (disc == 0) {
    // P = L²/(4a): 1/√P = sign(L)·2√a/|L|, and L/s is that sign over √a, constant on each side of the root.
    const ExprId square = pool.pow(l, pool.integer_i32(2));
    return pool.mul({num(pool, 1 / (4 * a)), l, inverse(pool, s), pool.func("log", {square})});
  }
  // Two real roots: 2√a·s + L keeps one sign on each side (its product with
  // L − 2√a·s is disc > 0), so the logarithm of its square is real on both.
  const ExprId twice_root = pool.mul({pool.integer_i32(2), root(pool, a), s});
  const ExprId arg = pool.add({twice_root, l});
  const ExprId square = pool.pow(arg, pool.integer_i32(2));
  return pool.mul({inverse(pool, pool.mul({pool.integer_i32(2), root(pool, a)})), pool.func("log", {square})});
}

std::expected<ExprId, IntegrationError> integrate_sqrt_quadratic(ExprId b, ExprId p, ExprId s, ExprId x,
                                                                 ExprPool& pool, std::vector<RewriteStep>& steps) {
  auto coeffs = integer_polynomial(p, x, pool, 2);
  if (!coeffs || coeffs->size() != 3)
    return std::unexpected(IntegrationError::not_implemented("quadratic radicand extraction failed"));
  const Quadratic q{(*coeffs)[2], (*coeffs)[1], (*coeffs)[0], p, s, x};
  if (q.nowhere_positive())
    return std::unexpected(IntegrationError::not_implemented(
        "∫ B(x)·sqrt(quadratic): the radicand " + message_text(pool, p) + " is positive nowhere on the real line"));
  if (is_free_of(b, x, pool)) {
    auto half = sqrt_integral(q, *coeffs, pool);
    if (half) {
      const ExprId r = pool.mul({b, *half});
      push_step(steps, RewriteStep{"alg_const_sqrt_quad", b, r, {}});
      return r;
    }
  }
  if (auto w = polynomial_weight(b, x, pool, 1); w && w->size() == 2) {
    // ∫ x·√P = P·√P/(3a) − b/(2a)·∫ √P.
    const mpq_class &b0 = (*w)[0], &b1 = (*w)[1];
    if (auto half = sqrt_integral(q, *coeffs, pool)) {
      const ExprId first = pool.mul({num(pool, b1 / (3 * q.a)), p, s});
      const mpq_class rest = b0 - b1 * q.b / (2 * q.a);
      const ExprId r = rest == 0 ? first : pool.add({first, pool.mul({num(pool, rest), *half})});
      push_step(steps, RewriteStep{"alg_linear_sqrt_quad", b, r, {}});
      return r;
    }
  }
  if (auto w = radicand_power(b, p, x, pool)) {
    if (auto r = power_integral(w->n, q, *coeffs, pool, steps)) return w->factor ? pool.mul({*w->factor, *r}) : *r;
  }
  return std::unexpected(
      IntegrationError::not_implemented("∫ B(x)·sqrt(quadratic): B = " + message_text(pool, b) + " not handled"));
}

}  // namespace quorvane
