#include "ode/real_powers.hpp"

#include <algorithm>

#include "integrate/expr/terms.hpp"
#include "ode/common.hpp"
#include "ode/real_zeros.hpp"

namespace quorvane::ode {

namespace {

std::optional<ExprId> sqrt_argument(ExprId e, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.node(e));
  if (!f || f->name != "sqrt" || f->args.size() != 1) return std::nullopt;
  return f->args[0];
}

// √u as u^(1/2), and (u^r)^q as u^(r·q) for rationals with |r| < 1, where the
// principal branches agree (r·arg u stays inside (−π, π)).
ExprId as_rational_power(ExprId id, ExprId x, ExprPool& pool) {
  if (auto u = sqrt_argument(id, pool); u && depends_on(*u, x, pool)) return pool.pow(*u, pool.rational_i32(1, 2));
  const auto* p = std::get_if<node::Pow>(&pool.node(id));
  if (!p) return id;
  const auto q = rational_value(p->exp, pool);
  const auto* inner = std::get_if<node::Pow>(&pool.node(p->base));
  if (!q || !inner) return id;
  const auto r = rational_value(inner->exp, pool);
  if (!r || abs(*r) >= 1 || !depends_on(inner->base, x, pool)) return id;
  const ExprId u = inner->base;
  return pool.pow(u, pool.from_rational(*r * *q));
}

// In a product, the powers u^q (q rational, u depending on x) of one base
// merged into one when one of them is fractional.
ExprId merge_powers(ExprId id, ExprId x, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  if (!m) return id;
  struct Group {
    ExprId base;
    mpq_class total;
    std::vector<ExprId> factors;
    bool fractional = false;
  };
  std::vector<Group> groups;
  std::vector<ExprId> out;
  for (ExprId f : std::vector<ExprId>(m->children)) {
    ExprId base = f;
    mpq_class q = 1;
    if (const auto* p = std::get_if<node::Pow>(&pool.node(f)))
      if (auto r = rational_value(p->exp, pool)) base = p->base, q = *r;
    if (!depends_on(base, x, pool)) {
      out.push_back(f);
      continue;
    }
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& h) { return h.base == base; });
    if (g == groups.end()) g = groups.insert(groups.end(), Group{base, 0, {}});
    g->total += q;
    g->factors.push_back(f);
    g->fractional |= q.get_den() != 1;
  }
  bool merged = false;
  for (const Group& g : groups) {
    if (g.factors.size() >= 2 && g.fractional) {
      out.push_back(pool.pow(g.base, pool.from_rational(g.total)));
      merged = true;
    } else {
      out.insert(out.end(), g.factors.begin(), g.factors.end());
    }
  }
  return merged ? pool.mul(std::move(out)) : id;
}

// u for |u| (a logarithm below rewritten already), else the argument itself.
ExprId magnitude_argument(ExprId arg, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.node(arg));
  return f && f->name == "abs" && f->args.size() == 1 ? f->args[0] : arg;
}

bool is_integer_node(ExprId e, const ExprPool& pool) { return pool.kind(e) == NodeKind::Integer; }

// The bases taken of |u| by one rewrite, and those it must leave as they are.
struct AbsBases {
  const BaseSet& kept;
  BaseSet written;
  bool takes(ExprId u) const { return !kept.contains(u); }
};

// u^k for an integer k or a kept base, else |u|^k (noted in `bases`), as
// exp(k·log|u|) when k is not a number, which the differentiator takes.
ExprId real_power(ExprId u, ExprId k, AbsBases& bases, ExprPool& pool) {
  if (is_integer_node(k, pool) || !bases.takes(u)) return pool.pow(u, k);
  bases.written.insert(u);
  const ExprId magnitude = pool.func("abs", {u});
  if (rational_value(k, pool)) return pool.pow(magnitude, k);
  const ExprId log = pool.func("log", {magnitude});
  const ExprId exponent = pool.mul({k, log});
  return pool.func("exp", {exponent});
}

