/*
 * Supplies ODE solving with shared symbolic operations on pooled expressions. The arithmetic
 * helpers build on dsolve_simplify and its budget charge, so an exhausted budget leaves them as an
 * exception, not as a return value. Structural tests walk the expression graph with an explicit
 * stack, and affine_parts combines them with differentiation. integrate_closing tries integrands
 * as given and then in the forms from dsolve_candidate_forms. The last functions turn exponentials
 * of logarithms into powers.
 */
#include "ode/common.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "errors/analysis_codes.hpp"
#include "integrate/driver/driver.hpp"
#include "integrate/expr/terms.hpp"
#include "kernel/children.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/subs.hpp"
#include "poly/cancel.hpp"
#include "primitive/registry.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane::ode {

std::string DsolveError::message() const {
  switch (kind) {
    case Kind::UnsupportedOde: return "dsolve: unsupported ODE: " + text;
    case Kind::VerificationFailed: return "dsolve: candidate failed verification: " + text;
    case Kind::Differentiation: return "dsolve: differentiation error: " + text;
  }
  return text;
}

errors::CodedError DsolveError::coded() const {
  // The numeric value of kind selects the entry in kDsolveErrors, so the enumerators and that
  // table must keep the same order.
  return errors::coded(errors::kDsolveErrors, static_cast<size_t>(kind), {text});
}

// Inserting into names both tests and reserves a name. With next = 1 and C1 taken, the result is
// C2 and next ends at 3, so a later call does not retry these.
ExprId fresh_constant(ConstantNamer& namer, ExprPool& pool) {
  for (;;) {
    budget_poll();
    std::string name = "C" + std::to_string(namer.next++);
    if (namer.names.insert(name).second) return pool.symbol(name, Domain::Real);
  }
}

// The bare stem is tried first, then suffixes from 2 up: if u and u_2 are taken, the result is
// u_3.
ExprId fresh_helper(ConstantNamer& namer, const std::string& stem, ExprPool& pool) {
  std::string name = stem;
  for (uint64_t k = 2; !namer.names.insert(name).second; ++k) {
    budget_poll();
    name = stem + "_" + std::to_string(k);
  }
  return pool.symbol(name, Domain::Real);
}

namespace {

// The simplifier stops quietly when the budget runs out and returns what it
// has; a decision taken on such a value could be wrong, so every result is
// followed by a charge that turns the exhausted budget into the budget error.
ExprId charged(ExprId value) {
  if (is_cancelled()) throw BudgetExhausted(BudgetError{BudgetError::Cancelled{}});
  if (auto c = budget_charge(); !c) throw BudgetExhausted(c.error());
  return value;
}

}  // namespace

ExprId dsolve_simplify(ExprId e, ExprPool& pool) { return charged(simplify_expanded(e, pool).value); }
ExprId dsolve_full_simplify(ExprId e, ExprPool& pool) { return charged(simplify(e, pool).value); }

// An empty sum is 0, as an empty product below is 1, so callers may pass a list with nothing in
// it.
ExprId dsolve_add(std::vector<ExprId> terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer_i32(0);
  return dsolve_simplify(pool.add(std::move(terms)), pool);
}

ExprId dsolve_mul(std::vector<ExprId> factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer_i32(1);
  return dsolve_simplify(pool.mul(std::move(factors)), pool);
}

ExprId dsolve_sub(ExprId a, ExprId b, ExprPool& pool) {
  return dsolve_simplify(pool.add({a, pool.mul({pool.integer_i32(-1), b})}), pool);
}

ExprId dsolve_div(ExprId a, ExprId b, ExprPool& pool) {
  // A nonzero rational divisor is inverted exactly, so dividing by 2/3 multiplies by 3/2. The test
  // against 0 keeps GMP from dividing by zero; what does not pass it becomes a power with exponent
  // -1.
  if (auto q = rational_value(b, pool); q && *q != 0) {
    mpq_class inv = 1 / *q;
    return dsolve_simplify(pool.mul({pool.from_rational(inv), a}), pool);
  }
  return dsolve_simplify(pool.mul({a, pool.pow(b, pool.integer_i32(-1))}), pool);
}

ExprId dsolve_neg(ExprId a, ExprPool& pool) { return dsolve_simplify(pool.mul({pool.integer_i32(-1), a}), pool); }

ExprId dsolve_pow(ExprId base, ExprId exp, ExprPool& pool) { return dsolve_simplify(pool.pow(base, exp), pool); }

