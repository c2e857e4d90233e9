/*
 * Decides in exact rationals whether a symbol's domain admits a sample, rounding it for integer
 * symbols instead of rejecting it.
 */
#include "definite/parameter_samples.hpp"

namespace quorvane {

namespace {

mpq_class nearest_integer(const mpq_class& v) {
  mpz_class r;
  // Flooring |v| + 1/2 and restoring the sign afterwards keeps halves symmetric: −5/2 gives 3,
  // then −3, where flooring v + 1/2 would give −2.
  const mpq_class half = abs(v) + mpq_class(1, 2);
  mpz_fdiv_q(r.get_mpz_t(), half.get_num_mpz_t(), half.get_den_mpz_t());
  return v < 0 ? mpq_class(-r) : mpq_class(r);
}

}  // namespace

std::optional<mpq_class> admitted_value(ExprId s, const mpq_class& v, const ExprPool& pool) {
  switch (std::get<node::Symbol>(pool.node(s)).domain) {
    case Domain::Positive: return v > 0 ? std::optional(v) : std::nullopt;
    case Domain::NonNegative: return v >= 0 ? std::optional(v) : std::nullopt;
    case Domain::NonZero: return v != 0 ? std::optional(v) : std::nullopt;
    case Domain::Integer: return nearest_integer(v);
    default: return v;
  }
}

}  // namespace quorvane
