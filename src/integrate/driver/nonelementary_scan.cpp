#include "integrate/driver/nonelementary_scan.hpp"

#include <absl/container/flat_hash_set.h>

#include <string>
#include <vector>

#include "integrate/expr/inspection.hpp"
#include "integrate/expr/predicates.hpp"
#include "integrate/driver/recognisers.hpp"
#include "integrate/rational/rational_integrate.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

namespace {

constexpr std::string_view kSpecialQuotient =
    " divided by a polynomial gives a special-function integral (Ei/Si/Ci/Shi/Chi), which is not elementary "
    "(Liouville's theorem)";

// What the scan of a product has met so far.
struct ScanRecord {
  std::optional<std::string> special_factor;
  std::optional<LogIntegralHit> log_integral;
  bool polynomial = false;
  std::vector<ExprId> denominators;
};

// The verdict holds for every value of the parameters only when the factors
// that carry x carry no parameter: with b·x + 1 or exp(b·x) a zero b would
// leave an elementary integrand.
bool only_symbol_is(ExprId e, ExprId x, const ExprPool& pool) {
  absl::flat_hash_set<ExprId> symbols;
  collect_symbols(e, pool, symbols);
  return symbols.size() == 1 && symbols.contains(x);
}

// The coefficient of x in u is certainly not zero: u = a·x + b with a a
// number decided to be nonzero (with a = 0, exp(u) or log(u)
// would be a constant and the integrand elementary).
bool has_nonzero_slope(ExprId u, ExprId x, ExprPool& pool) {
  const std::optional<LinearForm> lin = linear_coefficients(u, x, pool);
  return lin && is_certainly_nonzero_constant(lin->a, pool);
}

bool is_special_call(ExprId m, ExprId x, ExprPool& pool) {
  const auto* c = std::get_if<node::Func>(&pool.node(m));
  if (!c || c->args.size() != 1 || !special_integral_name(pool.head(m))) return false;
  const ExprId u = c->args[0];
  return has_nonzero_slope(u, x, pool);
}

// A polynomial of degree at least 1, read exactly: (x + 1)² − x² − 2x is the
// constant 1 whatever its shape. Coefficients that are not rational, or a
// degree past the conversion's limit, leave it unproven.
bool is_nonconstant_polynomial(ExprId base, ExprId x, ExprPool& pool) {
  if (!is_polynomial_in(base, x, pool)) return false;
  auto r = expr_to_q_fraction(base, x, pool);
  if (!r || !*r) return false;
  return qpoly_degree(qpoly_trimmed((*r)->second)) == 0 && qpoly_degree(qpoly_trimmed((*r)->first)) >= 1;
}

// Records factor m; false when the scan is to be abandoned.
bool record_factor(ExprId m, ExprId x, ExprPool& pool, ScanRecord& r) {
  // A constant factor that may be 0 (a parameter a) could make the integrand 0.
  if (is_free_of(m, x, pool)) return is_certainly_nonzero_constant(m, pool);
  if (!only_symbol_is(m, x, pool)) return false;
  if (is_special_call(m, x, pool)) {
    if (r.special_factor) return false;
    r.special_factor = message_text(pool, m);
    return true;
  }
  const auto* w = std::get_if<node::Pow>(&pool.node(m));
  if (!w) return false;
  const std::optional<int64_t> k = small_integer_value(w->exp, pool);
  if (!k || *k >= 0) return false;
  const ExprId base = w->base;
  if (auto hit = log_integral_detector(m, x, pool)) {
    if (r.log_integral || !has_nonzero_slope(hit->u, x, pool)) return false;
    r.log_integral = std::move(hit);
    return true;
  }
  if (!is_nonconstant_polynomial(base, x, pool)) return false;
  r.polynomial = true;
  const ExprId magnitude = pool.integer(BigInt(-mpz_class(static_cast<long>(*k))));
  r.denominators.push_back(pool.pow(base, magnitude));
  return true;
}

}  // namespace

std::optional<IntegrationError> nonelementary_verdict(ExprId f, ExprId x, ExprPool& pool) {
  // A lone negative power of a logarithm is the one-factor case of the scan.
  const std::vector<ExprId> factors = integer_power_factors(f, pool);
  ScanRecord r;
  for (ExprId factor : factors)
    if (!record_factor(factor, x, pool, r)) return std::nullopt;
  if (r.special_factor && r.polynomial)
    return IntegrationError::non_elementary(*r.special_factor + std::string(kSpecialQuotient));
  if (!r.log_integral) return std::nullopt;
  if (!r.denominators.empty()) {
    // D/u free of x: f is a multiple of u'/(u·log(u)^n), elementary by
    // substitution. Decided exactly; what cannot be read exactly is no verdict.
    const ExprId D = r.denominators.size() == 1 ? r.denominators[0] : pool.mul(r.denominators);
    auto d = expr_to_q_fraction(D, x, pool);
    auto u = expr_to_q_fraction(r.log_integral->u, x, pool);
    if (!d || !*d || !u || !*u) return std::nullopt;
    const auto& [dn, dd] = **d;
    const auto& [un, ud] = **u;
    if (!qpoly_product_fits(dn, ud) || !qpoly_product_fits(dd, un)) return std::nullopt;
    if (proportionality_factor(qpoly_trimmed(qpoly_mul(dn, ud)), qpoly_trimmed(qpoly_mul(dd, un)))) return std::nullopt;
  }
  return IntegrationError::non_elementary(std::move(r.log_integral->message));
}

}  // namespace quorvane
