/*
 * Arithmetic, gcds, division and factorisation of integer polynomials in one variable, handed to
 * FLINT in whole calls that cannot be interrupted. The costly operations therefore follow one
 * order: check the operands and the size of a dense result, price the call from lengths and
 * coefficient bits, charge the budget, and only then enter FLINT. Broken preconditions end in
 * fatal, while gcd and pseudo_divrem report differing variables by an absent result and the
 * factorisers return an error kind.
 */
#include "poly/unipoly.hpp"

#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include <cstdlib>

#include "base/internal_error.hpp"
#include "poly/coefficient_terms.hpp"
#include "budget/budget_step.hpp"
#include "flint/poly_cost.hpp"
#include "flint/poly_factor.hpp"
#include "poly/nmod_factor.hpp"
#include "poly/nmod_poly.hpp"
#include "poly/size_limits.hpp"

namespace quorvane {

namespace {

void require_same_var(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var) fatal("UniPoly arithmetic requires both operands to share the same variable");
}

// The length counts coefficients, so it is the degree plus one.
void require_dense_size(uint64_t length) {
  if (length > kMaxDenseLength) fatal("UniPoly: result beyond the dense size limit");
}

// FLINT negates the bit count when some coefficient is negative; only its magnitude matters for
// pricing.
int64_t max_bits(const FmpzPoly& p) { return std::abs(fmpz_poly_max_bits(p.get())); }

// Each product, power, gcd and division below is one FLINT call that no poll
// reaches (a power of a polynomial of 10^6 coefficients takes seconds): it is
// priced first, and refused past the step limit or past the wall time left;
// a cancel stops it before it starts.
void charge(double estimated_steps) {
  budget_poll();
  charge_unstoppable_call_or_throw(estimated_steps);
}

void charge_product(const FmpzPoly& a, const FmpzPoly& b) {
  charge(product_steps(a.length(), max_bits(a), b.length(), max_bits(b)));
}

void charge_gcd(const FmpzPoly& a, const FmpzPoly& b) {
  charge(gcd_steps(a.length(), b.length(), std::max(max_bits(a), max_bits(b))));
}

// The product, the gcd, and the division of the one by the other (priced as a second product).
double lcm_steps(const FmpzPoly& a, const FmpzPoly& b) {
  const double product = product_steps(a.length(), max_bits(a), b.length(), max_bits(b));
  return 2 * product + gcd_steps(a.length(), b.length(), std::max(max_bits(a), max_bits(b)));
}

}  // namespace

// Index i holds the coefficient of x^i, so {-1, 0, 1} is x^2 - 1. Zeros at the end of the list do
// not raise the degree but do count towards the size check.
UniPoly UniPoly::from_coefficients(const std::vector<int64_t>& coefficients, ExprId var) {
  require_dense_size(coefficients.size());
  FmpzPoly p;
  for (size_t i = 0; i < coefficients.size(); ++i) fmpz_poly_set_coeff_si(p.get(), slong(i), coefficients[i]);
  return UniPoly(std::move(p), var);
}

mpz_class UniPoly::leading_coeff() const {
  // The zero polynomial has no leading term to index.
  if (is_zero()) return 0;
  return integer_from_fmpz(poly.coeff(uint64_t(degree())));
}

// Addition and subtraction are linear in the size of the operands and are not charged.
UniPoly UniPoly::add(const UniPoly& a, const UniPoly& b) {
  require_same_var(a, b);
  FmpzPoly r;
  fmpz_poly_add(r.get(), a.poly.get(), b.poly.get());
  return UniPoly(std::move(r), a.var);
}

UniPoly UniPoly::sub(const UniPoly& a, const UniPoly& b) {
  require_same_var(a, b);
  FmpzPoly r;
  fmpz_poly_sub(r.get(), a.poly.get(), b.poly.get());
  return UniPoly(std::move(r), a.var);
}

UniPoly UniPoly::mul(const UniPoly& a, const UniPoly& b) {
  require_same_var(a, b);
  charge_product(a.poly, b.poly);
  return UniPoly(FmpzPoly::mul(a.poly, b.poly), a.var);
}

