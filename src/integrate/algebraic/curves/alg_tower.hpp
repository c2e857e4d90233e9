#pragma once
// Exact arithmetic in the small towers Q ⊂ K = Q[t]/(c) ⊂ K(y), y² = d, in
// which the places of y² = P over irrational points live, and one primitive
// element θ of the top field, so that every coordinate and every residue
// becomes a polynomial in θ and, through its coefficients, a vector of
// rationals.
//
// A modulus is checked once, when it is made: the zero polynomial is refused
// with the coded division-by-zero error, so no reduction below can divide by
// zero. The operations do not test irreducibility; callers that need a field
// verify the relations they rely on.
#include <gmpxx.h>

#include <expected>
#include <optional>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

class TowerModulus {
 public:
  static std::expected<TowerModulus, IntegrationError> make(const QPoly& m);
  const QPoly& poly() const { return m_; }
  int64_t degree() const { return qpoly_degree(m_); }

 private:
  explicit TowerModulus(QPoly m) : m_(std::move(m)) {}
  QPoly m_;
};

QPoly tower_rem(const QPoly& p, const TowerModulus& m);
QPoly tower_mul(const QPoly& a, const QPoly& b, const TowerModulus& m);
// f(x) for f over Q and x in Q[θ]/(m), by Horner's rule reduced at each step.
QPoly tower_eval(const QPoly& f, const QPoly& x, const TowerModulus& m);
// A zero divisor of Q[θ]/(m) (gcd(x, m) not constant, x = 0 included) has no
// inverse: refused with the coded division-by-zero error.
std::expected<QPoly, IntegrationError> tower_inv(const QPoly& x, const TowerModulus& m);
// The norm of x from Q[θ]/(m) to Q: the determinant of multiplication by x.
mpq_class tower_norm(const QPoly& x, const TowerModulus& m);

// a + b·y in K(y), a and b reduced modulo c.
struct TowerElement {
  QPoly a, b;
};

// 2n rationals: the coefficients of a at 0 … n−1, of b at n … 2n−1.
std::vector<mpq_class> tower_coordinates(const TowerElement& e, int64_t n);
// x with Σ xᵢ·columns[i] = r; none when the columns are dependent.
std::optional<std::vector<mpq_class>> tower_solve(const std::vector<std::vector<mpq_class>>& columns,
                                                  const std::vector<mpq_class>& r);

// θ = y + k·t for the first k in 0 … 8 whose powers 1 … θ^(2n−1) are
// independent, n = deg c: its monic minimal polynomial of degree 2n and t
// and y as polynomials in θ. Only independence is tested: when d is a square
// in K the returned min_poly is reducible. None for deg c < 2, deg c above
// kMaxTowerBaseDegree, or no multiplier found.
inline constexpr int64_t kMaxTowerBaseDegree = 8;
struct TowerPrimitive {
  QPoly min_poly, t_image, y_image;
};
std::optional<TowerPrimitive> quadratic_tower_primitive(const TowerModulus& c, const QPoly& d);

}  // namespace quorvane
