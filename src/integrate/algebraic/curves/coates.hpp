#pragma once
// Cantor's composition and reduction on Y² = Q(X), Q monic of odd degree
// 2g + 1, keeping the functions that every step divides out: adding points
// one at a time to a Mumford pair (u, v) and reducing after each addition
// writes the divisor added so far as
//   (divisor of u, v) + div(vertical · Π (Y − line) / denominator)
// up to multiples of the point at infinity. Once (u, v) is the identity the
// product is a function with exactly the divisor that was added.
#include <gmpxx.h>

#include <cstdint>
#include <vector>

#include "poly/qpoly.hpp"

namespace quorvane {

struct CoatesState {
  QPoly u = poly_one();  // monic
  QPoly v;               // v² ≡ Q modulo u
  QPoly vertical = poly_one();
  QPoly denominator = poly_one();
  std::vector<QPoly> lines;  // each stands for the function Y − line(X)
  const QPoly* curve = nullptr;
  int64_t genus = 0;
};

// The polynomial x − a.
QPoly linear_factor(const mpq_class& a);
// q(c·x): coefficient i times c^i, trimmed.
QPoly poly_scale_variable(const QPoly& q, const mpq_class& c);

// Adds the point (X0, Y0) of the curve and reduces; false when a division
// that must be exact is not (the state is then unusable).
bool coates_add_point(CoatesState& s, const mpq_class& X0, const mpq_class& Y0);
// Adds (X0, Y0) to (u, v) without reducing.
bool coates_compose(CoatesState& s, const mpq_class& X0, const mpq_class& Y0);
// Reduces until deg u ≤ g, recording each function (Y − v)/u′ divided out.
bool coates_reduce(CoatesState& s);
// Drops the point over X0 from (u, v); the caller knows u(X0) = 0.
void coates_remove_point(CoatesState& s, const mpq_class& X0);

}  // namespace quorvane
