#include "calculus/rational_series.hpp"

#include <flint/fmpq_poly.h>

#include <algorithm>

#include "poly/fmpq_poly.hpp"

namespace quorvane::rational_series {

namespace {

// Bounds on one FLINT call: series of at most 256 terms whose coefficients
// have at most 4096 bits take milliseconds at most.
constexpr size_t kMaxLength = 256;
constexpr size_t kMaxBits = 4096;
// Up to this length the coefficient recurrences below, on rationals that
// stay in machine words while small, are faster than FLINT's tan and log
// series (whose Newton steps bottom out in polynomial pseudo-divisions) and
// need no conversion to and from one common denominator; past it the
// quadratic recurrences fall behind.
constexpr size_t kRecurrenceLength = 20;

bool fits(std::span<const Coef> c) {
  if (c.size() > kMaxLength) return false;
  for (const Coef& x : c)
    if (!x.q || x.q->bits() > kMaxBits) return false;
  return true;
}

// c as one FLINT polynomial: the numerators over one common denominator.
void set(FmpqPoly& p, std::span<const Coef> c) {
  fmpq_poly_struct* f = p.get();
  fmpq_poly_fit_length(f, slong(c.size()));
  fmpz* den = f->den;
  fmpz_one(den);
  for (const Coef& x : c) fmpz_lcm(den, den, x.q->den());
  for (size_t i = 0; i < c.size(); ++i) {
    fmpz_divexact(f->coeffs + i, den, c[i].q->den());
    fmpz_mul(f->coeffs + i, f->coeffs + i, c[i].q->num());
  }
  _fmpq_poly_set_length(f, slong(c.size()));
  _fmpq_poly_normalise(f);
  fmpq_poly_canonicalise(f);
}

// The first n coefficients of p (zeros past its length), each numerator
// and the common denominator divided by their gcd.
Coefs get(FmpqPoly& p, size_t n) {
  const fmpq_poly_struct* f = p.get();
  const size_t len = size_t(fmpq_poly_length(f));
  Coefs out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Fmpq v;
    if (i < len && !fmpz_is_zero(f->coeffs + i)) fmpq_set_fmpz_frac(v.get(), f->coeffs + i, f->den);
    out.push_back(Coef::rational(std::move(v)));
  }
  return out;
}

Coefs coefs_of(std::vector<Fmpq>& v) {
  Coefs out;
  out.reserve(v.size());
  for (Fmpq& x : v) out.push_back(Coef::rational(std::move(x)));
  return out;
}

// k·u_k for each k: u' read as a list of coefficients, shifted by one.
std::vector<Fmpq> scaled_by_index(std::span<const Coef> u) {
  std::vector<Fmpq> out(u.size());
  for (size_t k = 1; k < u.size(); ++k) {
    out[k] = *u[k].q;
    out[k].mul_si(long(k));
  }
  return out;
}

// Σ_{k=1..j} a_k b_{j-k}, skipping zero terms (the series of even and odd
// functions are half zeros).
Fmpq convolution_at(const std::vector<Fmpq>& a, const std::vector<Fmpq>& b, size_t j) {
  Fmpq sum;
  for (size_t k = 1; k <= j; ++k)
    if (!a[k].is_zero() && !b[j - k].is_zero()) sum.add_product(a[k], b[j - k]);
  return sum;
}

// tan u for u with u[0] = 0, from (tan u)' = u'·(1 + tan² u):
// j t_j = Σ_{k=1..j} k u_k w_{j-k}, with w = 1 + t².
Coefs tan_by_recurrence(std::span<const Coef> u) {
  const size_t n = u.size();
  const std::vector<Fmpq> du = scaled_by_index(u);
  std::vector<Fmpq> t(n), w(n);
  w[0] = 1;
  for (size_t j = 1; j < n; ++j) {
    for (size_t i = 1; i + 1 < j; ++i) w[j - 1].add_product(t[i], t[j - 1 - i]);
    t[j] = convolution_at(du, w, j);
    t[j].div_si(long(j));
  }
  return coefs_of(t);
}

// sin u and cos u for u with u[0] = 0, from s' = u'·c and c' = −u'·s.
std::pair<Coefs, Coefs> sin_cos_by_recurrence(std::span<const Coef> u) {
  const size_t n = u.size();
  const std::vector<Fmpq> du = scaled_by_index(u);
  std::vector<Fmpq> s(n), c(n);
  c[0] = 1;
  for (size_t j = 1; j < n; ++j) {
    s[j] = convolution_at(du, c, j);
    s[j].div_si(long(j));
    c[j] = convolution_at(du, s, j);
    c[j].div_si(-long(j));
  }
  return {coefs_of(s), coefs_of(c)};
}

// exp u for u with u[0] = 0, from e' = u'·e: j e_j = Σ_{k=1..j} k u_k e_{j-k}.
Coefs exp_by_recurrence(std::span<const Coef> u) {
  const size_t n = u.size();
  const std::vector<Fmpq> du = scaled_by_index(u);
  std::vector<Fmpq> e(n);
  e[0] = 1;
  for (size_t j = 1; j < n; ++j) {
    e[j] = convolution_at(du, e, j);
    e[j].div_si(long(j));
  }
  return coefs_of(e);
}

// (1 + u)^p for u with u[0] = 0, from (1 + u)·y' = p·u'·y:
// j y_j = p Σ_{k=1..j} k u_k y_{j-k} − Σ_{k=1..j-1} u_k (j-k) y_{j-k}.
Coefs pow1p_by_recurrence(std::span<const Coef> u, const Fmpq& p) {
  const size_t n = u.size();
  const std::vector<Fmpq> du = scaled_by_index(u);
  std::vector<Fmpq> v(n), y(n), dy(n);
  for (size_t k = 1; k < n; ++k) v[k] = *u[k].q;
  y[0] = 1;
  for (size_t j = 1; j < n; ++j) {
    // dy[j] is still 0 here, so the second sum stops at k = j - 1.
    y[j] = p * convolution_at(du, y, j) - convolution_at(v, dy, j);
    y[j].div_si(long(j));
    dy[j] = y[j];
    dy[j].mul_si(long(j));
  }
  return coefs_of(y);
}

// The first n coefficients of 1/a, a[0] != 0: b_j = −(1/a_0) Σ_{k=1..j} a_k b_{j-k}.
Coefs inverse_by_recurrence(std::span<const Coef> a, size_t n) {
  std::vector<Fmpq> v(n), b(n);
  for (size_t k = 0; k < std::min(n, a.size()); ++k) v[k] = *a[k].q;
  const Fmpq minus_inv = Fmpq(-1) / v[0];
  b[0] = -minus_inv;
  for (size_t j = 1; j < n; ++j) b[j] = convolution_at(v, b, j) * minus_inv;
  return coefs_of(b);
}

// log(1 + u) for u with u[0] = 0, from l' = u'/(1 + u):
// j l_j = j u_j − Σ_{k=1..j-1} k l_k u_{j-k}.
Coefs log1p_by_recurrence(std::span<const Coef> u) {
  const size_t n = u.size();
  std::vector<Fmpq> l(n), dl(n), v(n);
  for (size_t k = 1; k < n; ++k) v[k] = *u[k].q;
  for (size_t j = 1; j < n; ++j) {
    // dl[j] is still 0 here, so the convolution stops at k = j - 1.
    l[j] = v[j] - convolution_at(dl, v, j).div_si(long(j));
    dl[j] = l[j];
    dl[j].mul_si(long(j));
  }
  return coefs_of(l);
}

// 1 + u, for u with u[0] = 0.
void set_one_plus(FmpqPoly& p, std::span<const Coef> u) {
  set(p, u);
  fmpq_poly_set_coeff_si(p.get(), 0, 1);
}

std::span<const Coef> first(std::span<const Coef> c, size_t n) { return c.subspan(0, std::min(c.size(), n)); }

}  // namespace

