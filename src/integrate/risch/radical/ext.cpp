/*
 * Arithmetic and differentiation in K(θ)(y) on plain coefficient vectors. The dense functions
 * return exactly n entries with zeros kept, while the radical_ functions for products and
 * derivatives wrap them and strip trailing zeros, so zero becomes the empty vector. Products fold
 * powers of y at or above n back down through y^n = u.
 */
#include "integrate/risch/radical/ext.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/risch/fields/fpoly_extra.hpp"

namespace quorvane {

std::expected<RadicalExt, RadicalExtError> RadicalExt::make(RatFn w, TExpr a, uint64_t n) {
  if (n == 0) return std::unexpected(RadicalExtError::ZeroDegree);
  if (a.is_zero()) return std::unexpected(RadicalExtError::ZeroRadicand);
  if (n >= kMaxDenseLength) return std::unexpected(RadicalExtError::DegreeTooLarge);
  return RadicalExt{std::move(w), std::move(a), n};
}

RadicalElem radical_trimmed(RadicalElem s) {
  while (!s.empty() && s.back().is_zero()) s.pop_back();
  return s;
}

RadicalElem radical_add(const RadicalElem& s, const RadicalElem& t) { return fpoly_add(TowerField{}, s, t); }

// Trimming makes [1, 0] equal to [1]. Powers at or above n are not reduced, so y^n and a compare
// as different.
bool radical_elem_eq(const RadicalElem& s, const RadicalElem& t) { return radical_trimmed(s) == radical_trimmed(t); }

RadicalElem radical_to_dense(size_t n, const RadicalElem& s) {
  RadicalElem r(n);
  std::copy_n(s.begin(), std::min(n, s.size()), r.begin());
  return r;
}

// The denominator comes first: texpr_ratio(3, 1) is 1/3.
TExpr texpr_ratio(uint64_t n, uint64_t k) {
  return TExpr::from_ratfn(RatFn::make({mpq_class(mpz_class(static_cast<unsigned long>(k)))},
                                       {mpq_class(mpz_class(static_cast<unsigned long>(n)))}));
}

RadicalElem dense_radical_mul(const TExpr& u, size_t n, const RadicalElem& a, const RadicalElem& b) {
  if (a.empty() || b.empty()) return RadicalElem(n);
  // At least n entries are allocated, so the final resize cuts only positions the loop below has
  // already folded down.
  RadicalElem c(std::max(a.size() + b.size() - 1, n));
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    budget_poll();
    for (size_t j = 0; j < b.size(); ++j) c[i + j] = TExpr::add(c[i + j], TExpr::mul(a[i], b[j]));
  }
  // From the top down, so that a reduction landing at or above n is reduced again.
  for (size_t k = c.size(); k-- > n;) {
    if (c[k].is_zero()) continue;
    // With n = 2 a y^5 term moves to y^3 and then to y, gaining a factor u each time, and ends as
    // u²·y.
    c[k - n] = TExpr::add(c[k - n], TExpr::mul(c[k], u));
    c[k] = TExpr{};
  }
  c.resize(n);
  return c;
}

template <class Level>
std::optional<RadicalElem> dense_radical_derivative(const RatFn& w, const TExpr& u, size_t n, const RadicalElem& a) {
  const auto l = texpr_log_derivative<Level>(w, u);
  if (!l) return std::nullopt;
  RadicalElem r(n);
  for (size_t i = 0; i < n && i < a.size(); ++i) {
    budget_poll();
    const TExpr t = texpr_derivative<Level>(w, a[i]);
    // (a_i·y^i)' = (a_i' + (i/n)·(u'/u)·a_i)·y^i, so each power keeps its own slot. With n = 3 and
    // i = 2 the factor is 2/3·u'/u; for i = 0 there is none.
    r[i] = i == 0 ? t : TExpr::add(t, TExpr::mul(a[i], TExpr::mul(texpr_ratio(n, i), *l)));
  }
  return r;
}

RadicalElem radical_mul(const RadicalExt& ext, const RadicalElem& s, const RadicalElem& t) {
  return radical_trimmed(dense_radical_mul(ext.a, size_t(ext.n), s, t));
}

template <class Level>
RadicalElem radical_derivative(const RadicalExt& ext, const RadicalElem& s) {
  // The radicand of a RadicalExt is nonzero, so the derivative exists. An
  // operand of n or more coefficients is reduced first (same value).
  const size_t n = size_t(ext.n);
  // dense_radical_derivative ignores entries from index n on, so without this reduction they would
  // be lost.
  const RadicalElem reduced = s.size() > n ? dense_radical_mul(ext.a, n, s, {TExpr::from_ratfn(RatFn::from_int(1))}) : s;
  return radical_trimmed(*dense_radical_derivative<Level>(ext.w, ext.a, n, reduced));
}

// The template bodies live here and the header declares these instances extern; a further level
// needs an entry in both places.
template std::optional<RadicalElem> dense_radical_derivative<ExpLevel>(const RatFn&, const TExpr&, size_t,
                                                                      const RadicalElem&);
template std::optional<RadicalElem> dense_radical_derivative<LogLevel>(const RatFn&, const TExpr&, size_t,
                                                                      const RadicalElem&);
template RadicalElem radical_derivative<ExpLevel>(const RadicalExt&, const RadicalElem&);
template RadicalElem radical_derivative<LogLevel>(const RadicalExt&, const RadicalElem&);

}  // namespace quorvane
