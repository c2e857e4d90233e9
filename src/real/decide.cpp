#include "real/decide.hpp"

#include <set>

#include "budget/budget.hpp"
#include "flint/poly.hpp"
#include "poly/budget_step.hpp"
#include "poly/unipoly.hpp"
#include "real/fiber.hpp"
#include "real/projection.hpp"

namespace quorvane::real {

namespace {

bool is_symbol(ExprId id, const ExprPool& pool) { return pool.kind(id) == NodeKind::Symbol; }

bool only_symbols(const Formula& f, const ExprPool& pool, std::initializer_list<ExprId> allowed) {
  for (ExprId s : formula_symbols(f, pool))
    if (std::find(allowed.begin(), allowed.end(), s) == allowed.end()) return false;
  return true;
}

CadResult<CadDecision> decide_one(ExprPool& pool, bool is_forall, ExprId x, const Formula& body) {
  const Formula phi = is_forall ? negation_normal_form(f_not(body)) : body;
  auto atoms = atom_polys(phi, pool, std::nullopt, x);
  if (!atoms) return std::unexpected(atoms.error());
  RealAlg origin = rational_point(0);
  auto r = decide_fiber(phi, *atoms, origin, x);
  if (!r) return std::unexpected(r.error());
  if (is_forall) return CadDecision{!r->truth, std::nullopt};
  CadDecision out{r->truth, std::nullopt};
  if (r->truth && r->witness) out.witness = std::map<ExprId, mpq_class>{{x, *r->witness}};
  return out;
}

// The outer polynomials of a two-variable body: the projection in y of the
// atom polynomials, each as an integer polynomial in x.
CadResult<std::vector<UniPoly>> outer_polys(const AtomPolys& atoms, ExprId x, ExprId y) {
  std::vector<MultiPoly> in;
  const std::vector<ExprId> vars{y, x};
  for (const TermMap& t : atoms.integer) {
    TermMap swapped;
    for (const auto& [e, c] : t) {
      ExpVec f{e.size() > 1 ? e[1] : 0u, e.empty() ? 0u : e[0]};
      while (!f.empty() && f.back() == 0) f.pop_back();
      swapped.emplace(std::move(f), c);
    }
    in.emplace_back(vars, std::move(swapped));
  }
  auto proj = project(in);
  if (!proj) return std::unexpected(proj.error());
  std::vector<UniPoly> out;
  for (const MultiPoly& p : *proj) {
    std::map<uint32_t, mpz_class> dm;
    for (const auto& [e, c] : p.terms()) dm[e.size() > 1 ? e[1] : 0] += c;
    FmpzPoly f = FmpzPoly::from_degree_map(dm);
    if (f.degree() >= 1) out.emplace_back(std::move(f), x);
  }
  return out;
}

CadResult<CadDecision> decide_two(ExprPool& pool, bool outer_forall, ExprId x, bool inner_forall, ExprId y,
                                  const Formula& body) {
  if (!only_symbols(body, pool, {x, y}))
    return std::unexpected(cad_refusal("quantifier-free body may only reference the two bound variables (constants allowed)"));
  const Formula phi = inner_forall ? negation_normal_form(f_not(body)) : body;
  auto atoms = atom_polys(phi, pool, x, y);
  if (!atoms) return std::unexpected(atoms.error());
  auto outer = outer_polys(*atoms, x, y);
  if (!outer) return std::unexpected(outer.error());
  const UniPoly d = squarefree_lcm(x, *outer);
  std::vector<RootInterval> roots;
  if (d.degree() >= 1) {
    auto r = isolate_real_roots(d);
    if (!r) return std::unexpected(cad_real_root(r.error()));
    roots = std::move(*r);
    for (RootInterval& iv : roots) iv = clean_interval(d.poly, iv);
  }
  // The value of "Q y body" at an outer point.
  auto inner = [&](RealAlg& a) -> CadResult<FiberDecision> {
    auto r = decide_fiber(phi, *atoms, a, y);
    if (!r || !inner_forall) return r;
    return FiberDecision{!r->truth, std::nullopt};
  };
  const mpq_class bound = root_bound(d.poly);
  std::set<mpq_class> points{-bound, bound};
  for (const RootInterval& iv : roots) {
    points.insert(iv.lo);
    points.insert(iv.hi);
  }
  std::set<mpq_class> samples = points;
  for (auto it = points.begin(); std::next(it) != points.end(); ++it) samples.insert((*it + *std::next(it)) / 2);
  for (const mpq_class& s : samples) {
    budget_poll();
    RealAlg a = rational_point(s);
    auto v = inner(a);
    if (!v) return std::unexpected(v.error());
    if (outer_forall && !v->truth) return CadDecision{false, std::nullopt};
    if (!outer_forall && v->truth) {
      std::map<ExprId, mpq_class> w{{x, s}};
      if (v->witness) w.emplace(y, *v->witness);
      return CadDecision{true, std::move(w)};
    }
  }
  std::optional<FmpzPolyFactors> factors;
  for (const RootInterval& iv : roots) {
    if (iv.lo == iv.hi) continue;
    if (!factors) factors = factor(d.poly, &budget_step_or_throw);
    RealAlg a = algebraic_root(*factors, iv);
    auto v = inner(a);
    if (!v) return std::unexpected(v.error());
    if (outer_forall && !v->truth) return CadDecision{false, std::nullopt};
    if (!outer_forall && v->truth) return CadDecision{true, std::nullopt};
  }
  return CadDecision{outer_forall, std::nullopt};
}

CadResult<CadDecision> decide_checked(const Formula& f, ExprPool& pool) {
  const Formula g = fold_constants(negation_normal_form(f));
  if (!has_quantifier(g)) {
    if (!formula_symbols(g, pool).empty())
      return std::unexpected(cad_refusal("closed formula unexpectedly contains free symbols"));
    const ExprId local = pool.symbol("__cad_iv_local", Domain::Real);
    auto r = decide_one(pool, false, local, g);
    if (!r) return r;
    return CadDecision{r->truth, std::nullopt};
  }
  if (g->kind != FKind::Forall && g->kind != FKind::Exists)
    return std::unexpected(cad_refusal("sentence must begin with forall/exists after quantifiers are outermost"));
  const bool outer_forall = g->kind == FKind::Forall;
  const ExprId x = g->var;
  const Formula& body = g->left;
  if (!is_symbol(x, pool)) return std::unexpected(cad_refusal("a bound variable must be a symbol"));
  if (!has_quantifier(body)) {
    if (!only_symbols(body, pool, {x}))
      return std::unexpected(cad_refusal("quantifier-free body may only reference the bound variable (constants allowed)"));
    return decide_one(pool, outer_forall, x, body);
  }
  if ((body->kind != FKind::Forall && body->kind != FKind::Exists) || has_quantifier(body->left))
    return std::unexpected(cad_refusal("quantifier prefixes of length > 2 are not implemented"));
  const bool inner_forall = body->kind == FKind::Forall;
  const ExprId y = body->var;
  if (!is_symbol(y, pool)) return std::unexpected(cad_refusal("a bound variable must be a symbol"));
  // The inner quantifier rebinds x: the outer one binds nothing.
  if (y == x) {
    if (!only_symbols(body->left, pool, {y}))
      return std::unexpected(cad_refusal("quantifier-free body may only reference the bound variable (constants allowed)"));
    return decide_one(pool, inner_forall, y, body->left);
  }
  return decide_two(pool, outer_forall, x, inner_forall, y, body->left);
}

}  // namespace

CadResult<CadDecision> decide_formula(const Formula& f, ExprPool& pool) {
  try {
    return decide_checked(f, pool);
  } catch (const SignUndecided&) {
    return std::unexpected(cad_refusal("an exact sign at an algebraic sample point was not separated within the refinement cap"));
  }
}

CadResult<CadDecision> decide(ExprId expr, ExprPool& pool) {
  auto f = formula_from_expr(expr, pool);
  if (!f) return std::unexpected(f.error());
  return decide_formula(*f, pool);
}

}  // namespace quorvane::real