ExprId dsolve_cancel(ExprId e, std::vector<ExprId> vars, ExprPool& pool) {
  auto c = cancel(pool, e, std::move(vars));
  // When cancel fails, e comes back as it was, without simplification.
  return c ? dsolve_simplify(*c, pool) : e;
}

ExprId dsolve_subs_simplify(ExprId e, ExprId from, ExprId to, ExprPool& pool) {
  SubsMap m;
  m.emplace(from, to);
  return dsolve_simplify(subs(e, m, pool), pool);
}

DsolveResult<ExprId> dsolve_diff(ExprId e, ExprId s, ExprPool& pool) {
  auto d = diff(e, s, pool);
  if (!d) {
    // A built-in function without a derivative rule (abs, sign, floor, ...) is
    // no unknown function: the equation is outside the classes, which all
    // differentiate it.
    const auto* u = std::get_if<DiffError::UnknownFunction>(&d.error().kind);
    if (u && builtin_registry().is_registered(u->name))
      return std::unexpected(DsolveError::unsupported(
          "'" + u->name + "' has no derivative rule, and every implemented class differentiates the equation"));
    return std::unexpected(DsolveError::differentiation(d.error().message()));
  }
  // The derivative is charged but not simplified; affine_parts does that itself.
  return charged(d->value);
}

// True needs simplification to reach a numeric zero. False therefore means not shown to be zero,
// not proven nonzero: an identity that the simplifier misses also gives false.
bool dsolve_is_zero(ExprId e, ExprPool& pool) {
  const ExprId v = dsolve_simplify(e, pool);
  const auto k = pool.kind(v);
  if (k != NodeKind::Integer && k != NodeKind::Rational && k != NodeKind::Float) return false;
  auto f = number_to_f64(v, pool);
  return f && *f == 0.0;
}

bool dsolve_contains(ExprId e, ExprId t, const ExprPool& pool) {
  // Explicit stack and a visited set: shared sub-trees are walked once and no
  // depth of the input reaches the C stack.
  std::vector<ExprId> stack;
  absl::flat_hash_set<ExprId> seen;
  // The walk starts at the children, so e itself does not count; depends_on adds that case.
  for_each_child(pool.node(e), Children::All, [&](ExprId c) { stack.push_back(c); });
  while (!stack.empty()) {
    const ExprId c = stack.back();
    stack.pop_back();
    if (c == t) return true;
    if (!seen.insert(c).second) continue;
    for_each_child(pool.node(c), Children::All, [&](ExprId g) { stack.push_back(g); });
  }
  return false;
}

bool depends_on(ExprId e, ExprId t, const ExprPool& pool) { return e == t || dsolve_contains(e, t, pool); }

bool contains_sin_or_cos(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> stack{e};
  absl::flat_hash_set<ExprId> seen;
  while (!stack.empty()) {
    const ExprId c = stack.back();
    stack.pop_back();
    if (!seen.insert(c).second) continue;
    if (const auto* f = std::get_if<node::Func>(&pool.node(c)); f && (f->name == "sin" || f->name == "cos"))
      return true;
    for_each_child(pool.node(c), Children::All, [&](ExprId g) { stack.push_back(g); });
  }
  return false;
}

// An expression that is not a sum counts as its own single term, so callers can loop without a
// special case; factors_of does the same for products.
std::vector<ExprId> terms_of(ExprId e, const ExprPool& pool) {
  if (const auto* a = std::get_if<node::Add>(&pool.node(e))) return a->children;
  return {e};
}

std::vector<ExprId> factors_of(ExprId e, const ExprPool& pool) {
  if (const auto* m = std::get_if<node::Mul>(&pool.node(e))) return m->children;
  return {e};
}

std::optional<mpq_class> rational_value(ExprId e, const ExprPool& pool) {
  const auto& n = pool.node(e);
  if (const auto* i = std::get_if<node::Integer>(&n)) return mpq_class(i->value.inner);
  if (const auto* r = std::get_if<node::Rational>(&n)) return r->value.inner;
  return std::nullopt;
}