std::optional<Coefs> mullow(std::span<const Coef> a, std::span<const Coef> b, size_t n) {
  a = first(a, n);
  b = first(b, n);
  if (n > kMaxLength || !fits(a) || !fits(b)) return std::nullopt;
  if (n == 0) return Coefs{};
  FmpqPoly fa, fb, out;
  set(fa, a);
  set(fb, b);
  fmpq_poly_mullow(out.get(), fa.get(), fb.get(), slong(n));
  return get(out, n);
}

std::optional<Coefs> inverse(std::span<const Coef> a, size_t n) {
  a = first(a, n);
  if (n == 0 || n > kMaxLength || !fits(a)) return std::nullopt;
  if (n <= kRecurrenceLength) return inverse_by_recurrence(a, n);
  FmpqPoly fa, out;
  set(fa, a);
  fmpq_poly_inv_series(out.get(), fa.get(), slong(n));
  return get(out, n);
}

std::optional<Coefs> exp(std::span<const Coef> u) {
  if (u.empty() || !fits(u)) return std::nullopt;
  if (u.size() <= kRecurrenceLength) return exp_by_recurrence(u);
  FmpqPoly fu, out;
  set(fu, u);
  fmpq_poly_exp_series(out.get(), fu.get(), slong(u.size()));
  return get(out, u.size());
}