UniPoly UniPoly::pow(const UniPoly& p, uint32_t e) {
  // A cube-degree input to the fourth power has 3·4 + 1 = 13 coefficients. Constants skip this
  // check because their powers stay constant; the growth of their value is bounded by
  // power_size_ok below, which lets the two-bit constant 2 through up to e = 2^25.
  if (p.degree() > 0) require_dense_size(uint64_t(p.degree()) * e + 1);
  const uint64_t bits = uint64_t(std::abs(fmpz_poly_max_bits(p.poly.get())));
  if (!power_size_ok(bits, uint64_t(p.poly.length()), e, double(std::max<int64_t>(p.degree(), 0)) * e + 1))
    fatal("UniPoly::pow: result beyond the size limit");
  charge(power_steps(p.poly.length(), int64_t(bits), e));
  FmpzPoly r;
  fmpz_poly_pow(r.get(), p.poly.get(), e);
  return UniPoly(std::move(r), p.var);
}

std::optional<UniPoly> UniPoly::gcd(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var) return std::nullopt;
  charge_gcd(a.poly, b.poly);
  return UniPoly(FmpzPoly::gcd(a.poly, b.poly), a.var);
}

UniPoly UniPoly::lcm(const UniPoly& a, const UniPoly& b) {
  require_same_var(a, b);
  // With one operand zero the gcd is the other operand and the lcm is 0. With both zero the gcd is
  // 0 too, and the division below would have a zero divisor.
  if (a.is_zero() && b.is_zero()) fatal("UniPoly::lcm of two zero polynomials");
  charge(lcm_steps(a.poly, b.poly));
  FmpzPoly prod = FmpzPoly::mul(a.poly, b.poly);
  FmpzPoly g = FmpzPoly::gcd(a.poly, b.poly);
  return UniPoly(FmpzPoly::div(prod, g), a.var);
}

// Division without fractions: with c the leading coefficient of b, c^d·a = q·b + r. The power d is
// not returned, so q and r belong to a scaled a. For x^2 by 2x + 1, d is 2 and 4x^2 = (2x - 1)(2x
// + 1) + 1.
std::optional<std::pair<UniPoly, UniPoly>> UniPoly::pseudo_divrem(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var) return std::nullopt;
  if (b.is_zero()) fatal("UniPoly::pseudo_divrem: division by the zero polynomial");
  charge(pseudo_division_steps(a.poly.length(), max_bits(a.poly), b.poly.length(), max_bits(b.poly)));
  FmpzPoly q, r;
  ulong d = 0;
  fmpz_poly_pseudo_divrem(q.get(), r.get(), &d, a.poly.get(), b.poly.get());
  return std::make_pair(UniPoly(std::move(q), a.var), UniPoly(std::move(r), a.var));
}

// Divides by the gcd with the derivative until that gcd is constant. (x - 1)^3 has gcd (x - 1)^2
// with its derivative, which leaves x - 1; the next round finds a constant gcd and stops. The
// integer content is not normalised: 2(x - 1) comes back unchanged.
UniPoly UniPoly::squarefree_part() const {
  if (is_zero() || degree() <= 0) return clone();
  FmpzPoly q = poly.clone();
  for (;;) {
    FmpzPoly d = q.derivative();
    if (d.is_zero()) break;
    charge_gcd(q, d);
    FmpzPoly g = FmpzPoly::gcd(q, d);
    if (g.degree() < 1) break;
    // The exact division is priced as a product of the same operands.
    charge_product(q, g);
    q = FmpzPoly::div(q, g);
  }
  return UniPoly(std::move(q), var);
}

// Repeated factors are dropped once, after the last lcm: x^2 and x(x + 1) give x^2(x + 1), then
// x(x + 1). The argument var serves the empty list alone, whose lcm is 1. At most one entry may be
// zero, since lcm refuses two zeros.
UniPoly squarefree_lcm(ExprId var, const std::vector<UniPoly>& polys) {
  if (polys.empty()) return UniPoly::from_coefficients({1}, var);
  UniPoly acc = polys.front().clone();
  // Each lcm is priced alone; a long list of them is held to the step limit
  // as a whole (10^5 distinct quadratics ran 23 s to an lcm of degree 2·10^5).
  WorkMeter meter;
  for (size_t i = 1; i < polys.size(); ++i) {
    meter.charge(lcm_steps(acc.poly, polys[i].poly));
    acc = UniPoly::lcm(acc, polys[i]);
  }
  return acc.squarefree_part();
}

