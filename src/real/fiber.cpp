/*
 * Decides whether some real y satisfies φ above a fixed algebraic α by testing finitely many
 * points. atom_polys turns the relation atoms into polynomials keyed by node address, and
 * decide_fiber takes these together with the same φ. It merges polynomials that carry the atoms'
 * roots at α into one squarefree polynomial, isolates its real roots, then tries rational samples
 * first and the roots known only by an interval afterwards. Sign tests may narrow the interval of
 * the caller's α without changing the number it denotes.
 */
#include "real/fiber.hpp"

#include <set>

#include "budget/budget.hpp"
#include "poly/budget_step.hpp"
#include "poly/unipoly.hpp"
#include "real/qterms.hpp"

namespace quorvane::real {

namespace {

// Coefficients that vanish at α become empty and leading ones are dropped, so the size gives the
// true degree at α: (x² − 2)y² + y at α = √2 becomes y, of size 2.
NfPoly specialize(const BiPoly& p, const RealAlg& alpha) {
  NfPoly out;
  for (const QPoly& c : p) out.push_back(nf_reduce(c, alpha));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// p(x, s) as a polynomial in x.
QPoly at_y(const BiPoly& p, const mpq_class& s) {
  QPoly acc;
  for (size_t j = p.size(); j-- > 0;) acc = qpoly_add(qpoly_scale(acc, s), p[j]);
  return acc;
}

// Interval Horner from the top coefficient down, enclosing p over α's interval times [ylo, yhi].
// For y² − 2 on [1, 2] the steps are [1, 1], [1, 2], then [1, 4] − 2 = [−1, 2]. The enclosure can
// be wider than the true range, which is why sign_at_root keeps halving.
std::pair<mpq_class, mpq_class> bipoly_range(const BiPoly& p, const RealAlg& a, const mpq_class& ylo,
                                             const mpq_class& yhi) {
  mpq_class lo = 0, hi = 0;
  for (size_t j = p.size(); j-- > 0;) {
    mpq_class c[4] = {lo * ylo, lo * yhi, hi * ylo, hi * yhi};
    mpq_class l = c[0], h = c[0];
    for (const auto& v : c) {
      if (v < l) l = v;
      if (v > h) h = v;
    }
    auto [cl, ch] = qpoly_range(p[j], a.lo, a.hi);
    lo = l + cl;
    hi = h + ch;
  }
  return {lo, hi};
}

int fmpz_sign(const FmpzPoly& f, const mpq_class& x) { return sgn(eval_denominator_cleared(f, x)); }

// Sign of p(α, β), β the only root of the squarefree D in J. Exact: a zero is
// recognised through gcd(p(α, y), D) over Q(α), whose roots in J can only be
// β; otherwise the box around (α, β) shrinks until p's range excludes zero.
int sign_at_root(const BiPoly& p, RealAlg& alpha, const FmpzPoly& D, RootInterval J) {
  if (J.lo == J.hi) return sign_at(alpha, at_y(p, J.lo));
  const NfPoly pa = specialize(p, alpha);
  if (pa.empty()) return 0;
  if (pa.size() == 1) return sign_at(alpha, pa[0]);
  NfPoly dn;
  for (const mpq_class& c : D.coeffs_as_rationals(0, D.length())) dn.push_back(qpoly_trimmed(QPoly{c}));
  const NfPoly g = nf_gcd(pa, dn, alpha);
  // g divides the squarefree D, so β is either a simple root of g or no root at all, and a change
  // of sign across J means p(α, β) = 0. The loop below could not detect this, since the range
  // would contain zero at every width.
  if (g.size() >= 2) {
    const int s1 = sign_at(alpha, nf_eval(g, J.lo, alpha));
    const int s2 = sign_at(alpha, nf_eval(g, J.hi, alpha));
    if (s1 * s2 <= 0) return 0;
  }
  const int dlo = fmpz_sign(D, J.lo);
  for (int i = 0; i < kMaxBisections; ++i) {
    budget_poll();
    auto [lo, hi] = bipoly_range(p, alpha, J.lo, J.hi);
    if (lo > 0) return 1;
    if (hi < 0) return -1;
    bisect(alpha);
    const mpq_class mid = (J.lo + J.hi) / 2;
    const int sm = fmpz_sign(D, mid);
    if (sm == 0) return sign_at(alpha, at_y(p, mid));
    // J.lo moves only to points where D has the sign dlo, so dlo stays valid and β stays inside J.
    if (sm == dlo)
      J.lo = mid;
    else
      J.hi = mid;
  }
  throw SignUndecided{};
}

// The y-polynomial whose real roots contain those of p(α, y): p(α, y) itself
// at a rational α, else the resultant in x of α's minimal polynomial and p.
std::optional<FmpzPoly> root_carrier(const BiPoly& p, const TermMap& integer, const RealAlg& alpha) {
  const NfPoly pa = specialize(p, alpha);
  // Zero or constant in y at α: the sign is the same along the whole line, so the atom adds no
  // cut.
  if (pa.size() < 2) return std::nullopt;
  if (alpha.exact()) {
    QPoly q;
    for (const QPoly& c : pa) q.push_back(c.empty() ? mpq_class(0) : c[0]);
    return qpoly_to_fmpz_poly(q);
  }
  budget_step_or_throw();
  auto ctx = flint_context(2);
  TermMap m;
  const FmpzPoly mz = qpoly_to_fmpz_poly(alpha.m);
  const auto mc = mz.coefficients();
  for (size_t i = 0; i < mc.size(); ++i)
    if (mc[i] != 0) m.emplace(i == 0 ? ExpVec{} : ExpVec{uint32_t(i)}, mc[i]);
  auto fm = to_fmpz_mpoly(m, ctx);
  auto fp = to_fmpz_mpoly(integer, ctx);
  // Eliminates x, slot 0. With α = √2 and p = y − x this gives y² − 2, whose root −√2 belongs to
  // the conjugate of α. Such extra cuts only refine the line, as signs are still taken at α
  // itself.
  auto r = FmpzMpoly::resultant(*fm, *fp, 0);
  budget_step_or_throw();
  if (!r) return std::nullopt;
  std::map<uint32_t, mpz_class> dm;
  for (const auto& [e, c] : from_fmpz_mpoly(*r)) dm[e.size() > 1 ? e[1] : 0] += c;
  FmpzPoly out = FmpzPoly::from_degree_map(dm);
  if (out.degree() < 1) return std::nullopt;
  return out;
}

}  // namespace

// Strictly exceeds the absolute value of each real root, since those are at most max(1, s /
// |leading coefficient|). For y² − y it is 1 + 2 = 3.
mpq_class root_bound(const FmpzPoly& p) {
  if (p.degree() <= 0) return 1;
  const auto c = p.coefficients();
  mpz_class s = 0;
  for (size_t i = 0; i + 1 < c.size(); ++i) s += abs(c[i]);
  mpq_class b(s, abs(c.back()));
  b.canonicalize();
  return b + 2;
}

CadResult<AtomPolys> atom_polys(const Formula& phi, ExprPool& pool, std::optional<ExprId> x, ExprId y) {
  if (auto checked = formula_polynomials(phi, pool); !checked) return std::unexpected(checked.error());
  AtomPolys out;
  std::vector<ExprId> vars;
  if (x) vars.push_back(*x);
  vars.push_back(y);
  std::optional<CadError> failure;
  auto walk = [&](auto&& self, const Formula& f) -> void {
    if (failure) return;
    switch (f->kind) {
      case FKind::And:
      case FKind::Or: self(self, f->left); self(self, f->right); return;
      case FKind::Not: self(self, f->left); return;
      case FKind::Atom: {
        if (!is_relation(f->atom)) return;
        auto q = to_qterms(pool, atom_difference(f->args[0], f->args[1], pool), vars);
        if (!q) {
          failure = cad_conversion(q.error());
          return;
        }
        BiPoly b;
        QTerms two;  // the same terms with slots (x, y)
        for (const auto& [e, c] : *q) {
          const uint32_t i = x ? e[0] : 0, j = x ? e[1] : e[0];
          if (b.size() <= j) b.resize(j + 1);
          if (b[j].size() <= i) b[j].resize(i + 1);
          b[j][i] += c;
          two.emplace(std::vector<uint32_t>{i, j}, c);
        }
        for (QPoly& c : b) c = qpoly_trimmed(c);
        // The key is the node's address, so φ must stay alive and be the very tree evaluated
        // later; a node shared within φ keeps its first entry.
        out.index.emplace(f.get(), out.polys.size());
        out.polys.push_back(std::move(b));
        out.integer.push_back(cleared(two));
        return;
      }
      default: return;
    }
  };
  walk(walk, phi);
  if (failure) return std::unexpected(*failure);
  return out;
}

CadResult<FiberDecision> decide_fiber(const Formula& phi, const AtomPolys& atoms, RealAlg& alpha, ExprId y) {
  std::vector<UniPoly> carriers;
  for (size_t k = 0; k < atoms.polys.size(); ++k) {
    budget_poll();
    if (auto c = root_carrier(atoms.polys[k], atoms.integer[k], alpha)) carriers.emplace_back(std::move(*c), y);
  }
  const UniPoly d = squarefree_lcm(y, carriers);
  std::vector<RootInterval> roots;
  if (d.degree() >= 1) {
    auto r = isolate_real_roots(d);
    if (!r) return std::unexpected(cad_real_root(r.error()));
    roots = std::move(*r);
    for (RootInterval& iv : roots) iv = clean_interval(d.poly, iv);
  }
  const mpq_class bound = root_bound(d.poly);
  std::set<mpq_class> points{-bound, bound};
  for (const RootInterval& iv : roots) {
    points.insert(iv.lo);
    points.insert(iv.hi);
  }
  std::set<mpq_class> samples = points;
  // Averaging neighbours gives the gap between two exact rational roots a sample too: for roots 0
  // and 1 with bound 3, the points −3, 0, 1, 3 gain −3/2, 1/2 and 2.
  for (auto it = points.begin(); std::next(it) != points.end(); ++it) samples.insert((*it + *std::next(it)) / 2);

  for (const mpq_class& s : samples) {
    std::vector<std::optional<int>> cache(atoms.polys.size());
    auto sign = [&](size_t k) {
      if (!cache[k]) cache[k] = sign_at(alpha, at_y(atoms.polys[k], s));
      return *cache[k];
    };
    if (eval_formula(phi, atoms, sign)) return FiberDecision{true, s};
  }
  for (const RootInterval& iv : roots) {
    if (iv.lo == iv.hi) continue;  // a rational root is one of the samples
    std::vector<std::optional<int>> cache(atoms.polys.size());
    auto sign = [&](size_t k) {
      if (!cache[k]) cache[k] = sign_at_root(atoms.polys[k], alpha, d.poly, iv);
      return *cache[k];
    };
    // No witness is given here, because φ was found true at a root known only by its interval.
    if (eval_formula(phi, atoms, sign)) return FiberDecision{true, std::nullopt};
  }
  return FiberDecision{false, std::nullopt};
}

}  // namespace quorvane::real
