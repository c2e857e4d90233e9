#include "integrate/algebraic/curves/hermite.hpp"

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/integral_basis.hpp"
#include "integrate/algebraic/curves/limits.hpp"
#include "integrate/field/fpoly.hpp"
#include "integrate/rational/hermite.hpp"
#include "integrate/risch/fields/alg_field.hpp"

namespace quorvane {

namespace {

IntegrationError refuse(const char* why) { return IntegrationError::not_implemented(why); }

// deg gcd(D, D′): the degree of D beyond its squarefree part, Σ (m − 1)·deg V
// over the factors V^m of D. Each Hermite step lowers it.
int64_t excess_degree(const QPoly& D) { return qpoly_degree(qpoly_gcd(D, qpoly_derivative(D))); }

// One component c·w_i: F (the coefficient of w_i still to reduce) becomes
// F − (Q′ + e·Q) while Q is added to g, until F has a squarefree denominator.
std::expected<std::pair<RatFn, RatFn>, IntegrationError> reduce_component(RatFn F, const RatFn& e) {
  RatFn g;
  int64_t excess = excess_degree(F.den);
  while (excess > 0) {
    budget_poll();
    const QPoly& D = F.den;
    const auto parts = squarefree_decomposition(D);
    if (!parts || parts->empty() || parts->back().multiplicity < 2) break;
    // The highest multiplicity m ≥ 2 present, with its squarefree factor V.
    const QPoly V = parts->back().factor;
    const uint64_t m = parts->back().multiplicity;
    const QPoly U = qpoly_quo(D, qpoly_pow(V, uint32_t(m)));
    const auto Uinv = fpoly_inv_mod_q(qpoly_rem(U, V), V);
    if (!Uinv) return std::unexpected(refuse("Hermite step: the cofactor is not invertible modulo the repeated factor"));
    const QPoly S = qpoly_rem(qpoly_mul(F.num, *Uinv), V);
    // T = V·e − (m − 1)·V′, reduced modulo V.
    const RatFn T = RatFn::sub(RatFn::mul(RatFn::from_poly(V), e),
                               RatFn::from_poly(qpoly_scale(qpoly_derivative(V), mpq_class(long(m - 1)))));
    const auto Tden = fpoly_inv_mod_q(qpoly_rem(T.den, V), V);
    if (!Tden) return std::unexpected(refuse("Hermite step: the derivation has a pole on the repeated factor"));
    const QPoly R = qpoly_rem(qpoly_mul(T.num, *Tden), V);
    const auto Rinv = fpoly_inv_mod_q(R, V);
    if (!Rinv) return std::unexpected(refuse("Hermite step: the reduction equation is singular modulo the repeated factor"));
    const QPoly B = qpoly_rem(qpoly_mul(S, *Rinv), V);
    if (B.empty()) break;
    const RatFn Q = RatFn::make(B, qpoly_pow(V, uint32_t(m - 1)));
    g = RatFn::add(g, Q);
    F = RatFn::sub(F, RatFn::add(ratfn_derivative(Q), RatFn::mul(e, Q)));
    const int64_t next = excess_degree(F.den);
    if (next >= excess) break;  // no progress: the caller's squarefree check refuses
    excess = next;
  }
  return std::pair{std::move(g), std::move(F)};
}

}  // namespace

std::expected<CurveHermite, IntegrationError> hermite_reduce_curve(uint64_t n, const QPoly& P,
                                                                   const std::vector<RatFn>& f) {
  if (auto e = curve_refusal(n, P, f)) return std::unexpected(*e);
  auto basis = integral_basis(n, P);
  if (!basis) return std::unexpected(basis.error());
  auto field = AlgField::radical(n, P);
  if (!field) return std::unexpected(refuse("y^n − P is not separable"));
  const QPoly Pt = qpoly_trimmed(P);
  const RatFn logP = RatFn::make(qpoly_derivative(Pt), Pt);

  CurveHermite out{std::vector<RatFn>(n), std::vector<RatFn>(n)};
  for (uint64_t i = 0; i < n; ++i) {
    if (i >= f.size() || f[i].is_zero()) continue;
    const QPoly& d = (*basis)[i].back().den;
    const RatFn inv_d = RatFn::make(poly_one(), d);
    RatFn e = RatFn::mul(RatFn::make({mpq_class(long(i))}, {mpq_class(long(n))}), logP);
    if (qpoly_degree(d) >= 1) e = RatFn::sub(e, RatFn::make(qpoly_derivative(d), d));
    auto split = reduce_component(RatFn::make(qpoly_mul(f[i].num, d), f[i].den), e);
    if (!split) return std::unexpected(split.error());
    out.g[i] = RatFn::mul(split->first, inv_d);
    out.h[i] = RatFn::mul(split->second, inv_d);
  }
  for (const RatFn& c : out.h) {
    if (excess_degree(c.den) > 0) return std::unexpected(refuse("the remainder of Hermite reduction keeps a multiple pole"));
  }
  // The check: g′ + h = f in the function field.
  AlgElem lhs = field->add(field->derivative(out.g), out.h);
  AlgElem rhs = field->from_int(0);
  for (size_t i = 0; i < f.size(); ++i) {
    AlgElem term(i, RatFn{});
    term.push_back(f[i]);
    rhs = field->add(rhs, term);
  }
  if (lhs != rhs) return std::unexpected(refuse("Hermite reduction on the curve failed its check g′ + h = f"));
  return out;
}

}  // namespace quorvane
