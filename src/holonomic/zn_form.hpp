#pragma once
// A polynomial of Q(n)[k] written as factor(n) * P(k, n), P with integer
// coefficients and content 1, so that gcds and exact divisions over Z[n][k]
// run in FLINT's multivariate arithmetic without fractions.
#include <memory>
#include <optional>

#include "holonomic/qn_poly.hpp"
#include "poly/fmpz_mpoly.hpp"

namespace quorvane::holonomic {

struct ZnForm {
  std::unique_ptr<FmpzMpoly> poly;  // variables (k, n)
  RatUniFrac factor;
};

ZnForm zn_form(const QnPoly& p);
// P read back as a polynomial in k with polynomial coefficients in n.
QnPoly qnpoly_from_zn(const FmpzMpoly& p);
// gcd over Z[n][k] (positive leading term); zero when both are zero.
std::unique_ptr<FmpzMpoly> zn_gcd(const FmpzMpoly& a, const FmpzMpoly& b);
// Exact quotient, absent when b does not divide a.
std::unique_ptr<FmpzMpoly> zn_divides(const FmpzMpoly& a, const FmpzMpoly& b);
// Degree in k (-1 for zero).
int64_t zn_degree_k(const FmpzMpoly& p);

}  // namespace quorvane::holonomic
