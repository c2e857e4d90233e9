#include "integrate/risch/tower_residue.hpp"

#include "budget/budget.hpp"
#include "integrate/risch/fpoly_extra.hpp"
#include "poly/puiseux.hpp"

namespace quorvane {

namespace {

const QxField kQx;

bool is_constant(const RatFn& r) { return r.num.size() <= 1 && r.den.size() == 1; }

// a − c·b.
TPoly minus_multiple(const TPoly& a, const mpq_class& c, const TPoly& b) {
  return fpoly_sub(kQx, a, tpoly_scale(b, RatFn::from_rational(c)));
}

// R(z) = res_θ(d, a − z·db) from its values at z = 0, …, n (deg_z R ≤ n = deg d);
// coefficients of z^0 first.
std::vector<RatFn> resultant_in_z(const TPoly& a, const TPoly& d, const TPoly& db) {
  const size_t n = d.size() - 1;
  std::vector<RatFn> coeffs(n + 1);
  for (size_t j = 0; j <= n; ++j) {
    budget_poll();
    const RatFn value = tpoly_resultant(d, minus_multiple(a, mpq_class(long(j)), db));
    if (value.is_zero()) continue;
    // The Lagrange basis polynomial of the node j over the nodes 0..n.
    QPoly basis{mpq_class(1)};
    mpq_class scale = 1;
    for (size_t i = 0; i <= n; ++i) {
      if (i == j) continue;
      basis = qpoly_mul(basis, {mpq_class(-long(i)), mpq_class(1)});
      scale *= mpq_class(long(j) - long(i));
    }
    for (size_t k = 0; k < basis.size(); ++k)
      if (sgn(basis[k]) != 0) coeffs[k] = RatFn::add(coeffs[k], RatFn::mul(value, RatFn::from_rational(basis[k] / scale)));
  }
  return coeffs;
}

}  // namespace

RatFn tpoly_resultant(const TPoly& a0, const TPoly& b0) {
  TPoly a = a0, b = b0;
  fpoly_trim(kQx, a);
  fpoly_trim(kQx, b);
  if (a.empty() || b.empty()) return {};
  RatFn acc = RatFn::from_int(1);
  // res(a, b) = (−1)^(deg a·deg b)·lc(b)^(deg a − deg r)·res(b, r), r = a mod b.
  while (b.size() > 1) {
    budget_poll();
    TPoly r = fpoly_divrem(kQx, a, b).second;
    if (r.empty()) return {};
    const size_t da = a.size() - 1, db = b.size() - 1, dr = r.size() - 1;
    if ((da * db) % 2 == 1) acc = RatFn::neg(acc);
    for (size_t i = 0; i < da - dr; ++i) acc = RatFn::mul(acc, b.back());
    a = std::move(b);
    b = std::move(r);
  }
  // res(a, c) = c^(deg a) for a constant c.
  for (size_t i = 0; i + 1 < a.size(); ++i) acc = RatFn::mul(acc, b[0]);
  return acc;
}

template <class Level>
ResidueOutcome residue_reduce(const RatFn& w, const TPoly& a, const TPoly& d) {
  if (d.size() - 1 > kMaxResidueDegree) return ResidueTooLarge{};
  const TPoly db = Level::derive(d, w);
  std::vector<RatFn> r = resultant_in_z(a, d, db);
  while (!r.empty() && r.back().is_zero()) r.pop_back();
  if (r.empty()) return ResidueTooLarge{};  // not simple: never for a normal squarefree d
  const RatFn lead = *RatFn::inv(r.back());
  QPoly s(r.size());
  for (size_t k = 0; k < r.size(); ++k) {
    const RatFn c = RatFn::mul(r[k], lead);
    if (!is_constant(c)) return NonConstantResidue{c, k};
    s[k] = c.num.empty() ? mpq_class(0) : c.num[0];
  }
  ResidueLogs out;
  TExpr rest = TExpr::make(a, d);
  for (const auto& [factor, degree] : qpoly_factor(s)) {
    budget_poll();
    if (degree != 1) return AlgebraicResidues{factor};
    const mpq_class c = -factor[0] / factor[1];
    TPoly v = tpoly_gcd(d, minus_multiple(a, c, db));
    if (v.size() <= 1) continue;
    const TExpr dlog = TExpr::make(Level::derive(v, w), v);
    rest = TExpr::add(rest, TExpr::neg(TExpr::mul(TExpr::from_ratfn(RatFn::from_rational(c)), dlog)));
    out.logs.emplace_back(c, std::move(v));
  }
  out.rest = std::move(rest);
  return out;
}

template ResidueOutcome residue_reduce<ExpLevel>(const RatFn&, const TPoly&, const TPoly&);
template ResidueOutcome residue_reduce<LogLevel>(const RatFn&, const TPoly&, const TPoly&);

}  // namespace quorvane