std::optional<std::pair<Coefs, Coefs>> sin_cos(std::span<const Coef> u) {
  if (u.empty() || !fits(u)) return std::nullopt;
  if (u.size() <= kRecurrenceLength) return sin_cos_by_recurrence(u);
  FmpqPoly fu, s, c;
  set(fu, u);
  fmpq_poly_sin_cos_series(s.get(), c.get(), fu.get(), slong(u.size()));
  return std::make_pair(get(s, u.size()), get(c, u.size()));
}

std::optional<Coefs> tan(std::span<const Coef> u) {
  if (u.empty() || !fits(u)) return std::nullopt;
  if (u.size() <= kRecurrenceLength) return tan_by_recurrence(u);
  FmpqPoly fu, out;
  set(fu, u);
  fmpq_poly_tan_series(out.get(), fu.get(), slong(u.size()));
  return get(out, u.size());
}

std::optional<Coefs> log1p(std::span<const Coef> u) {
  if (u.empty() || !fits(u)) return std::nullopt;
  if (u.size() <= kRecurrenceLength) return log1p_by_recurrence(u);
  FmpqPoly fu, out;
  set_one_plus(fu, u);
  fmpq_poly_log_series(out.get(), fu.get(), slong(u.size()));
  return get(out, u.size());
}

std::optional<Coefs> pow1p(std::span<const Coef> u, const Fmpq& p) {
  if (u.empty() || !fits(u) || p.bits() > kMaxBits) return std::nullopt;
  if (u.size() <= kRecurrenceLength) return pow1p_by_recurrence(u, p);
  const slong n = slong(u.size());
  FmpqPoly fu, out;
  set_one_plus(fu, u);
  if (p == Fmpq(1, 2)) {
    fmpq_poly_sqrt_series(out.get(), fu.get(), n);
  } else if (p == Fmpq(-1, 2)) {
    fmpq_poly_invsqrt_series(out.get(), fu.get(), n);
  } else {
    // (1 + u)^p = exp(p·log(1 + u)).
    FmpqPoly l;
    fmpq_poly_log_series(l.get(), fu.get(), n);
    fmpq_poly_scalar_mul_fmpq(l.get(), l.get(), p.get());
    fmpq_poly_exp_series(out.get(), l.get(), n);
  }
  return get(out, u.size());
}

std::optional<Coefs> compose(std::span<const Coef> taylor, std::span<const Coef> u) {
  taylor = first(taylor, u.size());
  if (u.empty() || taylor.empty() || !fits(taylor) || !fits(u)) return std::nullopt;
  FmpqPoly ft, fu, out;
  set(ft, taylor);
  set(fu, u);
  fmpq_poly_compose_series(out.get(), ft.get(), fu.get(), slong(u.size()));
  return get(out, u.size());
}

}  // namespace quorvane::rational_series
