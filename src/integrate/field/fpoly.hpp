#pragma once
// Dense univariate polynomials over an exact coefficient field, written once
// for any field type F that supplies zero, one, is_zero, add, sub, mul and inv
// (inv answers none exactly for zero). A polynomial is a coefficient list,
// constant term first; results are trimmed, operands may be untrimmed.
#include <gmpxx.h>

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

template <class F>
using FPoly = std::vector<typename F::Elem>;

template <class F>
void fpoly_trim(const F& f, FPoly<F>& p) {
  while (!p.empty() && f.is_zero(p.back())) p.pop_back();
}

template <class F>
FPoly<F> fpoly_sub(const F& f, const FPoly<F>& a, const FPoly<F>& b) {
  FPoly<F> r(std::max(a.size(), b.size()), f.zero());
  for (size_t i = 0; i < a.size(); ++i) r[i] = f.add(r[i], a[i]);
  for (size_t i = 0; i < b.size(); ++i) r[i] = f.sub(r[i], b[i]);
  fpoly_trim(f, r);
  return r;
}

// Schoolbook product; zero coefficients of the left operand are skipped.
template <class F>
FPoly<F> fpoly_mul(const F& f, const FPoly<F>& a, const FPoly<F>& b) {
  if (a.empty() || b.empty()) return {};
  if (uint64_t(a.size()) + b.size() - 1 > kMaxDenseLength) fatal("dense product beyond the size limit");
  FPoly<F> r(a.size() + b.size() - 1, f.zero());
  for (size_t i = 0; i < a.size(); ++i) {
    if (f.is_zero(a[i])) continue;
    for (size_t j = 0; j < b.size(); ++j) r[i + j] = f.add(r[i + j], f.mul(a[i], b[j]));
  }
  fpoly_trim(f, r);
  return r;
}

template <class F>
FPoly<F> fpoly_scale(const F& f, const FPoly<F>& p, const typename F::Elem& c) {
  if (p.empty() || f.is_zero(c)) return {};
  FPoly<F> r;
  r.reserve(p.size());
  for (const auto& e : p) r.push_back(f.mul(e, c));
  fpoly_trim(f, r);
  return r;
}

// Quotient and remainder; a divisor without a nonzero coefficient is a
// violated precondition (InternalError, never an abort).
template <class F>
std::pair<FPoly<F>, FPoly<F>> fpoly_divrem(const F& f, const FPoly<F>& a, const FPoly<F>& b) {
  FPoly<F> bt = b;
  fpoly_trim(f, bt);
  if (bt.empty()) fatal("division by zero");
  const size_t db = bt.size() - 1;
  auto l = f.inv(bt[db]);
  if (!l) fatal("leading coefficient of a field element is invertible");
  FPoly<F> r = a;
  fpoly_trim(f, r);
  if (r.empty()) return {{}, {}};
  if (r.size() - 1 < db) return {{}, std::move(r)};
  FPoly<F> q(r.size() - db, f.zero());
  while (!r.empty() && r.size() - 1 >= db) {
    const size_t k = r.size() - 1 - db;
    auto c = f.mul(r.back(), *l);
    for (size_t j = 0; j <= db; ++j) r[k + j] = f.sub(r[k + j], f.mul(c, bt[j]));
    q[k] = f.add(q[k], c);
    r.pop_back();  // the leading term cancels exactly
    fpoly_trim(f, r);
  }
  fpoly_trim(f, q);
  return {std::move(q), std::move(r)};
}

// (g, s, t) with s·a + t·b = g, g monic; (empty, [1], empty) for a = b = 0.
// Polls the budget at each step (throws BudgetExhausted). Each remainder is
// made monic together with its cofactors, so that its coefficients stay those
// of the monic subresultant instead of carrying the leading coefficients of
// every step before it.
template <class F>
std::tuple<FPoly<F>, FPoly<F>, FPoly<F>> fpoly_ext_gcd(const F& f, const FPoly<F>& a, const FPoly<F>& b) {
  auto make_monic = [&](FPoly<F>& r, FPoly<F>& s, FPoly<F>& t) {
    if (r.empty()) return;
    auto l = f.inv(r.back());
    if (!l) fatal("nonzero leading coefficient of a field element is invertible");
    r = fpoly_scale(f, r, *l);
    s = fpoly_scale(f, s, *l);
    t = fpoly_scale(f, t, *l);
  };
  FPoly<F> r0 = a, r1 = b;
  fpoly_trim(f, r0);
  fpoly_trim(f, r1);
  FPoly<F> s0{f.one()}, s1, t0, t1{f.one()};
  make_monic(r0, s0, t0);
  make_monic(r1, s1, t1);
  while (!r1.empty()) {
    budget_poll();
    auto [q, r] = fpoly_divrem(f, r0, r1);
    FPoly<F> s2 = fpoly_sub(f, s0, fpoly_mul(f, q, s1)), t2 = fpoly_sub(f, t0, fpoly_mul(f, q, t1));
    make_monic(r, s2, t2);
    r0 = std::exchange(r1, std::move(r));
    s0 = std::exchange(s1, std::move(s2));
    t0 = std::exchange(t1, std::move(t2));
  }
  return {std::move(r0), std::move(s0), std::move(t0)};
}

// The inverse of a modulo m, none when gcd(a, m) is not a nonzero constant.
template <class F>
std::optional<FPoly<F>> fpoly_inv_mod(const F& f, const FPoly<F>& a, const FPoly<F>& m) {
  auto [g, s, t] = fpoly_ext_gcd(f, a, m);
  if (g.size() != 1) return std::nullopt;
  return fpoly_divrem(f, s, m).second;
}

// The field of rationals.
struct RationalField {
  using Elem = mpq_class;
  Elem zero() const { return 0; }
  Elem one() const { return 1; }
  bool is_zero(const Elem& a) const { return sgn(a) == 0; }
  Elem add(const Elem& a, const Elem& b) const { return a + b; }
  Elem sub(const Elem& a, const Elem& b) const { return a - b; }
  Elem mul(const Elem& a, const Elem& b) const { return a * b; }
  std::optional<Elem> inv(const Elem& a) const {
    if (sgn(a) == 0) return std::nullopt;
    return Elem(1 / a);
  }
};

// The instance over Q, on QPoly.
QPoly fpoly_sub_q(const QPoly& a, const QPoly& b);
QPoly fpoly_mul_q(const QPoly& a, const QPoly& b);
QPoly fpoly_scale_q(const QPoly& p, const mpq_class& c);
std::pair<QPoly, QPoly> fpoly_divrem_q(const QPoly& a, const QPoly& b);
std::tuple<QPoly, QPoly, QPoly> fpoly_ext_gcd_q(const QPoly& a, const QPoly& b);
std::optional<QPoly> fpoly_inv_mod_q(const QPoly& a, const QPoly& m);
// The antiderivative with zero constant term.
QPoly fpoly_antiderivative_q(const QPoly& p);

}  // namespace quorvane