// Splits u into a*x + b with both parts free of x and a not shown to be zero. Differentiation
// gives a, and subtracting a*x gives b: 3x + 2 yields {3, 2}, while x^2 fails because its
// derivative 2x still holds x.
std::optional<std::pair<ExprId, ExprId>> affine_parts(ExprId u, ExprId x, ExprPool& pool) {
  if (!depends_on(u, x, pool)) return std::nullopt;
  auto d = dsolve_diff(u, x, pool);
  if (!d) return std::nullopt;
  const ExprId a = dsolve_simplify(*d, pool);
  if (depends_on(a, x, pool) || dsolve_is_zero(a, pool)) return std::nullopt;
  const ExprId b = dsolve_sub(u, dsolve_mul({a, x}, pool), pool);
  // The remainder is tested too, since the simplifier may not manage to cancel x from it.
  if (depends_on(b, x, pool)) return std::nullopt;
  return std::pair{a, b};
}

namespace {

// Each shared node is rebuilt once: a graph of sixty shared levels stands for
// a tree of 2^60 leaves.
using DistributeMemo = absl::flat_hash_map<ExprId, ExprId>;

ExprId distribute_rec(ExprId e, ExprPool& pool, DistributeMemo& memo, int depth);

ExprId distribute_node(ExprId e, ExprPool& pool, DistributeMemo& memo, int depth) {
  const ExprData node = pool.get(e);
  const auto rebuilt = [&](const std::vector<ExprId>& children) {
    std::vector<ExprId> k;
    for (ExprId c : children) k.push_back(distribute_rec(c, pool, memo, depth + 1));
    return k;
  };
  if (const auto* a = std::get_if<node::Add>(&node)) return pool.add(rebuilt(a->children));
  if (const auto* m = std::get_if<node::Mul>(&node)) return pool.mul(rebuilt(m->children));
  if (const auto* p = std::get_if<node::Pow>(&node)) {
    const ExprId b = distribute_rec(p->base, pool, memo, depth + 1);
    // Only integer exponents are spread over a product. (xy)^2 = x^2*y^2 holds for all numbers,
    // but for x = y = -1 the square root of xy is 1 while the product of the two roots is -1.
    if (pool.kind(p->exp) == NodeKind::Integer) {
      if (const auto* bm = std::get_if<node::Mul>(&pool.node(b))) {
        std::vector<ExprId> k;
        for (ExprId f : bm->children) k.push_back(pool.pow(f, p->exp));
        return pool.mul(std::move(k));
      }
    }
    return pool.pow(b, p->exp);
  }
  if (const auto* f = std::get_if<node::Func>(&node)) return pool.func(f->name, rebuilt(f->args));
  return e;
}

ExprId distribute_rec(ExprId e, ExprPool& pool, DistributeMemo& memo, int depth) {
  budget_poll();
  if (depth > 4000) return e;  // depth guard: deeper parts are left as they are
  // Nodes returned by the depth guard are not stored, so one met again on a shorter path is still
  // rebuilt.
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprId out = distribute_node(e, pool, memo, depth);
  memo.emplace(e, out);
  return out;
}

void push_new(std::vector<ExprId>& l, ExprId e) {
  if (std::find(l.begin(), l.end(), e) == l.end()) l.push_back(e);
}


}  // namespace

ExprId distribute_integer_powers(ExprId e, ExprPool& pool) {
  DistributeMemo memo;
  return distribute_rec(e, pool, memo, 0);
}

// Collects up to six forms in a fixed order: e untouched, powers distributed, the log and exp
// rewrite of e, its trigonometric normal form, then those last two steps on the distributed form.
// A duplicate is dropped and the first occurrence keeps its place.
std::vector<ExprId> dsolve_candidate_forms(ExprId e, ExprPool& pool) {
  std::vector<ExprId> l{e};
  const ExprId f1 = dsolve_simplify(distribute_integer_powers(e, pool), pool);
  push_new(l, f1);
  const ExprId f2 = dsolve_simplify(simplify_log_exp(e, pool, {}).value, pool);
  push_new(l, f2);
  if (contains_sin_or_cos(f2, pool)) push_new(l, dsolve_simplify(simplify_trig_normal_form(f2, pool).value, pool));
  const ExprId f4 = dsolve_simplify(simplify_log_exp(f1, pool, {}).value, pool);
  push_new(l, f4);
  if (contains_sin_or_cos(f4, pool)) push_new(l, dsolve_simplify(simplify_trig_normal_form(f4, pool).value, pool));
  return l;
}

// Since duplicates are not added again, this is the last form that was new, which may come from an
// earlier step than f4.
ExprId dsolve_last_form(ExprId e, ExprPool& pool) { return dsolve_candidate_forms(e, pool).back(); }

