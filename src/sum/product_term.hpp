#pragma once
// Products of terms that are rational functions of the index k whose numerator
// and denominator split into linear factors over the integers: the common
// front half (the term as an element of Q(k), cleared denominators) and the
// indefinite product P(k) with P(k+1) = t(k)·P(k), in gamma closed form.
#include <expected>
#include <utility>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"
#include "poly/unipoly.hpp"
#include "sum/errors.hpp"
#include "sum/qfrac.hpp"

namespace quorvane {

struct ClearedPoly {
  UniPoly P;    // integer coefficients, P = L·p
  mpz_class L;  // the lcm of the coefficient denominators of p (1 for p = 0)
};

std::expected<QFrac, ProductErrorKind> product_term_to_fraction(ExprPool& pool, ExprId t, ExprId k);
ClearedPoly clear_denominators(const QPoly& p, ExprId k);
// The factorisation of P, checked to expand back to P.
std::expected<UniPolyFactorization, ProductErrorKind> factor_cleared(const UniPoly& P);
std::expected<ExprId, ProductErrorKind> indefinite_factor_product(ExprPool& pool, const UniPolyFactorization& F,
                                                                  ExprId k);
std::expected<DerivedExpr, ProductErrorKind> product_indefinite(ExprPool& pool, ExprId t, ExprId k);

// Whether a refusal is the one for a symbol other than k in the term.
bool is_free_symbol_refusal(const ProductErrorKind& e);

// Shared by the product builders: number nodes, x^e, and the simplified value.
ExprId rational_node(ExprPool& pool, const mpq_class& q);
ExprId power_node(ExprPool& pool, ExprId base, ExprId exp);
ExprId simplified(ExprPool& pool, ExprId e);
// Appends c^(count·m) for a constant factor c of multiplicity m: nothing for
// c = 1, (−1)^count (m odd) or nothing (m even) for c = −1.
void collect_constant_power(ExprPool& pool, const mpz_class& c, uint32_t m, ExprId count, std::vector<ExprId>& out);
// The simplified product of the collected factors (1 when there are none).
ExprId simplified_product(ExprPool& pool, std::vector<ExprId> factors);

}  // namespace quorvane
