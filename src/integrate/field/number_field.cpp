/*
 * Arithmetic on single elements of K = Q[t]/(m), plus their traces. Results are brought back below
 * the degree of m, either by the local reduction or inside the FLINT-backed product and inverse.
 * Traces avoid the multiplication matrix: power sums are computed from the coefficients of m once,
 * then combined linearly with an element's coefficients.
 */
#include "integrate/field/number_field.hpp"

#include "integrate/field/q_flint.hpp"

namespace quorvane {

std::optional<NumberField> make_number_field(QPoly m) {
  // Trimming comes first because reduce and trace take m.size() − 1 as the degree, which a
  // trailing zero would falsify.
  m = qpoly_trimmed(std::move(m));
  const int64_t d = qpoly_degree(m);
  if (d < 1 || d > kMaxFieldDegree) return std::nullopt;
  return NumberField{std::move(m)};
}

KElem NumberField::reduce(const QPoly& p) const {
  // Fewer coefficients than m means the degree is already below deg m, so the library division is
  // skipped and trailing zeros are dropped.
  if (p.size() < m.size()) return qpoly_trimmed(p);
  return q_rem(p, m);
}

KElem NumberField::from_int(int64_t n) const { return reduce(QPoly{mpq_class(mpz_class(n))}); }

KElem NumberField::from_rational(const mpq_class& r) const { return reduce(QPoly{r}); }

KElem NumberField::add(const KElem& a, const KElem& b) const { return reduce(quorvane::qpoly_add(a, b)); }

KElem NumberField::sub(const KElem& a, const KElem& b) const { return reduce(fpoly_sub_q(a, b)); }

KElem NumberField::mul(const KElem& a, const KElem& b) const { return q_mulmod(a, b, m); }

KElem NumberField::neg(const KElem& a) const { return reduce(fpoly_scale_q(a, -1)); }

std::optional<KElem> NumberField::inv(const KElem& a) const { return q_invmod(a, m, *work); }

// Column h holds the coefficients of a·t^h. For m = t² − 2 and a = 1 + t the columns are (1, 1)
// and (2, 1), since t + t² = 2 + t.
std::vector<std::vector<mpq_class>> NumberField::mul_matrix(const KElem& a) const {
  const int64_t n = qpoly_degree(m);
  if (n < 1) return {{mpq_class(0)}};
  const size_t un = size_t(n);
  std::vector<std::vector<mpq_class>> mat(un, std::vector<mpq_class>(un));
  KElem col = reduce(a);  // a·t^h, advanced one power at a time
  for (size_t h = 0; h < un; ++h) {
    for (size_t k = 0; k < un && k < col.size(); ++k) mat[k][h] = col[k];
    col = reduce(fpoly_mul_q(col, QPoly{0, 1}));
  }
  return mat;
}

// Entry k needs the coefficient n − k of the monic m, so count must not exceed n + 1. For m = t² −
// t − 1 and count = 3 the result is 2, 1, 3, the last being 2 + 1·1. A count of zero still yields
// the first sum.
std::vector<mpq_class> NumberField::power_sums(size_t count) const {
  const QPoly mm = quorvane::qpoly_monic(m);
  const size_t n = mm.size() - 1;
  std::vector<mpq_class> s(std::max<size_t>(count, 1));
  s[0] = mpq_class(mpz_class(static_cast<unsigned long>(n)));
  for (size_t k = 1; k < s.size(); ++k) {
    s[k] = -mpq_class(mpz_class(static_cast<unsigned long>(k))) * mm[n - k];
    for (size_t i = 1; i < k; ++i) s[k] -= mm[n - i] * s[k - i];
  }
  return s;
}

// The sums must come from this field and cover the reduced length of a; deg m of them suffice. A
// caller with several traces to take can compute them once.
mpq_class NumberField::trace_with(const std::vector<mpq_class>& sums, const KElem& a) const {
  const KElem r = reduce(a);
  mpq_class out = 0;
  for (size_t k = 0; k < r.size(); ++k) out += r[k] * sums[k];
  return out;
}

mpq_class NumberField::trace(const KElem& a) const { return trace_with(power_sums(m.size() - 1), a); }

}  // namespace quorvane