// exp(Σ k·log u + s) with u affine in x and k free of x as Π |u|^k · exp(s).
ExprId exp_of_logs(const node::Func& f, ExprId id, ExprId x, AbsBases& bases, ExprPool& pool) {
  std::vector<ExprId> factors, rest;
  for (ExprId t : terms_of(f.args[0], pool)) {
    std::optional<ExprId> u;
    std::vector<ExprId> k;
    for (ExprId g : factors_of(t, pool)) {
      const auto* lg = std::get_if<node::Func>(&pool.node(g));
      if (!u && lg && lg->name == "log" && lg->args.size() == 1) u = magnitude_argument(lg->args[0], pool);
      else k.push_back(g);
    }
    const ExprId coefficient = dsolve_mul(k, pool);
    if (u && !depends_on(coefficient, x, pool) && polynomial_in_x(*u, x, pool))
      factors.push_back(real_power(*u, coefficient, bases, pool));
    else
      rest.push_back(t);
  }
  if (factors.empty()) return id;
  if (!rest.empty()) {
    const ExprId s = rest.size() == 1 ? rest[0] : pool.add(std::move(rest));
    factors.push_back(pool.func("exp", {s}));
  }
  return pool.mul(std::move(factors));
}

ExprId as_abs(ExprId id, ExprId x, AbsBases& bases, ExprPool& pool) {
  const ExprData n = pool.get(id);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    if (is_integer_node(p->exp, pool) || depends_on(p->exp, x, pool) || !polynomial_in_x(p->base, x, pool)) return id;
    return real_power(p->base, p->exp, bases, pool);
  }
  const auto* f = std::get_if<node::Func>(&n);
  if (!f || f->args.size() != 1) return id;
  if (f->name == "exp") return exp_of_logs(*f, id, x, bases, pool);
  // log u has the derivative u'/u, and so has log|u|, real on both sides.
  if (f->name == "log" && polynomial_in_x(f->args[0], x, pool) && bases.takes(f->args[0])) {
    bases.written.insert(f->args[0]);
    return pool.func("log", {pool.func("abs", {f->args[0]})});
  }
  return id;
}

// e rewritten as real_powers_as_abs says, and the bases it took of |u|.
std::pair<ExprId, BaseSet> taken_as_abs(ExprId e, ExprId x, const BaseSet& kept, ExprPool& pool) {
  const ExprId merged = by_parts::rebuild_bottom_up(e, pool, [&](ExprId id) {
    return merge_powers(as_rational_power(id, x, pool), x, pool);
  });
  AbsBases bases{kept, {}};
  const ExprId out = by_parts::rebuild_bottom_up(merged, pool, [&](ExprId id) { return as_abs(id, x, bases, pool); });
  return {out, std::move(bases.written)};
}

}  // namespace

std::optional<ExprId> real_powers_as_abs(ExprId e, ExprId x, ExprPool& pool, const BaseSet& kept) {
  auto [out, written] = taken_as_abs(e, x, kept, pool);
  if (written.empty()) return std::nullopt;
  return out;
}

DsolveResult<VerifiedForm> verified_on_every_side(const DsolveProblem& problem, ExprId candidate,
                                                  const std::vector<ExprId>& constants, ExprPool& pool) {
  // Where the equation itself holds log u or a fractional power of u, it has
  // no real value on the side where u < 0, so no family written with |u| can
  // be checked there: those bases stay as they are (a check that would fail
  // after sampling every side at high precision is not made).
  const BaseSet in_equation = taken_as_abs(problem.equation, problem.x, {}, pool).second;
  if (auto both_sides = real_powers_as_abs(candidate, problem.x, pool, in_equation)) {
    const ExprId w = dsolve_simplify(*both_sides, pool);
    if (auto ok = verify_ode_candidate(problem, w, constants, pool)) return VerifiedForm{w, std::move(*ok)};
  }
  auto ok = verify_ode_candidate(problem, candidate, constants, pool);
  if (!ok) return std::unexpected(ok.error());
  return VerifiedForm{candidate, std::move(*ok)};
}

}  // namespace quorvane::ode
