/*
 * Eliminates variables from integer polynomials one at a time, keeping each list free of repeats
 * and within the size caps. project handles one variable: it factors its input, sets aside the
 * factors without that variable, and forms coefficients and resultants from the rest.
 * projection_levels applies it from the last variable down and files the factored results under
 * the level of their own last variable, where a later round picks them up. cad_project and
 * cad_lift wrap the same work for expressions, the first eliminating a variable and the second
 * isolating real roots in the one that remains.
 */
#include "real/projection.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "kernel/structural.hpp"
#include "budget/budget_step.hpp"
#include "poly/mpoly_flint.hpp"
#include "poly/unipoly.hpp"
#include "real/qterms.hpp"

namespace quorvane::real {

namespace {

// Exponent vectors drop trailing zeros, so a slot past the end means degree zero, not an error.
uint64_t degree_in(const MultiPoly& p, size_t s) {
  const auto d = p.degrees();
  return s < d.size() ? d[s] : 0;
}

uint32_t exponent(const ExpVec& e, size_t s) { return s < e.size() ? e[s] : 0; }

// Restores the form without trailing zeros after an exponent was lowered. is_constant and
// poly_level read the vector's length, so x_1 stored as (1, 0) would be filed one level too high.
ExpVec trimmed(ExpVec f) {
  while (!f.empty() && f.back() == 0) f.pop_back();
  return f;
}

// Lowering one exponent by the same amount keeps distinct monomials distinct, so emplace drops no
// term.
MultiPoly derivative_in(const MultiPoly& p, size_t s) {
  TermMap out;
  for (const auto& [e, c] : p.terms()) {
    if (exponent(e, s) == 0) continue;
    ExpVec f = e;
    f[s] -= 1;
    out.emplace(trimmed(std::move(f)), c * e[s]);
  }
  return MultiPoly(p.vars, std::move(out));
}

// The coefficient of x_s^d, a polynomial free of slot s.
MultiPoly coefficient_in(const MultiPoly& p, size_t s, uint64_t d) {
  TermMap out;
  for (const auto& [e, c] : p.terms()) {
    if (exponent(e, s) != d) continue;
    ExpVec f = e;
    if (s < f.size()) f[s] = 0;
    out.emplace(trimmed(std::move(f)), c);
  }
  return MultiPoly(p.vars, std::move(out));
}

bool is_constant(const MultiPoly& p) {
  for (const auto& [e, c] : p.terms())
    if (!e.empty()) return false;
  return true;
}

CadError too_large();

// Bézout's bound on the resultant's degree in every other variable is
// checked before the resultant is formed.
CadResult<MultiPoly> resultant_in(const MultiPoly& a, const MultiPoly& b, size_t s) {
  const auto da = a.degrees(), db = b.degrees();
  const uint64_t ma = degree_in(a, s), mb = degree_in(b, s);
  for (size_t v = 0; v < std::max(da.size(), db.size()); ++v) {
    if (v == s) continue;
    // With degrees 3 and 2 in s, and degrees 4 and 5 in v, the bound is 3·5 + 2·4 = 23.
    const uint64_t bound = ma * (v < db.size() ? db[v] : 0) + mb * (v < da.size() ? da[v] : 0);
    if (bound > kMaxProjectionDegree) return std::unexpected(too_large());
  }
  budget_step_or_throw();
  auto forms = shared_context_forms(a, b);
  auto r = FmpzMpoly::resultant(*forms.a, *forms.b, s);
  budget_step_or_throw();
  if (!r) return std::unexpected(cad_refusal("the resultant computation failed"));
  return MultiPoly::from_flint(a.vars, std::move(r));
}

CadError too_large() {
  return cad_refusal("projection input past the size caps (degree 128 per variable, 600 terms, 24 basis polynomials)");
}

// Each comparison with a listed polynomial is charged a step: a list of 10^5
// distinct inputs met 5·10^9 comparisons before any size cap was asked.
void add_unique(std::vector<MultiPoly>& list, MultiPoly p, WorkMeter& meter) {
  meter.charge(double(list.size()));
  // A polynomial and its negative have the same roots, so the sign is fixed before the comparison
  // and they count as one.
  if (p.leading_sign() < 0) p = MultiPoly::neg(std::move(p));
  for (const MultiPoly& q : list)
    if (q == p) return;
  list.push_back(std::move(p));
}

}  // namespace

// Relies on trimmed exponent vectors: the longest one ends at the last variable used.
size_t poly_level(const MultiPoly& p) {
  size_t level = 0;
  for (const auto& [e, c] : p.terms()) level = std::max(level, e.size());
  return level;
}

CadResult<void> add_factors(std::vector<MultiPoly>& basis, const std::vector<MultiPoly>& polys) {
  WorkMeter meter;
  for (const MultiPoly& p : polys) {
    budget_poll();
    // Zero and constants have no isolated roots to contribute, and they are skipped before the
    // caps and the factorisation.
    if (p.is_zero() || is_constant(p)) continue;
    if (p.length() > kMaxProjectionTerms) return std::unexpected(too_large());
    for (uint64_t d : p.degrees())
      if (d > kMaxProjectionDegree) return std::unexpected(too_large());
    budget_step_or_throw();
    auto f = p.factor_z();
    if (!f) return std::unexpected(cad_refusal("factorisation of a projection polynomial failed"));
    // The multiplicity is ignored because a repeated factor adds no new roots: (x-1)^2·(x+2) gives
    // x-1 and x+2.
    for (auto& [factor, mult] : f->factors)
      if (!is_constant(factor)) add_unique(basis, factor, meter);
  }
  return {};
}

CadResult<std::vector<MultiPoly>> project(const std::vector<MultiPoly>& polys, size_t slot) {
  std::vector<MultiPoly> factors, basis, out;
  if (auto r = add_factors(factors, polys); !r) return std::unexpected(r.error());
  WorkMeter meter;
  for (MultiPoly& f : factors) {
    std::vector<MultiPoly>& to = degree_in(f, slot) == 0 ? out : basis;
    add_unique(to, std::move(f), meter);
  }
  if (basis.size() > kMaxBasis) return std::unexpected(too_large());
  for (size_t i = 0; i < basis.size(); ++i) {
    const MultiPoly& f = basis[i];
    // Written so that the unsigned counter visits the degree first and ends after d = 0; a test of
    // d >= 0 would not stop.
    for (uint64_t d = degree_in(f, slot) + 1; d-- > 0;) {
      MultiPoly c = coefficient_in(f, slot, d);
      if (c.is_zero()) continue;
      // A non-zero constant coefficient keeps the degree from falling below d at every point, so
      // the lower ones need not be added.
      if (is_constant(c)) break;
      add_unique(out, std::move(c), meter);
    }
    // The resultant with the derivative is the discriminant times the leading coefficient, up to
    // sign. It therefore vanishes where f has a repeated root or loses its leading term.
    auto disc = resultant_in(f, derivative_in(f, slot), slot);
    if (!disc) return std::unexpected(disc.error());
    if (!disc->is_zero()) add_unique(out, std::move(*disc), meter);
    // Starting at i + 1 takes each pair once; swapping the arguments changes at most the sign,
    // which add_unique removes.
    for (size_t j = i + 1; j < basis.size(); ++j) {
      auto r = resultant_in(f, basis[j], slot);
      if (!r) return std::unexpected(r.error());
      if (!r->is_zero()) add_unique(out, std::move(*r), meter);
    }
  }
  return out;
}

CadResult<std::vector<std::vector<MultiPoly>>> projection_levels(const std::vector<MultiPoly>& polys, size_t n) {
  // Level numbers are one above the slot, hence n + 1 lists, and no polynomial may use a slot past
  // n - 1.
  std::vector<std::vector<MultiPoly>> levels(n + 1);
  std::vector<MultiPoly> factors;
  if (auto r = add_factors(factors, polys); !r) return std::unexpected(r.error());
  for (MultiPoly& f : factors) {
    const size_t level = poly_level(f);
    levels[level].push_back(std::move(f));
  }
  WorkMeter meter;
  // Stops at 2 because level 1 is already in one variable. Level k has to be complete before it is
  // projected, and it is, since results only go to levels below the one being processed.
  for (size_t k = n; k >= 2; --k) {
    if (levels[k].size() > kMaxBasis) return std::unexpected(too_large());
    auto proj = project(levels[k], k - 1);
    if (!proj) return std::unexpected(proj.error());
    std::vector<MultiPoly> fresh;
    // The results are factored again before they are filed, because a discriminant or resultant is
    // often reducible and its factors may belong to different levels.
    if (auto r = add_factors(fresh, *proj); !r) return std::unexpected(r.error());
    for (MultiPoly& f : fresh) {
      const size_t level = poly_level(f);
      add_unique(levels[level], std::move(f), meter);
      if (levels[level].size() > kMaxBasis) return std::unexpected(too_large());
    }
  }
  levels[0].clear();  // constants bound no cells
  return levels;
}

CadResult<std::vector<ExprId>> cad_project(const std::vector<ExprId>& polys, ExprId elim_var, ExprPool& pool) {
  if (polys.empty()) return std::vector<ExprId>{};
  absl::flat_hash_set<ExprId> syms;
  for (ExprId p : polys) collect_symbols(p, pool, syms);
  syms.erase(elim_var);
  std::vector<ExprId> vars(syms.begin(), syms.end());
  std::sort(vars.begin(), vars.end());
  // project eliminates slot 0 by default, so elim_var goes first. The others are sorted because
  // the hash set gives them in no fixed order.
  vars.insert(vars.begin(), elim_var);
  std::vector<MultiPoly> in;
  for (ExprId p : polys) {
    auto q = to_qterms(pool, p, vars);
    if (!q) return std::unexpected(cad_conversion(q.error()));
    in.emplace_back(vars, cleared(*q));
  }
  auto proj = project(in);
  if (!proj) return std::unexpected(proj.error());
  std::vector<ExprId> ids;
  for (const MultiPoly& p : *proj) ids.push_back(p.to_expr(pool));
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

CadResult<std::vector<RootInterval>> cad_lift(const std::vector<ExprId>& polys, ExprId main_var,
                                              const ExprPool& pool) {
  std::vector<UniPoly> list;
  for (ExprId p : polys) {
    auto u = UniPoly::from_symbolic_cleared(p, main_var, pool);
    if (!u) return std::unexpected(cad_conversion(u.error()));
    if (!u->is_zero()) list.push_back(std::move(*u));
  }
  // Merging the inputs into one squarefree polynomial makes a root shared by several of them
  // appear once, and gives intervals that belong to one common list.
  const UniPoly q = squarefree_lcm(main_var, list);
  // With no roots possible the answer is an empty list, not an error.
  if (q.degree() < 1) return std::vector<RootInterval>{};
  auto r = isolate_real_roots(q);
  if (!r) return std::unexpected(cad_real_root(r.error()));
  return std::move(*r);
}

}  // namespace quorvane::real
