/*
 * Composes closed-form derivatives of the exponential-integral, Fresnel, dilogarithm and elliptic
 * functions as expression nodes. Each builder takes argument ids, interns the inner nodes first
 * and the enclosing ones after, and hands back ids in the same pool; nothing is evaluated.
 * Division is written as a power with exponent −1 and subtraction as a sum with a −1 product. The
 * elliptic partials build on the Δ helper, and the constants in π on the Γ(1/2) helper.
 */
#include "primitive/derivative_builders.hpp"

#include <variant>

namespace quorvane {

namespace {
ExprId reciprocal(ExprId u, ExprPool& p) {
  ExprId m1 = p.integer_i64(-1);
  return p.pow(u, m1);
}
}  // namespace

// The two factors stay apart, so a caller can splice them into its own product and no node for
// g(u)·u⁻¹ is interned here.
std::array<ExprId, 2> expint_factors(ExprId u, ExprPool& pool, std::string_view g) {
  ExprId gu = pool.func(g, {u});
  ExprId inv = reciprocal(u, pool);
  return {gu, inv};
}

ExprId sqrt_pi(ExprPool& pool) {
  ExprId half = pool.rational_i32(1, 2);
  return pool.func("gamma", {half});
}

ExprId over_sqrt_pi(int32_t k, ExprPool& pool) {
  ExprId c = pool.integer_i32(k);
  ExprId m1 = pool.integer_i64(-1);
  ExprId inv = pool.pow(sqrt_pi(pool), m1);
  return pool.mul({c, inv});
}

ExprId fresnel_integrand(std::string_view g, ExprId u, ExprPool& pool) {
  ExprId two = pool.integer_i64(2);
  ExprId u2 = pool.pow(u, two);
  ExprId half = pool.rational_i32(1, 2);
  ExprId pi = pool.pow(sqrt_pi(pool), two);
  ExprId arg = pool.mul({half, pi, u2});
  return pool.func(g, {arg});
}

// At u = 1/2 this is −log(1/2)·2, about 1.386.
ExprId dilog_derivative(ExprId u, ExprPool& pool) {
  ExprId m1 = pool.integer_i64(-1);
  ExprId t = pool.mul({m1, u});
  ExprId one = pool.integer_i64(1);
  ExprId s = pool.add({one, t});
  ExprId l = pool.func("log", {s});
  ExprId inv = reciprocal(u, pool);
  return pool.mul({m1, l, inv});
}

ExprId elliptic_delta(ExprId phi, ExprId m, ExprPool& pool) {
  ExprId sin_phi = pool.func("sin", {phi});
  ExprId two = pool.integer_i64(2);
  ExprId s2 = pool.pow(sin_phi, two);
  ExprId t = pool.mul({m, s2});
  ExprId m1 = pool.integer_i64(-1);
  ExprId a = pool.mul({m1, t});
  ExprId one = pool.integer_i64(1);
  ExprId b = pool.add({one, a});
  return pool.func("sqrt", {b});
}

std::array<ExprId, 3> elliptic_pi_partials(ExprId n, ExprId phi, ExprId m, ExprPool& pool) {
  // 1 − n sin²φ and Δ.
  ExprId sin_phi = pool.func("sin", {phi});
  ExprId two = pool.integer_i64(2);
  ExprId s2 = pool.pow(sin_phi, two);
  ExprId m1 = pool.integer_i64(-1);
  ExprId ns2 = pool.mul({m1, n, s2});
  ExprId one = pool.integer_i64(1);
  ExprId P = pool.add({one, ns2});
  ExprId delta = elliptic_delta(phi, m, pool);
  // sin 2φ and the three integrals.
  ExprId two_phi = pool.mul({two, phi});
  ExprId S = pool.func("sin", {two_phi});
  ExprId E = pool.func("EllipticE", {phi, m});
  ExprId F = pool.func("EllipticF", {phi, m});
  ExprId Pi = pool.func("EllipticPi", {n, phi, m});
  // 1 − m, m − n, n − 1, 1/n.
  ExprId neg_m = pool.mul({m1, m});
  ExprId M1 = pool.add({one, neg_m});
  ExprId neg_n = pool.mul({m1, n});
  ExprId D = pool.add({m, neg_n});
  ExprId N1 = pool.add({n, m1});
  ExprId I = pool.pow(n, m1);
  // ∂/∂φ.
  ExprId pd = pool.mul({P, delta});
  ExprId d_phi = pool.pow(pd, m1);
  // ∂/∂n.
  ExprId n2 = pool.pow(n, two);
  // The bracket is E + (m − n)/n·F + (n² − m)/n·Π − n·Δ·sin 2φ/(2P), divided by 2(n − 1)(m − n).
  // Its divisors leave it without a value at n = 0, n = 1 and n = m.
  ExprId Q = pool.add({n2, neg_m});
  ExprId two_p = pool.mul({two, P});
  ExprId inv_two_p = pool.pow(two_p, m1);
  ExprId T4 = pool.mul({m1, n, delta, S, inv_two_p});
  ExprId T2 = pool.mul({D, I, F});
  ExprId T3 = pool.mul({Q, I, Pi});
  ExprId num_n = pool.add({E, T2, T3, T4});
  ExprId den_n = pool.mul({two, N1, D});
  ExprId inv_den_n = pool.pow(den_n, m1);
  ExprId d_n = pool.mul({num_n, inv_den_n});
  // ∂/∂m.
  ExprId two_delta = pool.mul({two, delta});
  ExprId inv_two_delta = pool.pow(two_delta, m1);
  // The bracket is E − (1 − m)·Π − m·sin 2φ/(2Δ), over 2(1 − m)(m − n); D is the same node as in
  // ∂/∂n.
  ExprId T5 = pool.mul({m1, m, S, inv_two_delta});
  ExprId T6 = pool.mul({m1, M1, Pi});
  ExprId num_m = pool.add({E, T6, T5});
  ExprId den_m = pool.mul({two, M1, D});
  ExprId inv_den_m = pool.pow(den_m, m1);
  ExprId d_m = pool.mul({num_m, inv_den_m});
  return {d_phi, d_n, d_m};
}

std::optional<int64_t> positive_integer_arg(ExprId id, const ExprPool& pool) {
  const auto* i = std::get_if<node::Integer>(&pool.node(id));
  // The range test must come before to_i64: 2^63 is an Integer node but does not fit, so it gives
  // no value, as do 0 and −3 further down.
  if (!i || !i->value.fits_i64()) return std::nullopt;
  int64_t n = i->value.to_i64();
  if (n < 1) return std::nullopt;
  return n;
}

}  // namespace quorvane