std::expected<UniPolyFactorization, FactorErrorKind> UniPoly::factor_z() const {
  if (is_zero()) return std::unexpected(FactorErrorKind::ZeroPolynomial);
  budget_step_or_throw();
  auto f = factor_charged(poly, budget_step_or_throw, charge_unstoppable_call_or_throw);
  // Asked before the result is looked at, so a spent budget is not reported as FlintFailure.
  budget_step_or_throw();
  if (!f) return std::unexpected(FactorErrorKind::FlintFailure);
  UniPolyFactorization out;
  out.unit = integer_from_fmpz(f->content);
  for (auto& [g, m] : f->factors) out.factors.emplace_back(UniPoly(std::move(g), var), m);
  return out;
}

// Starts from the unit, so an empty factor list expands to that constant; unit -2 with the factor
// x - 1 twice gives -2x^2 + 4x - 2.
UniPoly UniPolyFactorization::expand(ExprId var) const {
  FmpzPoly r;
  r.set_coeff(0, unit);
  for (const auto& [g, m] : factors) {
    UniPoly pw = UniPoly::pow(g, m);
    charge_product(r, pw.poly);
    r = FmpzPoly::mul(r, pw.poly);
  }
  return UniPoly(std::move(r), var);
}

// The expansion is labelled with p's own variable, so the comparison rests on the coefficients,
// sign and content included.
bool UniPolyFactorization::verify(const UniPoly& p) const { return expand(p.var) == p; }

std::expected<UniPolyFactorModP, FactorErrorKind> factor_univariate_mod_p(const std::vector<int64_t>& coefficients,
                                                                          uint64_t modulus) {
  budget_step_or_throw();
  if (modulus < 2) return std::unexpected(FactorErrorKind::ModulusTooSmall);
  // FLINT's factoriser assumes a prime modulus and may abort otherwise.
  if (!n_is_prime(modulus)) return std::unexpected(FactorErrorKind::FlintFailure);
  if (coefficients.size() > kMaxDenseLength) return std::unexpected(FactorErrorKind::FlintFailure);
  NmodPoly in(modulus);
  const __int128 m = __int128(modulus);
  for (size_t i = 0; i < coefficients.size(); ++i) {
    // C++ remainders take the sign of the dividend: -7 modulo 5 gives -2, then 3 after adding 5. A
    // modulus may fill 64 bits, hence the 128-bit arithmetic.
    __int128 r = ((__int128(coefficients[i]) % m) + m) % m;
    nmod_poly_set_coeff_ui(in.p, slong(i), ulong(r));
  }
  UniPolyFactorModP out{{}, modulus};
  // The zero polynomial has no factorisation; a constant has no factors.
  if (nmod_poly_degree(in.p) < 1) return out;
  NmodFactors fac;
  factor_mod_p_in_stages(fac.f, in.p);
  budget_step_or_throw();
  const slong num = fac.f->num > 0 ? fac.f->num : 0;
  for (slong j = 0; j < num; ++j) {
    NmodPoly g(modulus);
    nmod_poly_factor_get_poly(g.p, fac.f, j);
    std::vector<uint64_t> cs;
    // Coefficients run from the constant term up. The factors are monic and the result has no
    // field for the input's leading coefficient: 2x + 2 modulo 5 yields just x + 1.
    for (slong k = 0; k <= nmod_poly_degree(g.p); ++k) cs.push_back(nmod_poly_get_coeff_ui(g.p, k));
    out.factors.emplace_back(std::move(cs), uint32_t(fac.f->exp[j]));
  }
  return out;
}

ExprId UniPoly::to_expr(ExprPool& pool) const { return expr_from_coefficients(coefficients(), var, pool); }

std::string UniPoly::to_string() const {
  if (is_zero()) return "0";
  char* s = fmpz_poly_get_str_pretty(poly.get(), "x");
  if (s == nullptr) return "0";
  // FLINT allocated the text, so it is copied before being released with FLINT's own free.
  std::string out(s);
  flint_free(s);
  return out;
}

}  // namespace quorvane
