#pragma once
// Puiseux expansions of the branches of F(x, y) = 0 above x = 0 with rational
// coefficients, by the Newton-polygon method; and factorisation over Q.
#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "poly/qpoly.hpp"

namespace quorvane {

struct CurveTerm {
  uint32_t x_exp;
  uint32_t y_exp;
  mpq_class coeff;
};

struct PuiseuxTerm {
  mpq_class exponent;
  mpq_class coefficient;
  bool operator==(const PuiseuxTerm&) const = default;
};

struct PuiseuxBranch {
  std::vector<PuiseuxTerm> terms;
  uint64_t ramification;
  std::optional<mpq_class> order;  // absent: the branch is exact
};

// Key (x-exponent, y-exponent) → nonzero coefficient.
using PuiseuxPoly = std::map<std::pair<mpq_class, uint32_t>, mpq_class>;

std::vector<PuiseuxBranch> puiseux_expansions(const std::vector<CurveTerm>& terms, uint32_t order);
mpz_class binomial_integer(uint32_t n, uint32_t k);
// Distinct rational roots: 0 first when it is one, then in divisor-candidate order.
std::vector<mpq_class> qpoly_rational_roots(const QPoly& c);

// Distinct monic irreducible factors over Q with their degrees; x last when it divides p.
std::vector<std::pair<QPoly, uint64_t>> qpoly_factor(const QPoly& p);
std::vector<std::pair<QPoly, uint64_t>> qpoly_factor_flint(const QPoly& c);

}  // namespace quorvane
