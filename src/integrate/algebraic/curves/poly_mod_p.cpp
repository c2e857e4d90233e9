/*
 * Brings rationals and polynomials over Q down to a prime modulus and does polynomial arithmetic
 * there through FLINT. The arithmetic takes its modulus from the first operand and does not
 * compare it with the second's, so callers must keep them equal. Results are fresh polynomials;
 * operands are left unchanged.
 */
#include "integrate/algebraic/curves/poly_mod_p.hpp"

#include <string>

#include "integrate/field/modular_lift.hpp"
#include "modular/word_arith.hpp"

namespace quorvane {

std::expected<uint64_t, IntegrationError> checked_prime_modulus(uint64_t p) {
  if (p == 0) return std::unexpected(IntegrationError{IntegrationError::Kind::DivisionByZero});
  // The size test comes first, so the primality test runs only on values below 2^63.
  if (p >= (uint64_t(1) << 63) || !is_prime_u64(p))
    return std::unexpected(IntegrationError::not_implemented("arithmetic modulo " + std::to_string(p) +
                                                             ", which is not a prime below 2^63"));
  return p;
}

std::optional<uint64_t> rational_mod_p(const mpq_class& q, uint64_t p) { return mpq_mod_prime(q, p); }

std::optional<NmodPoly> qpoly_mod_p(const QPoly& a, uint64_t p) {
  NmodPoly out(p);
  if (!qpoly_mod_prime(a, out)) return std::nullopt;
  return out;
}

NmodPoly modp_poly(uint64_t p, const std::vector<uint64_t>& coeffs) {
  NmodPoly out(p);
  // A coefficient that reduces to zero at the top does not raise the degree: {1, 7} modulo 7 is
  // the constant 1.
  for (size_t i = 0; i < coeffs.size(); ++i) nmod_poly_set_coeff_ui(out.p, slong(i), coeffs[i] % p);
  return out;
}

std::vector<uint64_t> modp_coeffs(const NmodPoly& a) {
  // The length is the degree plus one, so the zero polynomial gives an empty vector.
  std::vector<uint64_t> out(size_t(nmod_poly_length(a.p)));
  for (size_t i = 0; i < out.size(); ++i) out[i] = nmod_poly_get_coeff_ui(a.p, slong(i));
  return out;
}

// The zero polynomial has degree −1.
int64_t modp_degree(const NmodPoly& a) { return nmod_poly_degree(a.p); }
bool modp_is_zero(const NmodPoly& a) { return nmod_poly_is_zero(a.p); }
// FLINT expects the evaluation point to be reduced already.
uint64_t modp_eval(const NmodPoly& a, uint64_t x) { return nmod_poly_evaluate_nmod(a.p, x % a.p->mod.n); }

NmodPoly modp_add(const NmodPoly& a, const NmodPoly& b) {
  NmodPoly r(a.p->mod.n);
  nmod_poly_add(r.p, a.p, b.p);
  return r;
}

NmodPoly modp_sub(const NmodPoly& a, const NmodPoly& b) {
  NmodPoly r(a.p->mod.n);
  nmod_poly_sub(r.p, a.p, b.p);
  return r;
}

NmodPoly modp_neg(const NmodPoly& a) {
  NmodPoly r(a.p->mod.n);
  nmod_poly_neg(r.p, a.p);
  return r;
}

NmodPoly modp_mul(const NmodPoly& a, const NmodPoly& b) {
  NmodPoly r(a.p->mod.n);
  nmod_poly_mul(r.p, a.p, b.p);
  return r;
}

std::pair<NmodPoly, uint64_t> modp_monic(const NmodPoly& a) {
  NmodPoly r(a.p->mod.n);
  // Zero has no leading coefficient to divide by, and FLINT aborts when asked to make it monic.
  if (nmod_poly_is_zero(a.p)) return {std::move(r), 0};
  nmod_poly_make_monic(r.p, a.p);
  return {std::move(r), nmod_poly_lead(a.p)[0]};
}

std::expected<std::pair<NmodPoly, NmodPoly>, IntegrationError> modp_divrem(const NmodPoly& a, const NmodPoly& b) {
  // Tested here because FLINT aborts on a zero divisor instead of returning an error.
  if (nmod_poly_is_zero(b.p)) return std::unexpected(IntegrationError{IntegrationError::Kind::DivisionByZero});
  NmodPoly q(a.p->mod.n), r(a.p->mod.n);
  nmod_poly_divrem(q.p, r.p, a.p, b.p);
  return std::pair{std::move(q), std::move(r)};
}

ModpXgcd modp_xgcd(const NmodPoly& a, const NmodPoly& b) {
  const uint64_t p = a.p->mod.n;
  ModpXgcd out{NmodPoly(p), NmodPoly(p), NmodPoly(p)};
  nmod_poly_xgcd(out.g.p, out.s.p, out.t.p, a.p, b.p);
  return out;
}

bool modp_squarefree(const NmodPoly& a) {
  if (nmod_poly_is_zero(a.p)) return false;
  NmodPoly d(a.p->mod.n), g(a.p->mod.n);
  nmod_poly_derivative(d.p, a.p);
  nmod_poly_gcd(g.p, a.p, d.p);
  // A repeated factor also divides the derivative. A p-th power such as x^p − 1 has derivative 0,
  // so the gcd is the polynomial itself and the answer is false; a nonzero constant gives gcd 1
  // and true.
  return nmod_poly_degree(g.p) == 0;
}

}  // namespace quorvane
