#pragma once
// Gosper's algorithm on a shift quotient r(k) = t(k+1)/t(k) in Q(k): the
// normal form r = A(k)/B(k) · C(k+1)/C(k), and the rational certificate R with
// R(k+1)·r(k) − R(k) = 1, so that R(k)·t(k) is an antidifference of t.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "sum/errors.hpp"
#include "sum/qfrac.hpp"

namespace quorvane {

struct GosperNormalForm {
  QPoly A;  // carries the constant lc(a)/lc(b)
  QPoly B;  // monic
  QPoly C;  // monic
};

// Shifts beyond this, or a C of larger degree, are refused before the product
// is formed; so are degree bounds for the polynomial X beyond kMaxGosperDegree.
inline constexpr int64_t kMaxGosperShiftDegree = 4096;
inline constexpr int64_t kMaxGosperDegree = 2048;

// The integers h ≥ 1 with gcd(a(k), b(k+h)) ≠ 1, ascending: the positive integer
// roots of the resultant res_k(a(k), b(k+h)), read from the irreducible factors
// of a and b (a factor p of a and q of b meet at h exactly when p(k) is a
// constant multiple of q(k+h)). a and b must be nonzero.
std::vector<mpz_class> gosper_dispersion_set(const QPoly& a, const QPoly& b);

// a must be nonzero or the triple is (0, 1, 1); b must be nonzero
// (InternalError otherwise). Refuses a shift whose product would exceed the cap.
std::expected<GosperNormalForm, SumErrorKind> gosper_normal_form(QPoly a, QPoly b);

// The certificate, none when t has no hypergeometric antidifference (a
// complete decision: the polynomial equation is solved at the exact degree
// bound). Every certificate is checked in Q(k) before it is returned.
std::expected<std::optional<QFrac>, SumErrorKind> gosper_certificate(const QFrac& r);

}  // namespace quorvane
