/*
 * Builds the field Q(x)[y]/(q) and does its arithmetic on coefficient vectors. make fixes q and
 * the derivative of y once, and radical is make applied to y^n − a. Sums, products and negations
 * end with a remainder modulo q, which keeps elements below the degree of q.
 */
#include "integrate/risch/fields/alg_field.hpp"

#include "budget/budget.hpp"
#include "integrate/risch/fields/fpoly_extra.hpp"

namespace quorvane {

namespace {

const QxField kQx;


}  // namespace

// For 3 + 5y + 2y² the result is 5 + 4y; a constant or empty input gives the empty vector, which
// is zero.
std::vector<RatFn> fpoly_formal_derivative_qx(const std::vector<RatFn>& c) {
  std::vector<RatFn> r;
  for (size_t k = 1; k < c.size(); ++k) r.push_back(RatFn::mul(RatFn::from_int(int64_t(k)), c[k]));
  fpoly_trim(kQx, r);
  return r;
}

std::expected<AlgField, AlgFieldError> AlgField::make(const std::vector<QPoly>& coefficients) {
  if (coefficients.size() > kMaxDenseLength) return std::unexpected(AlgFieldError::TooLarge);
  AlgField f;
  for (const QPoly& c : coefficients) f.q.push_back(RatFn::from_poly(c));
  fpoly_trim(kQx, f.q);
  if (f.q.size() < 2) return std::unexpected(AlgFieldError::ZeroDegree);
  std::vector<RatFn> qx;
  for (const RatFn& c : f.q) qx.push_back(ratfn_derivative(c));
  fpoly_trim(kQx, qx);
  const AlgElem rx = fpoly_divrem(kQx, qx, f.q).second;
  const AlgElem ry = fpoly_divrem(kQx, fpoly_formal_derivative_qx(f.q), f.q).second;
  // Differentiating q(x, y) = 0 gives q_x + q_y·y' = 0, so y' needs the inverse of q_y. A repeated
  // factor, as in (y − x)², leaves none. For q = y² − x the inverse of 2y is y/(2x), and y' =
  // y/(2x).
  const auto u = fpoly_inv_mod(kQx, ry, f.q);
  if (!u) return std::unexpected(AlgFieldError::NotSeparable);
  f.dy = f.mul(f.neg(rx), *u);
  return f;
}

std::expected<AlgField, AlgFieldError> AlgField::radical(uint64_t n, const QPoly& a) {
  if (n == 0) return std::unexpected(AlgFieldError::ZeroDegree);
  if (qpoly_trimmed(a).empty()) return std::unexpected(AlgFieldError::ZeroRadicand);
  // There are n + 1 coefficients, so n itself must stay below the limit that make applies to their
  // number.
  if (n >= kMaxDenseLength) return std::unexpected(AlgFieldError::TooLarge);
  std::vector<QPoly> c(size_t(n) + 1);
  c[0] = qpoly_scale(a, -1);
  c[n] = {mpq_class(1)};
  return make(c);
}

AlgElem AlgField::add(const AlgElem& a, const AlgElem& b) const { return fpoly_divrem(kQx, fpoly_add(kQx, a, b), q).second; }

AlgElem AlgField::mul(const AlgElem& a, const AlgElem& b) const {
  return fpoly_divrem(kQx, fpoly_mul(kQx, a, b), q).second;
}

AlgElem AlgField::neg(const AlgElem& a) const {
  return fpoly_divrem(kQx, fpoly_scale(kQx, a, RatFn::from_int(-1)), q).second;
}

AlgElem AlgField::from_int(int64_t n) const { return from_ratfn(RatFn::from_int(n)); }

AlgElem AlgField::from_ratfn(RatFn r) const { return fpoly_divrem(kQx, AlgElem{std::move(r)}, q).second; }

// Being static it has no q to reduce by; for q = y − x the first field operation turns y into x.
AlgElem AlgField::generator() { return {RatFn{}, RatFn::from_int(1)}; }

// Differentiates the coefficients, then adds the derivative in y times y'. With y² = x, the
// element x·y gives y + x·y/(2x) = (3/2)·y.
AlgElem AlgField::derivative(const AlgElem& a) const {
  AlgElem d1;
  for (const RatFn& c : a) d1.push_back(ratfn_derivative(c));
  fpoly_trim(kQx, d1);
  const AlgElem dy_a = a.size() > 1 ? fpoly_formal_derivative_qx(a) : AlgElem{};
  return add(d1, mul(dy_a, dy));
}

std::optional<AlgElem> AlgField::pow(const AlgElem& a, int64_t n) const {
  return fpoly_pow_mod(kQx, a, n, q, kMaxAlgPower);
}

}  // namespace quorvane
