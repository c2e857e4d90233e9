#include "real/projection.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "kernel/structural.hpp"
#include "poly/budget_step.hpp"
#include "poly/mpoly_flint.hpp"
#include "poly/unipoly.hpp"
#include "real/qterms.hpp"

namespace quorvane::real {

namespace {

uint64_t degree_in_first(const MultiPoly& p) {
  const auto d = p.degrees();
  return d.empty() ? 0 : d[0];
}

MultiPoly derivative_first(const MultiPoly& p) {
  TermMap out;
  for (const auto& [e, c] : p.terms()) {
    if (e.empty() || e[0] == 0) continue;
    ExpVec f = e;
    f[0] -= 1;
    while (!f.empty() && f.back() == 0) f.pop_back();
    out.emplace(std::move(f), c * e[0]);
  }
  return MultiPoly(p.vars, std::move(out));
}

MultiPoly leading_first(const MultiPoly& p) {
  const uint64_t d = degree_in_first(p);
  TermMap out;
  for (const auto& [e, c] : p.terms()) {
    if ((e.empty() ? 0 : e[0]) != d) continue;
    ExpVec f = e;
    if (!f.empty()) f[0] = 0;
    while (!f.empty() && f.back() == 0) f.pop_back();
    out.emplace(std::move(f), c);
  }
  return MultiPoly(p.vars, std::move(out));
}

bool is_constant(const MultiPoly& p) {
  for (const auto& [e, c] : p.terms())
    if (!e.empty()) return false;
  return true;
}

CadResult<MultiPoly> resultant_first(const MultiPoly& a, const MultiPoly& b) {
  budget_step_or_throw();
  auto forms = shared_context_forms(a, b);
  auto r = FmpzMpoly::resultant(*forms.a, *forms.b, 0);
  budget_step_or_throw();
  if (!r) return std::unexpected(cad_refusal("the resultant computation failed"));
  return MultiPoly::from_flint(a.vars, std::move(r));
}

CadError too_large() {
  return cad_refusal("projection input past the size caps (degree 48 per variable, 600 terms, 24 basis polynomials)");
}

}  // namespace

CadResult<std::vector<MultiPoly>> project(const std::vector<MultiPoly>& polys) {
  std::vector<MultiPoly> basis, out;
  auto add_unique = [](std::vector<MultiPoly>& list, MultiPoly p) {
    if (p.leading_sign() < 0) p = MultiPoly::neg(std::move(p));
    for (const MultiPoly& q : list)
      if (q == p) return;
    list.push_back(std::move(p));
  };
  for (const MultiPoly& p : polys) {
    if (p.is_zero() || is_constant(p)) continue;
    if (p.length() > kMaxProjectionTerms) return std::unexpected(too_large());
    for (uint64_t d : p.degrees())
      if (d > kMaxProjectionDegree) return std::unexpected(too_large());
    auto f = p.factor_z();
    if (!f) return std::unexpected(cad_refusal("factorisation of a projection polynomial failed"));
    for (auto& [factor, mult] : f->factors) {
      if (is_constant(factor)) continue;
      add_unique(degree_in_first(factor) == 0 ? out : basis, factor);
    }
    if (basis.size() > kMaxBasis) return std::unexpected(too_large());
  }
  for (size_t i = 0; i < basis.size(); ++i) {
    const MultiPoly& f = basis[i];
    const MultiPoly lc = leading_first(f);
    if (!is_constant(lc)) add_unique(out, lc);
    auto disc = resultant_first(f, derivative_first(f));
    if (!disc) return std::unexpected(disc.error());
    if (!disc->is_zero()) add_unique(out, std::move(*disc));
    for (size_t j = i + 1; j < basis.size(); ++j) {
      auto r = resultant_first(f, basis[j]);
      if (!r) return std::unexpected(r.error());
      if (!r->is_zero()) add_unique(out, std::move(*r));
    }
  }
  return out;
}

CadResult<std::vector<ExprId>> cad_project(const std::vector<ExprId>& polys, ExprId elim_var, ExprPool& pool) {
  if (polys.empty()) return std::vector<ExprId>{};
  absl::flat_hash_set<ExprId> syms;
  for (ExprId p : polys) collect_symbols(p, pool, syms);
  syms.erase(elim_var);
  std::vector<ExprId> vars(syms.begin(), syms.end());
  std::sort(vars.begin(), vars.end());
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
  const UniPoly q = squarefree_lcm(main_var, list);
  if (q.degree() < 1) return std::vector<RootInterval>{};
  auto r = isolate_real_roots(q);
  if (!r) return std::unexpected(cad_real_root(r.error()));
  return std::move(*r);
}

}  // namespace quorvane::real