// Works in two passes, all candidates as given and then the rewritten forms of each, so rewriting
// is paid for only when no direct integral closes. The first success wins.
DsolveResult<ExprId> integrate_closing(const std::vector<ExprId>& candidates, ExprId v, ExprPool& pool) {
  std::vector<ExprId> tried;
  std::optional<std::string> first_failure;
  auto attempt = [&](ExprId c) -> std::optional<ExprId> {
    // An integrand already tried is skipped. This matters in the second pass, where the first form
    // of each candidate is the candidate itself.
    if (std::find(tried.begin(), tried.end(), c) != tried.end()) return std::nullopt;
    tried.push_back(c);
    budget_poll();
    auto r = integrate(c, v, pool);
    if (auto* ok = std::get_if<DerivedExpr>(&r)) return dsolve_simplify(ok->value, pool);
    const auto& err = std::get<IntegrationError>(r);
    // A budget failure says nothing about the integral, so it is thrown instead of being counted
    // as one that did not close.
    if (is_budget_failure(err)) throw BudgetStop(err.coded());
    if (!first_failure) first_failure = err.message();
    return std::nullopt;
  };
  for (ExprId c : candidates)
    if (auto r = attempt(c)) return *r;
  for (ExprId c : candidates)
    for (ExprId f : dsolve_candidate_forms(c, pool))
      if (auto r = attempt(f)) return *r;
  return std::unexpected(DsolveError::unsupported("required integral did not close: " +
                                                  first_failure.value_or("no candidate form")));
}

namespace {

// exp(e) with the logarithmic terms of e turned into powers; none when e has
// no such term.
std::optional<ExprId> logs_as_powers(ExprId e, ExprPool& pool) {
  // Uses exp(q*log(u)) = u^q for rational q, term by term: 2*log(x) + y becomes x^2*exp(y).
  const ExprId s = dsolve_simplify(e, pool);
  std::vector<ExprId> powers, rest;
  for (ExprId t : terms_of(s, pool)) {
    const ExprData n = pool.get(t);
    if (const auto* f = std::get_if<node::Func>(&n); f && f->name == "log" && f->args.size() == 1) {
      powers.push_back(pool.pow(f->args[0], pool.integer_i32(1)));
      continue;
    }
    if (const auto* m = std::get_if<node::Mul>(&n)) {
      std::optional<ExprId> arg;
      mpq_class coeff = 1;
      bool ok = true;
      for (ExprId g : m->children) {
        const ExprData gn = pool.get(g);
        const auto* gf = std::get_if<node::Func>(&gn);
        // Only one logarithm per product can become the base. In log(x)*log(y) the second is not a
        // rational number, so ok turns false and the term stays in the exponent, as does y*log(x).
        if (gf && gf->name == "log" && gf->args.size() == 1 && !arg) {
          arg = gf->args[0];
        } else if (auto q = rational_value(g, pool)) {
          coeff *= *q;
        } else {
          ok = false;
        }
      }
      if (ok && arg) {
        powers.push_back(pool.pow(*arg, pool.from_rational(coeff)));
        continue;
      }
    }
    rest.push_back(t);
  }
  // An empty result lets each caller choose its fallback: exp_collecting_logs builds a plain exp,
  // exp_logs_as_powers keeps the node.
  if (powers.empty()) return std::nullopt;
  if (!rest.empty()) powers.push_back(pool.func("exp", {pool.add(rest)}));
  if (powers.size() == 1) return dsolve_simplify(powers[0], pool);
  return dsolve_mul(powers, pool);
}

}  // namespace

ExprId exp_collecting_logs(ExprId e, ExprPool& pool) {
  if (auto p = logs_as_powers(e, pool)) return *p;
  return dsolve_simplify(pool.func("exp", {e}), pool);
}

// Applies the rewrite to exp nodes inside e, so sin(exp(2*log(x))) becomes sin(x^2). An exp
// without a usable logarithmic term keeps its id.
ExprId exp_logs_as_powers(ExprId e, ExprPool& pool) {
  return by_parts::rebuild_bottom_up(e, pool, [&](ExprId id) {
    const auto* f = std::get_if<node::Func>(&pool.node(id));
    if (!f || f->name != "exp" || f->args.size() != 1) return id;
    const ExprId arg = f->args[0];
    return logs_as_powers(arg, pool).value_or(id);
  });
}

}  // namespace quorvane::ode
