#include "matrix/rat_uni_poly.hpp"

#include "kernel/internal_error.hpp"

namespace quorvane::normal_form {

RatUniPoly RatUniPoly::x() { return RatUniPoly{{mpq_class(0), mpq_class(1)}}; }

RatUniPoly RatUniPoly::constant(mpq_class c) {
  if (sgn(c) == 0) return {};
  return RatUniPoly{{std::move(c)}};
}

RatUniPoly RatUniPoly::trim(RatUniPoly p) {
  while (!p.coeffs.empty() && sgn(p.coeffs.back()) == 0) p.coeffs.pop_back();
  return p;
}

RatUniPoly RatUniPoly::add(const RatUniPoly& a, const RatUniPoly& b) {
  RatUniPoly r;
  r.coeffs.assign(std::max(a.coeffs.size(), b.coeffs.size()), mpq_class(0));
  for (size_t i = 0; i < a.coeffs.size(); ++i) r.coeffs[i] += a.coeffs[i];
  for (size_t i = 0; i < b.coeffs.size(); ++i) r.coeffs[i] += b.coeffs[i];
  return trim(std::move(r));
}

RatUniPoly RatUniPoly::sub(const RatUniPoly& a, const RatUniPoly& b) {
  RatUniPoly r;
  r.coeffs.assign(std::max(a.coeffs.size(), b.coeffs.size()), mpq_class(0));
  for (size_t i = 0; i < a.coeffs.size(); ++i) r.coeffs[i] += a.coeffs[i];
  for (size_t i = 0; i < b.coeffs.size(); ++i) r.coeffs[i] -= b.coeffs[i];
  return trim(std::move(r));
}

RatUniPoly RatUniPoly::mul(const RatUniPoly& a, const RatUniPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  RatUniPoly r;
  r.coeffs.assign(a.coeffs.size() + b.coeffs.size() - 1, mpq_class(0));
  for (size_t i = 0; i < a.coeffs.size(); ++i)
    for (size_t j = 0; j < b.coeffs.size(); ++j) r.coeffs[i + j] += a.coeffs[i] * b.coeffs[j];
  return trim(std::move(r));
}

RatUniPoly RatUniPoly::scale(const RatUniPoly& a, const mpq_class& c) {
  RatUniPoly r = a;
  for (mpq_class& x : r.coeffs) x *= c;
  return trim(std::move(r));
}

std::pair<RatUniPoly, RatUniPoly> RatUniPoly::divrem(const RatUniPoly& a, const RatUniPoly& b) {
  const RatUniPoly d = trim(b);
  if (d.is_zero()) fatal("assertion failed: !b.is_zero()");
  const size_t n = d.coeffs.size();
  RatUniPoly r = a;
  RatUniPoly q;
  q.coeffs.assign(a.coeffs.size() >= n ? a.coeffs.size() - n + 1 : 1, mpq_class(0));
  while (r.coeffs.size() > n - 1) {
    if (r.coeffs.empty() || sgn(r.coeffs.back()) == 0) break;
    const size_t k = r.coeffs.size() - n;
    if (k >= q.coeffs.size()) q.coeffs.resize(k + 1, mpq_class(0));
    const mpq_class c = r.coeffs.back() / d.lead();
    q.coeffs[k] += c;
    for (size_t j = 0; j < n; ++j) r.coeffs[k + j] -= c * d.coeffs[j];
    while (!r.coeffs.empty() && sgn(r.coeffs.back()) == 0) r.coeffs.pop_back();
  }
  return {trim(std::move(q)), trim(std::move(r))};
}

RatUniPoly RatUniPoly::exquo(const RatUniPoly& a, const RatUniPoly& b) {
  auto [q, r] = divrem(a, b);
  if (!r.is_zero()) fatal("RatUniPoly::exquo: not divisible");
  return q;
}

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> RatUniPoly::xgcd(const RatUniPoly& a0, const RatUniPoly& b0) {
  // Iterative form of the remainder-sequence recursion; s·a + t·b = g throughout.
  RatUniPoly a = trim(a0), b = trim(b0);
  if (a.is_zero() && b.is_zero()) return {RatUniPoly{}, constant(1), RatUniPoly{}};
  RatUniPoly s0 = constant(1), t0{}, s1{}, t1 = constant(1);
  while (!b.is_zero()) {
    auto [q, r] = divrem(a, b);
    RatUniPoly s2 = sub(s0, mul(q, s1));
    RatUniPoly t2 = sub(t0, mul(q, t1));
    a = std::move(b);
    b = std::move(r);
    s0 = std::move(s1);
    s1 = std::move(s2);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  const mpq_class u = 1 / a.lead();
  return {scale(s0, u), scale(t0, u), scale(a, u)};
}

RatUniPoly RatUniPoly::monic() const {
  if (is_zero()) return {};
  return scale(*this, 1 / lead());
}

}  // namespace quorvane::normal_form
