#pragma once
// Gosper's normal form of a ratio in Q(n)(k) and the degree bound of the
// polynomial solutions of Gosper's equation, shared by creative telescoping
// and the indefinite-sum code.
#include <optional>
#include <vector>

#include "holonomic/qn_poly.hpp"

namespace quorvane::holonomic {

// a0/b0 = kappa * (A/B) * C(k+1)/C(k) with gcd(A(k), B(k+h)) = 1 for every
// integer h >= 0 when `complete`; A and B monic in k.
struct GosperForm {
  QnPoly a, b, c;
  RatUniFrac kappa;
  bool complete = false;
};

// The irreducible factors of positive degree in k, over Q(n); absent when the
// factorisation is unavailable.
std::optional<std::vector<QnPoly>> irreducible_k_factors(const QnPoly& p);

// The integers h >= 0 with gcd(a(k), b(k+h)) of positive degree, ascending;
// absent when the factorisation that finds them is unavailable.
std::optional<std::vector<int64_t>> shift_set(const QnPoly& a, const QnPoly& b);

// a0 and b0 nonzero.
GosperForm gosper_form(const QnPoly& a0, const QnPoly& b0);

// The largest degree a polynomial X can have with a(k)*X(k+1) - bm(k)*X(k) of
// degree at most rhs_degree (a, bm not both zero); -1 when only X = 0 fits.
int64_t gosper_degree_bound(const QnPoly& a, const QnPoly& bm, int64_t rhs_degree);

}  // namespace quorvane::holonomic
